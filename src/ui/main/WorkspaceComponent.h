#pragma once

#include "ui/main/PlaceholderView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Everything below the control bar: the main panels (overview strip, the main
// viewer, the bottom panel), a vertical resize bar and the right sidebar,
// docked or floating. It keeps the three layout switches in the settings'
// "Layout" tree, and the shown viewer and bottom tab in the layout state tree
// (the settings' "Layout" tree until a song is opened, then the song's
// "Workspace" tree).
class WorkspaceComponent : public juce::Component
{
public:
    static constexpr int defaultSidePanelWidth = 218;
    static constexpr int minSidePanelWidth = 80;
    static constexpr int maxSidePanelWidth = 550;
    static constexpr int resizeBarWidth = 5;
    static constexpr int overviewHeight = 40;
    static constexpr int bottomPanelHeight = 260;

    explicit WorkspaceComponent(juce::ValueTree layout, double bottomPanelScale = 1.0);

    // The tree the viewer choice and bottom tab are read from and written to.
    void setStateTree(juce::ValueTree state) { m_state = std::move(state); }
    juce::ValueTree& getStateTree() { return m_state; }

    void setBottomPanelVisible(bool show);
    bool isBottomPanelVisible() const { return m_bottomPanelVisible.get(); }
    void setSidePanelUndocked(bool undocked);
    bool isSidePanelDocked() const { return m_sidePanelDocked.get(); }
    int getSidePanelWidth() const { return m_sidePanelWidth.get(); }
    // The floating sidebar's shown state.
    bool isSidePanelShown() const { return m_sidePanelShown; }
    void setSidePanelShown(bool shown);

    // The right sidebar's tab: 0 Browser, 1 Playlists, 2 Song Info.
    static constexpr int playlistsTab = 1;
    static constexpr int songInfoTab = 2;
    int getSidebarTab() const { return m_sidebarTab; }
    void setSidebarTab(int tab) { m_sidebarTab = tab; }

    void setMainViewerDisplaying(int viewer);
    int getMainViewerDisplaying() const;
    void setBottomPanelTab(int tab);
    int getBottomPanelTab() const;

    PlaceholderView& getBottomPanel() { return m_bottomPanel; }
    // The timeline takes the work area's place (owned from then on).
    void setWorkArea(std::unique_ptr<juce::Component> workArea);
    juce::Component& getWorkArea() { return m_workAreaView != nullptr ? *m_workAreaView : m_workArea; }

    void resized() override;

private:
    juce::ValueTree m_layout;
    juce::ValueTree m_state;
    juce::CachedValue<bool> m_bottomPanelVisible;
    juce::CachedValue<bool> m_sidePanelDocked;
    juce::CachedValue<int> m_sidePanelWidth;
    double m_bottomPanelScale = 1.0;
    bool m_sidePanelShown = false;
    int m_sidebarTab = 0;

    PlaceholderView m_overview { "Overview" };
    PlaceholderView m_workArea { "WaveformWorkArea" };
    std::unique_ptr<juce::Component> m_workAreaView;
    PlaceholderView m_songSheet { "SongSheetViewerCZ" };
    PlaceholderView m_bottomPanel { "BottomPanel" };
    PlaceholderView m_bottomBar { "BottomResizeBar" };
    PlaceholderView m_resizeBar { "PaneResizeBar" };
    PlaceholderView m_sidebar { "RightSidebar" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WorkspaceComponent)
};
