#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The main toolbar. Combo boxes inside it are drawn without a body fill.
class ControlBar : public juce::Component
{
public:
    ControlBar() = default;
};
