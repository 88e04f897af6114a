#include "ui/look/AppLookAndFeel.h"

AppLookAndFeel::AppLookAndFeel()
{
    // Built-in defaults of the theme colours.
    setColour(surface1, juce::Colour(0xff1b1b1b));
    setColour(controlPrimary, juce::Colour(0xffceaf5a));
}

AppLookAndFeel::~AppLookAndFeel() = default;
