#pragma once

#include "ui/look/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A view not built yet: it paints its name on the theme's surface inside a
// one-pixel outline, so that its extent shows.
class PlaceholderView : public juce::Component
{
public:
    explicit PlaceholderView(const juce::String& name) { setName(name); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(findColour(ThemeColours::surface0));
        g.setColour(findColour(ThemeColours::outline));
        g.drawRect(getLocalBounds());
        g.setColour(findColour(ThemeColours::onSurface));
        g.setFont(15.0f);
        g.drawText(getName(), getLocalBounds().reduced(4), juce::Justification::centred, true);
    }
};
