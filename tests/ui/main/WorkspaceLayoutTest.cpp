/*
 * Tests how WorkspaceComponent places its main panels, bottom panel, resize bar and right sidebar.
 * It also tests how the component reads and writes sizes, visibility and tab choices in the
 * Layout, UiState and per-song trees. Each test builds a workspace over fresh trees, sets its
 * bounds, and compares child bounds and stored properties. Copies of a juce::ValueTree share one
 * underlying tree, so values the workspace writes show up in the test's own handles. The expected
 * figures assume a 218-pixel default sidebar, a 5-pixel resize bar, a 40-pixel overview and a
 * 260-pixel bottom panel at scale 1.
 */
#include "core/Identifiers.h"
#include "core/MarkerTracksScale.h"
#include "support/AppPieces.h"
#include "ui/main/WorkspaceComponent.h"

#include <gtest/gtest.h>

namespace
{
// A workspace over the application's models and fresh "Layout" and "UiState" trees.
struct WorkspaceFixture
{
    // The layout tree can be passed in, so a test can preset properties and then read back what
    // the workspace wrote to the same shared tree. The members are declared so that app and the
    // trees are built before the workspace and destroyed after it.
    explicit WorkspaceFixture(float bottomScale = 1.0f, juce::ValueTree layoutTree = juce::ValueTree(IDs::Layout))
        : layout(std::move(layoutTree))
    {
        WorkspaceComponent::Services services;
        services.layout = layout;
        services.uiState = uiState;
        services.bottomPanelScale = bottomScale;
        workspace = std::make_unique<WorkspaceComponent>(app.models, services);
    }

    AppPieces app;
    juce::ValueTree layout;
    juce::ValueTree uiState { IDs::UiState };
    std::unique_ptr<WorkspaceComponent> workspace;
};

// Sets the global marker-track scale for the scope and resets it to 1 on exit, so later tests see
// the default.
struct MarkerScale
{
    explicit MarkerScale(float scale) { markerTracksScaleFactor = scale; }
    ~MarkerScale() { markerTracksScaleFactor = 1.0f; }
};
} // namespace

// Stored widths are clamped to the range 80 to 550, and a missing width becomes 218; for example,
// 40 is raised to 80 and 900 lowered to 550. The clamped value is written back to the layout and
// used for the sidebar once bounds are set.
TEST(WorkspaceLayout, TheSidebarWidthIsClampedAndWrittenBack)
{
    const std::pair<juce::var, int> cases[] = { { 40, 80 }, { 900, 550 }, { juce::var(), 218 }, { 300, 300 } };
    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE(stored.toString().toStdString());
        juce::ValueTree layout(IDs::Layout);
        if (!stored.isVoid())
            layout.setProperty(IDs::SidePanelWidth, stored, nullptr);
        WorkspaceFixture f(1.0f, layout);
        EXPECT_EQ(f.workspace->getSidePanelWidth(), expected);
        EXPECT_EQ(static_cast<int>(layout[IDs::SidePanelWidth]), expected);
        f.workspace->setBounds(0, 0, 1200, 640);
        EXPECT_EQ(f.workspace->getRightSidebar().getWidth(), expected);
    }
}

TEST(WorkspaceLayout, BandsTakeTheirHeightsFromTheScales)
{
    struct Case
    {
        float bottomScale, markerScale;
        int overview, bottom;
    };
    // The bottom panel's height scales with bottomPanelScale, so 260 × 1.25 = 325. A marker scale
    // of 1.5 raises the overview from 40 to 47. The work area fills the space between the two
    // bands. The sidebar and bar stay 218 and 5 wide at any scale, leaving 1200 − 218 − 5 = 977
    // for the main panels.
    for (const auto& c : { Case { 1.0f, 1.0f, 40, 260 }, Case { 1.25f, 1.0f, 40, 325 }, Case { 1.0f, 1.5f, 47, 260 } })
    {
        SCOPED_TRACE(juce::String(c.bottomScale) + " " + juce::String(c.markerScale));
        MarkerScale scale(c.markerScale);
        WorkspaceFixture f(c.bottomScale);
        auto& ws = *f.workspace;
        ws.setBounds(0, 0, 1200, 800);
        auto& panels = ws.getMainPanels();
        EXPECT_EQ(panels.getOverview().getBounds(), juce::Rectangle<int>(0, 0, panels.getWidth(), c.overview));
        EXPECT_EQ(panels.getWorkArea().getY(), c.overview);
        EXPECT_EQ(panels.getWorkArea().getBottom(), 800 - c.bottom);
        EXPECT_EQ(ws.getBottomPanel().getHeight(), c.bottom);
        EXPECT_EQ(ws.getBottomPanel().getBottom(), 800);
        EXPECT_EQ(ws.getResizeBar().getBounds(), juce::Rectangle<int>(1200 - 218 - 5, 0, 5, 800));
        EXPECT_EQ(ws.getRightSidebar().getBounds(), juce::Rectangle<int>(1200 - 218, 0, 218, 800));
        EXPECT_EQ(panels.getWidth(), 1200 - 218 - 5);
    }
}

// Given only 300 pixels, the bands are not shrunk to fit. The overview takes 0 to 40, the work
// area 40 to 310 and the bottom panel 310 to 570, so the layout runs 270 pixels past the bottom.
TEST(WorkspaceLayout, TheMainViewRunsPastTheBottomRatherThanSqueezing)
{
    WorkspaceFixture f;
    EXPECT_EQ(MainPanels::workAreaRequiredHeight(1.0f), 410);
    auto& panels = f.workspace->getMainPanels();
    panels.setBounds(0, 0, 900, 300);
    EXPECT_EQ(panels.getOverview().getBounds().getVerticalRange(), juce::Range<int>(0, 40));
    EXPECT_EQ(panels.getWorkArea().getBounds().getVerticalRange(), juce::Range<int>(40, 310));
    EXPECT_EQ(f.workspace->getBottomPanel().getBounds().getVerticalRange(), juce::Range<int>(310, 570));
}

// Hiding the bottom panel removes it from the workspace, and the work area then reaches the
// bottom. Undocking moves the sidebar into the side panel, which is 20 wider at 238, removes the
// resize bar and gives the main panels the full 1200. The hidden panel sits at x 1200 and moves to
// 1200 − 238 = 962 when a tab is shown. Docking again restores the 218-wide sidebar and leaves the
// stored width at 218.
TEST(WorkspaceLayout, HidingTheBottomPanelAndUndockingTheSidebar)
{
    WorkspaceFixture f;
    auto& ws = *f.workspace;
    ws.setBounds(0, 0, 1200, 800);
    ws.setBottomPanelVisible(false);
    EXPECT_EQ(ws.getBottomPanel().getParentComponent(), nullptr);
    EXPECT_EQ(ws.getMainPanels().getWorkArea().getBottom(), 800);
    EXPECT_FALSE(static_cast<bool>(f.layout[IDs::IsBottomPanelVisible]));

    ws.setSidePanelUndocked(true);
    EXPECT_FALSE(static_cast<bool>(f.layout[IDs::IsSidePanelDocked]));
    EXPECT_EQ(ws.getRightSidebar().getParentComponent(), &ws.getSidePanel());
    EXPECT_EQ(ws.getResizeBar().getParentComponent(), nullptr);
    EXPECT_EQ(ws.getSidePanel().panelWidth, 218 + 20);
    EXPECT_EQ(ws.getMainPanels().getWidth(), 1200);
    EXPECT_FALSE(ws.isSidePanelShown());
    EXPECT_EQ(ws.getSidePanel().getX(), 1200) << "a hidden panel waits just outside the right edge";

    ws.showSidebarTab(RightSidebarContent::playlistsTab);
    EXPECT_TRUE(ws.isSidePanelShown());
    EXPECT_EQ(ws.getRightSidebar().getCurrentTabIndex(), 1);
    EXPECT_EQ(ws.getSidePanel().boundsInParent(), juce::Rectangle<int>(1200 - 238, 0, 238, 800));

    ws.setSidePanelUndocked(false);
    EXPECT_EQ(ws.getRightSidebar().getParentComponent(), &ws);
    EXPECT_EQ(ws.getRightSidebar().getWidth(), 218);
    EXPECT_EQ(static_cast<int>(f.layout[IDs::SidePanelWidth]), 218);
    EXPECT_FALSE(ws.isSidePanelShown());
}

TEST(WorkspaceLayout, DraggingTheBarPersistsTheSidebarWidthWithinItsLimits)
{
    WorkspaceFixture f;
    auto& ws = *f.workspace;
    ws.setBounds(0, 0, 1200, 800);
    auto& bar = ws.getResizeBar();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Calls the bar's mouse handlers directly, with events built in the bar's own coordinates and
    // starting from its current centre, so each drag begins where the previous one left the bar.
    auto drag = [&](int dx)
    {
        const auto start = bar.getBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        auto eventAt = [&](juce::Point<float> p, bool dragged)
        {
            return juce::MouseEvent(source, bar.getLocalPoint(&ws, p), juce::ModifierKeys::leftButtonModifier, 1.0f,
                                    0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar, now, bar.getLocalPoint(&ws, start), now, 1,
                                    dragged);
        };
        bar.mouseDown(eventAt(start, false));
        bar.mouseDrag(eventAt(start + juce::Point<float>(static_cast<float>(dx), 0.0f), true));
        bar.mouseUp(eventAt(start + juce::Point<float>(static_cast<float>(dx), 0.0f), true));
    };
    // Dragging left widens the sidebar. From 218, a drag of −100 gives 318, then +200 gives 118,
    // then +200 would give −82 and is clamped to 80, then −900 would give 980 and is clamped to
    // 550.
    for (const auto& [dx, width] :
         { std::pair { -100, 318 }, std::pair { 200, 118 }, std::pair { 200, 80 }, std::pair { -900, 550 } })
    {
        SCOPED_TRACE(dx);
        drag(dx);
        EXPECT_EQ(ws.getRightSidebar().getWidth(), width);
        EXPECT_EQ(ws.getRightSidebar().getRight(), 1200);
        EXPECT_EQ(bar.getRight(), ws.getRightSidebar().getX());
        EXPECT_EQ(ws.getMainPanels().getRight(), bar.getX());
        EXPECT_EQ(static_cast<int>(f.layout[IDs::SidePanelWidth]), width);
    }
    ws.setBounds(0, 0, 1400, 800);
    EXPECT_EQ(ws.getRightSidebar().getWidth(), 550) << "the dragged width survives a window resize";
}

// Viewers 0 to 2 select the bottom tab with the same number and write it to the layout, while
// viewer 7 falls back to tab 0. Viewer 3, the song sheet, hides the work area, shows the sheet
// just below the 40-pixel overview and keeps whichever tab was already selected.
TEST(WorkspaceLayout, TheViewerAndBottomTabFollowTheStateTree)
{
    WorkspaceFixture f;
    auto& ws = *f.workspace;
    ws.setBounds(0, 0, 1200, 800);
    const std::pair<int, int> viewerTabs[] = { { 2, 2 }, { 1, 1 }, { 0, 0 }, { 7, 0 } };
    for (const auto& [viewer, tab] : viewerTabs)
    {
        ws.setMainViewerDisplaying(viewer);
        EXPECT_EQ(ws.getBottomPanelTab(), tab) << viewer;
        EXPECT_EQ(static_cast<int>(f.layout[IDs::BottomPanelActiveTab]), tab) << viewer;
    }
    ws.setMainViewerDisplaying(2);
    ws.setMainViewerDisplaying(3);
    EXPECT_TRUE(ws.getMainPanels().getSongSheet().isVisible());
    EXPECT_FALSE(ws.getMainPanels().getWorkArea().isVisible());
    EXPECT_EQ(ws.getBottomPanelTab(), 2) << "the song sheet leaves the tab";
    EXPECT_EQ(ws.getMainPanels().getSongSheet().getY(), 40);

    // After setStateTree, viewer and tab changes go to the given song tree, while the layout keeps
    // its last viewer value of 3.
    juce::ValueTree song(IDs::Workspace);
    ws.setStateTree(song);
    ws.setMainViewerDisplaying(1);
    EXPECT_TRUE(ws.getMainPanels().getWorkArea().isVisible());
    EXPECT_EQ(static_cast<int>(song[IDs::MainViewerDisplaying]), 1);
    EXPECT_EQ(static_cast<int>(song[IDs::BottomPanelActiveTab]), 1);
    EXPECT_EQ(static_cast<int>(f.layout[IDs::MainViewerDisplaying]), 3) << "the settings keep their own";
    EXPECT_EQ(getMainViewerDisplaying(song), 1);
}

// Two workspaces are built one after the other over the same trees. By the time the first is gone,
// its chosen sidebar and bottom tabs are stored under SB.ActiveTab and BP.ActiveTab in UiState,
// and the bottom tab also in the layout. The second workspace starts on those tabs.
TEST(WorkspaceLayout, TabIndicesPersistAcrossRuns)
{
    juce::ValueTree uiState(IDs::UiState);
    juce::ValueTree layout(IDs::Layout);
    AppPieces app;
    auto make = [&]
    {
        WorkspaceComponent::Services services;
        services.layout = layout;
        services.uiState = uiState;
        return std::make_unique<WorkspaceComponent>(app.models, services);
    };
    {
        auto ws = make();
        EXPECT_EQ(ws->getRightSidebar().getCurrentTabIndex(), 0) << "first start shows the browser";
        EXPECT_EQ(ws->getBottomPanelTab(), 0);
        ws->getRightSidebar().setCurrentTabIndex(RightSidebarContent::songInfoTab);
        ws->setBottomPanelTab(BottomPanelContent::analyzersTab);
    }
    EXPECT_EQ(static_cast<int>(uiState["SB.ActiveTab"]), 2);
    EXPECT_EQ(static_cast<int>(uiState["BP.ActiveTab"]), 3);
    EXPECT_EQ(static_cast<int>(layout[IDs::BottomPanelActiveTab]), 3);
    {
        auto ws = make();
        EXPECT_EQ(ws->getRightSidebar().getCurrentTabIndex(), 2);
        EXPECT_EQ(ws->getRightSidebar().getCurrentContentComponent(), &ws->getRightSidebar().getSongInfo());
        EXPECT_EQ(ws->getBottomPanelTab(), 3);
    }

    // Out-of-range stored tabs select none; the bottom panel's tree then holds -1.
    uiState.setProperty("SB.ActiveTab", 5, nullptr);
    layout.setProperty(IDs::BottomPanelActiveTab, 7, nullptr);
    auto ws = make();
    EXPECT_EQ(ws->getRightSidebar().getCurrentTabIndex(), -1);
    EXPECT_EQ(ws->getBottomPanelTab(), -1);
    EXPECT_EQ(static_cast<int>(layout[IDs::BottomPanelActiveTab]), -1);
}

// In the fresh fixture, the song info tab, the work area and the first bottom tab all start
// disabled.
TEST(WorkspaceLayout, TheSongInfoTabIsEnabledOnlyWithAudio)
{
    WorkspaceFixture f;
    auto& songInfo = f.workspace->getRightSidebar().getSongInfo();
    EXPECT_FALSE(songInfo.isEnabled());
    EXPECT_FALSE(f.workspace->getMainPanels().getWorkArea().isEnabled());
    EXPECT_FALSE(f.workspace->getBottomPanel().getTabPanels()[0]->isEnabled());
}
