#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A title-bar button (close, minimise, maximise). In the main window it draws
// its glyph in "On Surface" over "Surface 1"; in other windows the reverse.
class AppLnF_DocWindowButton : public juce::Button
{
public:
    AppLnF_DocWindowButton(const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                           const juce::Path& toggledShape);
    ~AppLnF_DocWindowButton() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    bool isInMainWindow = false;

private:
    juce::Colour m_colour;
    juce::Path m_normalShape;
    juce::Path m_toggledShape;

    JUCE_DECLARE_NON_COPYABLE(AppLnF_DocWindowButton)
};
