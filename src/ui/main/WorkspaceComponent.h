#pragma once

#include "document/AudioDataModel.h"
#include "ui/main/MainPanels.h"
#include "ui/main/PaneResizing.h"
#include "ui/main/RightSidebarContent.h"
#include "ui/main/SlidingSidePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppModels;

// Everything below the control bar: the main panels (overview strip, the main
// viewer, the bottom panel), a vertical resize bar and the right sidebar,
// docked beside them or floating in the sliding panel "Browsers". It keeps the
// three layout switches in the settings' "Layout" tree, and the shown viewer
// and bottom tab in the layout state tree (the settings' "Layout" tree until a
// song is opened, then the song's "Workspace" tree).
class WorkspaceComponent : public juce::Component, private AudioDataModel::Listener
{
public:
    static constexpr int defaultSidePanelWidth = 218;
    static constexpr int minSidePanelWidth = 80;
    static constexpr int maxSidePanelWidth = 550;
    static constexpr int resizeBarWidth = 5;
    // The floating panel is this much wider than the docked sidebar.
    static constexpr int floatingExtraWidth = 20;

    struct Services
    {
        juce::ValueTree layout; // the settings' "Layout" tree
        juce::ValueTree uiState; // the settings' "UiState" tree
        juce::ApplicationCommandManager* commandManager = nullptr;
        float bottomPanelScale = 1.0f;
    };

    WorkspaceComponent(AppModels& models, Services services);
    ~WorkspaceComponent() override;

    // The tree the viewer choice and bottom tab are read from and written to.
    void setStateTree(juce::ValueTree state);
    juce::ValueTree& getStateTree() { return m_state; }

    void setBottomPanelVisible(bool show);
    bool isBottomPanelVisible() const { return m_bottomPanelVisible.get(); }
    void setSidePanelUndocked(bool undocked);
    bool isSidePanelDocked() const { return m_sidePanelDocked.get(); }
    int getSidePanelWidth() const { return m_sidePanelWidth.get(); }
    // The floating sidebar's shown state.
    bool isSidePanelShown() const { return m_sidePanel.isPanelShown(); }
    void setSidePanelShown(bool shown) { m_sidePanel.showOrHide(shown); }

    void setMainViewerDisplaying(int viewer);
    int getMainViewerDisplaying() const;
    void setBottomPanelTab(int tab);
    int getBottomPanelTab();
    // Applies a new bottom panel scale: the panel's own scaling and the band's height.
    void setBottomPanelScale(float scale);
    // Selects a sidebar tab; while floating, the sliding panel is shown as well.
    void showSidebarTab(int tab);
    // The right sidebar's tab: 0 Browser, 1 Playlists, 2 Song Info.
    static constexpr int playlistsTab = RightSidebarContent::playlistsTab;
    static constexpr int songInfoTab = RightSidebarContent::songInfoTab;
    int getSidebarTab() const { return m_sidebar.getCurrentTabIndex(); }
    void setSidebarTab(int tab) { m_sidebar.setCurrentTabIndex(tab); }

    // The timeline takes the work area's place (owned from then on).
    void setWorkArea(std::unique_ptr<juce::Component> workArea) { m_mainPanels.setWorkArea(std::move(workArea)); }
    juce::Component& getWorkArea() { return m_mainPanels.getWorkArea(); }
    MainPanels& getMainPanels() { return m_mainPanels; }
    BottomPanelContent& getBottomPanel() { return m_mainPanels.getBottomPanel(); }
    RightSidebarContent& getRightSidebar() { return m_sidebar; }
    SlidingSidePanel& getSidePanel() { return m_sidePanel; }
    vtra::PaneResizeBar& getResizeBar() { return m_resizeBar; }

    void resized() override;
    void paint(juce::Graphics&) override { }

private:
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;
    void setViewsEnabled(bool enabled);
    void afterPaneLayout();

    juce::ValueTree m_layout;
    juce::ValueTree m_state;
    AudioDataModel& m_audio;
    MainPanels m_mainPanels;
    vtra::PaneResizingGroup m_paneGroup { 0, 0 };
    vtra::PaneResizeBar m_resizeBar { 1 };
    RightSidebarContent m_sidebar;
    SlidingSidePanel m_sidePanel { "Browsers", defaultSidePanelWidth, false };
    juce::CachedValue<bool> m_bottomPanelVisible;
    juce::CachedValue<bool> m_sidePanelDocked;
    juce::CachedValue<int> m_sidePanelWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WorkspaceComponent)
};

// The viewer stored in a layout state tree (0 when missing).
int getMainViewerDisplaying(const juce::ValueTree& state);
