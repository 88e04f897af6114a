#pragma once

#include "models/PianoBarDataModel.h"
#include "ui/main/BottomPanelContent.h"
#include "ui/main/PaneResizing.h"
#include "ui/main/PlaceholderView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PianoBarHorizontal;

// The left pane of the workspace: from top to bottom the overview strip, the
// main view (the timeline work area or the song sheet, one of them visible)
// and the bottom panel. The on-screen piano, while shown, takes up to 64 px
// from the bottom of the main view. The strip and the bottom panel have fixed
// heights; the main view takes the rest, and when the rest is below its
// minimum the stack runs past the bottom edge instead of squeezing.
class MainPanels : public juce::Component, private PianoBarDataModel::Listener
{
public:
    static constexpr int overviewBaseHeight = 40;
    static constexpr int bottomPanelBaseHeight = 260;
    static constexpr int maxPianoHeight = 64;

    MainPanels(juce::ValueTree layoutState, PianoBarDataModel& piano, juce::ApplicationCommandManager* commandManager,
               juce::ValueTree uiState);
    ~MainPanels() override;

    void resized() override;
    void rebuildPaneLayout();
    void placePianoBar();
    void showWorkArea();
    void setViewsEnabled(bool enabled);

    // The overview strip's height for the marker-track scale m: 40 x (m/3 + 2/3), rounded.
    static int overviewHeightFor(float markerScale);
    // The height the work area asks for with all its standard tracks.
    static int workAreaRequiredHeight(float markerScale);

    // The timeline takes the work area's place (owned from then on).
    void setWorkArea(std::unique_ptr<juce::Component> workArea);
    juce::Component& getWorkArea() { return workArea(); }
    juce::Component& getSongSheet() { return m_songSheet; }
    juce::Component& getOverview() { return m_overview; }
    BottomPanelContent& getBottomPanel() { return m_bottomPanel; }
    PianoBarHorizontal* getPianoBar() const { return m_pianoBar.get(); }

    bool isBottomPanelShown() const { return m_bottomPanelShown; }
    void setBottomPanelShown(bool shown) { m_bottomPanelShown = shown; }
    float getBottomScale() const { return m_bottomScale; }
    void setBottomScale(float scale) { m_bottomScale = scale; }

    juce::ValueTree& getLayoutState() { return m_layoutState; }
    void setLayoutState(juce::ValueTree state) { m_layoutState = std::move(state); }

private:
    void shownChanged(bool shown) override;
    juce::Component& workArea() { return m_workAreaView != nullptr ? *m_workAreaView : m_workArea; }

    std::unique_ptr<PianoBarHorizontal> m_pianoBar;
    PianoBarDataModel& m_piano;
    vtra::PaneResizingGroup m_paneGroup { 1, 0 };
    PlaceholderView m_overview { "OverviewWaveformComponent" };
    PlaceholderView m_workArea { "WaveformWorkArea" };
    std::unique_ptr<juce::Component> m_workAreaView;
    PlaceholderView m_songSheet { "SongSheetViewerCZ" };
    BottomPanelContent m_bottomPanel;
    float m_bottomScale = 1.0f;
    juce::ValueTree m_layoutState;
    bool m_bottomPanelShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainPanels)
};
