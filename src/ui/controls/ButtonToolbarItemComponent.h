#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button item of a toolbar. Items that dim their image when toggled carry a
// non-zero toggle-dimming amount and show a toggled-on background.
class ButtonToolbarItemComponent : public juce::ToolbarButton
{
public:
    ButtonToolbarItemComponent(int itemId, const juce::String& text, std::unique_ptr<juce::Drawable> normalImage,
                               float toggleDimming)
        : juce::ToolbarButton(itemId, text, std::move(normalImage), nullptr)
        , m_toggleDimming(toggleDimming)
    {
    }

    float getToggleDimming() const { return m_toggleDimming; }

private:
    float m_toggleDimming;
};
