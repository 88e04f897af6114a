#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box drawn without its arrow, its text filling the box; the look and
// feel recognises it by class.
class ComboBoxNoButton : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
};
