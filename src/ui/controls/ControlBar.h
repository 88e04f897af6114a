#pragma once

#include "ui/look/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main toolbar. Combo boxes inside it are drawn without a body fill.
// For now a band that paints its name and records the main-view selection.
class ControlBar : public juce::Component
{
public:
    ControlBar() { setName("ControlBar"); }

    // Shows which main viewer (0 waveform, 1 stems, 2 pitches, 3 song sheet) is selected.
    void setMainViewButtons(int viewer) { m_mainViewer = viewer; }
    int getMainViewButtons() const { return m_mainViewer; }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(findColour(ThemeColours::controlBarSurface));
        g.setColour(findColour(ThemeColours::onControlBar));
        g.setFont(15.0f);
        g.drawText(getName(), getLocalBounds().reduced(4), juce::Justification::centred, true);
    }

private:
    int m_mainViewer = 0;
};
