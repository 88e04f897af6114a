#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's look. Views look theme colours up through findColour
// with the ids below, so a theme only has to set them here.
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum ThemeColourId
    {
        surface1 = 0x2340001,
        controlPrimary = 0x2340004,
    };

    AppLookAndFeel();
    ~AppLookAndFeel() override;

private:
    JUCE_DECLARE_NON_COPYABLE(AppLookAndFeel)
};
