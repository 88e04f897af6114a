/*
 * Tests the layout of three main-window containers: the bottom tab panel, a pane resizing group
 * and a sliding side panel. Each test builds the components without a window, resizes, scales or
 * drags them, and checks their exact pixel bounds. tabsRightEdge finds where the free space in a
 * tab bar begins, and the tab-bar test measures every width from that point. mouseAt builds
 * left-button events that the tests pass straight to mouse handlers, so no real pointer is needed.
 */
#include "ui/main/BottomPanelContent.h"
#include "ui/main/PaneResizing.h"
#include "ui/main/SlidingSidePanel.h"

#include <gtest/gtest.h>

namespace
{
// Takes the largest right edge over all tab buttons, which is the x where the bar's free space
// begins; with no tabs it returns 0.
int tabsRightEdge(juce::TabbedButtonBar& bar)
{
    int right = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
        right = juce::jmax(right, bar.getTabButton(i)->getRight());
    return right;
}

// The event and original component are both c, and the event time and press time are the same
// instant. The click count is 1. The event counts as dragged whenever position differs from
// pressedAt, so drag handlers react to it.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> position, juce::Point<float> pressedAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            pressedAt, now, 1, position != pressedAt);
}
} // namespace

TEST(BottomPanel, TabBarExtrasFollowTheFreeWidth)
{
    BottomPanelContent panel(nullptr, {});
    auto& bar = panel.getTabbedButtonBar();
    panel.setSize(2000, 260);
    // The bar may not span the whole panel. Adding this offset back in setSize makes the bar's
    // free width exactly the case's free value.
    const int barOffset = panel.getWidth() - bar.getWidth();
    const int tabsRight = tabsRightEdge(bar);
    ASSERT_GT(tabsRight, 0);

    struct Case
    {
        // For example, tab 2 with 41 px free shows neither extra, while 42 px is enough for a 24
        // px toolbar.
        int tab, free, toolbar; // toolbar width, 0 when hidden
        bool toggle;
    };
    // The cases pair neighbouring widths to find the thresholds. Tab 2 gains the toolbar at 42 px
    // and the toggle at 70 px. Tab 0 never shows the toolbar, and it shows the toggle from 44 px
    // on.
    const Case cases[] = { { 2, 41, 0, false },   { 2, 42, 24, false },   { 2, 70, 24, true },
                           { 2, 200, 122, true }, { 2, 360, 328, false }, { 2, 400, 354, true },
                           { 0, 43, 0, false },   { 0, 44, 0, true },     { 3, 400, 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("tab " + juce::String(c.tab) + ", free " + juce::String(c.free));
        panel.setCurrentTabIndex(c.tab);
        panel.setSize(tabsRight + c.free + barOffset, 260);
        // The tabs keep their positions whatever the panel width; only the space to their right
        // changes.
        ASSERT_EQ(tabsRightEdge(bar), tabsRight);
        ASSERT_EQ(bar.getWidth() - tabsRight, c.free);
        auto& toolbar = panel.getNoteEditorToolbar();
        EXPECT_EQ(toolbar.isVisible(), c.toolbar > 0);
        if (c.toolbar > 0)
            EXPECT_EQ(toolbar.getBounds(), juce::Rectangle<int>(tabsRight + 14, 2, c.toolbar, bar.getHeight() - 4));
        auto& toggle = panel.getPianoToggle();
        EXPECT_EQ(toggle.isVisible(), c.toggle);
        if (c.toggle)
        {
            // The toggle is a fixed 40 by 24 box at y 2, pinned 2 px inside the bar's right end.
            EXPECT_EQ(toggle.getRight(), bar.getWidth() - 2);
            EXPECT_EQ(toggle.getBounds().withX(0), juce::Rectangle<int>(0, 2, 40, 24));
        }
    }
}

TEST(BottomPanel, ScaleSetsTheIndentAndScalesEveryTab)
{
    BottomPanelContent panel(nullptr, {});
    panel.setSize(900, 260);
    // The indent shows as the tab content's distance from the panel's left edge.
    auto& content = *panel.getTabPanels()[0];
    panel.setScaleFactor(1.0f);
    EXPECT_EQ(content.getX(), 5);
    panel.setScaleFactor(1.25f);
    EXPECT_EQ(content.getX(), 2);
    for (auto* tab : panel.getTabPanels())
        EXPECT_EQ(tab->getTransform(), juce::AffineTransform::scale(1.25f)) << tab->getName();
}

TEST(PaneResizingGroup, ProportionalPanesShareTheRestAndKeepADraggedRatio)
{
    juce::Component parent, a, b;
    vtra::PaneResizeBar bar(1);
    for (auto* c : { &a, &b, static_cast<juce::Component*>(&bar) })
        parent.addAndMakeVisible(c);
    vtra::PaneResizingGroup group(0, 0);
    // A negative preferred size is taken as a percentage of what the fixed items leave. Here 405
    // minus the 5 px bar leaves 400, so each pane gets half, 200 px.
    group.addItem({ &a, 100, 10000, -50, 1.0f, 0, 1.0f });
    group.addItem({ &bar, 5, 5, 5, 0.0f, 0, 1.0f });
    group.addItem({ &b, 100, 10000, -50, 1.0f, 0, 1.0f });
    int layouts = 0;
    group.onLayout = [&] { ++layouts; };

    group.layOut({ 0, 0, 405, 100 });
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(0, 0, 200, 100)) << "no size yet: the percentage of the rest";
    EXPECT_EQ(bar.getX(), 200);
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(205, 0, 200, 100));

    // Drag the bar 100 px right; the next pane's minimum stops it at 300.
    const auto press = juce::Point<float>(2.0f, 50.0f);
    bar.mouseDown(mouseAt(bar, press, press));
    // A 150 px drag would make a 350 px wide. The 405 px total less the 5 px bar and b's 100 px
    // minimum caps a at 300.
    bar.mouseDrag(mouseAt(bar, press + juce::Point<float>(150.0f, 0.0f), press));
    EXPECT_EQ(a.getWidth(), 300);
    EXPECT_EQ(bar.getX(), 300);
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(305, 0, 100, 100));
    bar.mouseUp(mouseAt(bar, press + juce::Point<float>(150.0f, 0.0f), press));

    // The 3:1 ratio survives a wider layout.
    group.layOut({ 0, 0, 805, 100 });
    EXPECT_EQ(a.getWidth(), 600);
    EXPECT_EQ(b.getWidth(), 200);
    // onLayout fires for each layOut and for the drag, so more than three calls are expected.
    EXPECT_GT(layouts, 3);

    // Too little room: the last pane keeps its minimum and the layout runs
    // past the bounds instead of squeezing.
    group.layOut({ 0, 0, 150, 100 });
    // a is kept at 109 px, above its own 100 px minimum. b therefore starts at 114 and ends at
    // 214, past the 150 px bounds.
    EXPECT_EQ(a.getWidth(), 109);
    EXPECT_EQ(b.getX(), 114);
    EXPECT_EQ(b.getWidth(), 100);
}

TEST(PaneResizingGroup, DeletedComponentsAreSkipped)
{
    juce::Component parent, fixed;
    auto gone = std::make_unique<juce::Component>();
    parent.addAndMakeVisible(fixed);
    parent.addAndMakeVisible(*gone);
    vtra::PaneResizingGroup group(1, 4);
    group.addItem({ gone.get(), 10, 10, 10, 0.0f, 0, 1.0f });
    group.addItem({ &fixed, 30, 30, 30, 0.0f, 0, 1.0f });
    // The first item's component is destroyed before layout, so the group must not touch it or
    // reserve its 10 px.
    gone.reset();
    group.layOut({ 0, 0, 50, 200 });
    // fixed starts at y 0, so the deleted item takes no space.
    EXPECT_EQ(fixed.getBounds(), juce::Rectangle<int>(0, 0, 50, 30));
}

TEST(SlidingSidePanel, ItSlidesAgainstTheRightEdgeAndClosesOnAPressBesideIt)
{
    juce::Component parent;
    parent.setSize(800, 600);
    SlidingSidePanel panel("Browsers", 238, false);
    panel.showOrHide(true);
    // The panel needs a parent to measure against, so showing it before it has one does nothing.
    EXPECT_FALSE(panel.isPanelShown()) << "without a parent nothing happens";
    parent.addAndMakeVisible(panel);
    // When hidden, the panel waits just past the parent's right edge at full parent height.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(800, 0, 238, 600));

    bool reported = false;
    panel.onPanelShowHide = [&](bool shown) { reported = shown; };
    panel.showOrHide(true);
    EXPECT_TRUE(reported);
    EXPECT_EQ(panel.boundsInParent(), juce::Rectangle<int>(562, 0, 238, 600));
    // Finishing the slide animation at once makes the real bounds match the target: 800 minus 238
    // gives x 562.
    juce::Desktop::getInstance().getAnimator().cancelAnimation(&panel, true);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(562, 0, 238, 600));

    parent.setSize(200, 600);
    // A parent narrower than the panel clamps the panel to the parent's width at x 0.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 200, 600));
    parent.setSize(800, 600);

    // The header's Dismiss runs onDismiss; the panel's own dismiss button has no bounds.
    auto* header = dynamic_cast<SidePanelHeader*>(panel.getTitleBarComponent());
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(panel.getDismissButton().getBounds().isEmpty());
    int dismissed = 0;
    panel.onDismiss = [&] { ++dismissed; };
    header->getDismissButton().triggerClick();
    // The message loop runs briefly so any callback posted by the click is delivered before the
    // count is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(dismissed, 1);
    // Dismissing only reports through onDismiss; the panel itself stays shown.
    EXPECT_TRUE(panel.isPanelShown());

    // Dragging the grip: never narrower than 100 or wider than 550.
    for (const auto& [dx, width] : { std::pair { 300, 100 }, std::pair { -600, 550 }, std::pair { 272, 278 } })
    {
        SCOPED_TRACE(dx);
        // Each drag starts from the panel's settled target bounds, not from a point part-way
        // through an animation.
        panel.setBounds(panel.boundsInParent());
        const auto press = juce::Point<float>(5.0f, 100.0f);
        panel.globalMouseDown(mouseAt(panel, press, press));
        panel.globalMouseDrag(mouseAt(panel, press + juce::Point<float>(static_cast<float>(dx), 0.0f), press));
        panel.globalMouseUp(mouseAt(panel, press + juce::Point<float>(static_cast<float>(dx), 0.0f), press));
        EXPECT_EQ(panel.getWidth(), width);
        EXPECT_EQ(panel.getRight(), 800);
        // The dragged width is also kept in panelWidth, which is used for later shows.
        EXPECT_EQ(panel.panelWidth, width);
    }

    // A press inside keeps it; a press to its left closes it.
    const auto inside = juce::Point<float>(100.0f, 100.0f);
    panel.globalMouseDown(mouseAt(panel, inside, inside));
    panel.globalMouseUp(mouseAt(panel, inside, inside));
    EXPECT_TRUE(panel.isPanelShown());
    const auto left = juce::Point<float>(-10.0f, 100.0f);
    // A press left of the panel, outside its bounds, hides it on the press itself. onPanelShowHide
    // then reports false, which resets reported.
    panel.globalMouseDown(mouseAt(panel, left, left));
    EXPECT_FALSE(panel.isPanelShown());
    EXPECT_FALSE(reported);
    juce::Desktop::getInstance().getAnimator().cancelAnimation(&panel, true);
    // Once the slide is finished, the hidden panel sits at the parent's right edge again.
    EXPECT_EQ(panel.getX(), 800);
}
