#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The external connections window: one tab for the MIDI connections and one
// for the OSC connections. The editors inside each tab come with remote
// control's own settings pages.
class ConnectionEditors : public juce::Component
{
public:
    static constexpr int midiTab = 0;
    static constexpr int oscTab = 1;
    static constexpr int windowWidth = 640;
    static constexpr int windowHeight = 420;

    ConnectionEditors();

    // Opens the modal window on the tab (out-of-range tabs open the first).
    // windowPositions: the settings' "WindowPos" tree, where the open tab is
    // kept as "ConnectionsEditor.ActiveTab" when the window closes; onClosed
    // then runs once: it saves the settings.
    static juce::Component* ShowEditor(int tab, juce::ValueTree windowPositions, juce::Component* centreAround,
                                       std::function<void()> onClosed);

    juce::TabbedComponent& getTabs() { return m_tabs; }
    void resized() override;

private:
    juce::TabbedComponent m_tabs { juce::TabbedButtonBar::TabsAtTop };
};
