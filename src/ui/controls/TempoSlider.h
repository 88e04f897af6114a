#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The speed slider of the control bar: a horizontal slider that the look and
// feel draws with a tick scale and a pointer thumb.
class TempoSlider : public juce::Slider
{
public:
    TempoSlider()
        : juce::Slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
    {
    }
};
