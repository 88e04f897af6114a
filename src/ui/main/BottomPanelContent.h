#pragma once

#include "ui/main/PlaceholderView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A tabbed component that owns one extra component for its tab bar.
class CzTabbedComponent : public juce::TabbedComponent
{
public:
    CzTabbedComponent()
        : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop)
    {
    }

    std::unique_ptr<juce::Component> extraComponent;
};

// The tabbed panel at the bottom of the main panels: practice tools, the stem
// mixer, the note tools and the analysis tools. Right of the tab buttons it
// shows the note editor toolbar while "Pitches" is the tab, and at the right
// end a toggle for the on-screen piano; both adapt to the free width. The tab
// is kept across runs in "BP.ActiveTab" of the "UiState" tree.
class BottomPanelContent : public CzTabbedComponent
{
public:
    enum Tab
    {
        toolsTab = 0,
        mixerTab = 1,
        pitchesTab = 2,
        analyzersTab = 3
    };

    static inline const juce::Identifier activeTabKey { "BP.ActiveTab" };

    // commandManager may be null (the piano toggle then triggers nothing).
    BottomPanelContent(juce::ApplicationCommandManager* commandManager, juce::ValueTree uiState);
    ~BottomPanelContent() override;

    // Called with the new tab's index and name whenever the tab changes.
    std::function<void(int, const juce::String&)> onTabChanged;

    void resized() override;
    void currentTabChanged(int index, const juce::String& name) override;
    void layoutTabBarExtras();
    void setScaleFactor(float f);

    // The four tab panels in tab order.
    juce::Array<juce::Component*> getTabPanels();
    juce::Component& getNoteEditorToolbar() { return m_noteToolbar; }
    juce::Button& getPianoToggle() { return *m_pianoToggle; }

private:
    juce::ValueTree m_uiState;
    PlaceholderView m_toolsPanel { "ToolsPanel" };
    PlaceholderView m_mixPanel { "MixPanel" };
    PlaceholderView m_pitchesPanel { "PitchesViewPanel" };
    PlaceholderView m_analyzersPanel { "AnalyzersPanel" };
    PlaceholderView m_noteToolbar { "NoteEditorToolbar" };
    juce::Button* m_pianoToggle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BottomPanelContent)
};
