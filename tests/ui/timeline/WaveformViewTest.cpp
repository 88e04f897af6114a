/*
 * Checks the waveform tile cache, then the waveform view over the fixture song. For the cache it
 * covers how tiles are reused and how they are placed in pixels and time. For the view it covers
 * how many tiles are rendered on scroll and zoom, zoom clamping and anchoring, wheel scrolling and
 * zooming, loop-making drags, and scrollbar clamping. Several expected numbers follow from a 60 s
 * song, for example a zoom fraction times 60 s giving the visible length.
 */
#include "TimelineRig.h"

#include <gtest/gtest.h>

namespace
{
TEST(WaveformTileCacheTest, ReusesTheLeastRecentlyUsedTileOutsideTheView)
{
    WaveformTileCache cache;
    cache.setSongRange({ 0.0, 100.0 });
    // Tiles of 1000 px covering 10 s each give 100 px per second.
    cache.setLayout(1000, 10.0);
    cache.setTileHeight(50);

    // Eight tiles, all visible: a ninth index adds a ninth tile.
    cache.setVisibleIndexRange(0, 9);
    for (int i = 0; i < 9; ++i)
        cache.getTileImage(i);
    // With every requested index visible, no tile can be reused, so the cache grows.
    EXPECT_EQ(cache.getNumTiles(), 9);

    WaveformTileCache lru;
    lru.setSongRange({ 0.0, 100.0 });
    lru.setLayout(1000, 10.0);
    lru.setTileHeight(50);
    // Visible ranges are half-open, so this makes indices 0 to 7 visible.
    lru.setVisibleIndexRange(0, 8);
    std::array<WaveformTile*, 8> tiles {};
    for (int i = 0; i < 8; ++i)
        tiles[static_cast<size_t>(i)] = lru.getTileImage(i);
    // The same index again is the same tile.
    EXPECT_EQ(lru.getTileImage(1), tiles[1]);
    // Tiles 0 and 1 leave the view; 0 is used least recently.
    lru.setVisibleIndexRange(2, 10);
    auto* reused = lru.getTileImage(8);
    EXPECT_EQ(reused, tiles[0]);
    EXPECT_EQ(lru.getNumTiles(), 8);
    // The reused tile is retagged with its new index and marked unrendered, so it is drawn again.
    EXPECT_EQ(reused->index, 8);
    EXPECT_FALSE(reused->rendered);

    // Neighbours share one pixel column; tile 1 covers 1000 to 2000 at 100 px per second.
    auto* one = lru.getTileImage(1);
    EXPECT_EQ(one->bounds.getX(), 1000);
    // A right edge of 2001 reaches one column into tile 2, and its time is 2001 / 100 = 20.01 s.
    EXPECT_EQ(one->bounds.getRight(), 2001);
    EXPECT_EQ(one->pixelStart, 1000);
    EXPECT_EQ(one->pixelEnd, 2001);
    EXPECT_DOUBLE_EQ(one->startTime, 10.0);
    EXPECT_DOUBLE_EQ(one->endTime, 20.01);
}

class WaveformViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.loadFixtureSong());
        rig.makeArea(1100, 400);
        view = &rig.area->getWaveformView();
        // The other numbers in these tests assume this 998 px view width.
        ASSERT_EQ(view->getWidth(), 998);
    }

    juce::Range<double> visible() { return rig.models().m_viewAreaDataModel.visibleRange().get(); }
    void setVisible(double start, double end) { rig.models().m_viewAreaDataModel.SetVisibleRange(start, end, nullptr); }

    TimelineRig rig;
    WaveformView* view = nullptr;
};

TEST_F(WaveformViewTest, ScrollingBlitsTilesAndZoomingRendersEachVisibleTileOnce)
{
    // 20 s over 998 px from 3 s: pixels 149 to 1147, tiles 0 and 1.
    setVisible(3.0, 23.0);
    TimelineRig::paint(*view);
    const int afterFirst = view->getTileRenderCount();
    // Pixels 149 to 1147 span exactly two tiles, so the first paint renders two.
    EXPECT_EQ(afterFirst, 2);

    // Scrolls inside the rendered tiles render nothing new.
    for (double start : { 0.5, 1.25, 2.0, 0.0, 3.0 })
    {
        rig.models().m_viewAreaDataModel.ScrollTo(start);
        TimelineRig::paint(*view);
    }
    EXPECT_EQ(view->getTileRenderCount(), afterFirst);

    // A zoom renders every visible tile once, and a second paint nothing.
    view->setZoom(0.25);
    TimelineRig::paint(*view);
    const auto& tiles = view->getTileCache();
    const int visibleTiles = tiles.getEndVisibleIndex() - tiles.getFirstVisibleIndex();
    EXPECT_EQ(view->getTileRenderCount(), afterFirst + visibleTiles);
    TimelineRig::paint(*view);
    EXPECT_EQ(view->getTileRenderCount(), afterFirst + visibleTiles);
}

TEST_F(WaveformViewTest, ZoomIsClampedAndKeepsTheTimeUnderTheMouse)
{
    view->setZoom(0.0005);
    // Fractions are clamped to the range 0.001 to 1.
    EXPECT_DOUBLE_EQ(view->getZoomFraction(), 0.001);
    view->setZoom(2.0);
    EXPECT_DOUBLE_EQ(view->getZoomFraction(), 1.0);

    setVisible(10.0, 40.0);
    rig.models().m_viewAreaDataModel.zoomRefPoint() = static_cast<int>(ZoomRefPoint::Mouse);
    // The mouse move records the pointer, which the Mouse reference point uses as the zoom anchor.
    view->mouseMove(mouseEventAt(*view, { 300.0f, 50.0f }, { 300.0f, 50.0f }, {}));
    const double under = view->xToTime(300.0f);
    view->setZoom(0.25);
    // A fraction of 0.25 of the 60 s song is 15 s, and the time under x = 300 must not move.
    EXPECT_NEAR(visible().getLength(), 15.0, 1e-6);
    EXPECT_NEAR(view->xToTime(300.0f), under, 1e-6);

    rig.models().m_viewAreaDataModel.zoomRefPoint() = static_cast<int>(ZoomRefPoint::ViewLeft);
    // An empty range has no proportions: the new one is sized from the anchor.
    rig.models().m_viewAreaDataModel.visibleRange() = juce::Range<double>(5.0, 5.0);
    view->setZoom(0.1);
    EXPECT_NEAR(visible().getStart(), 5.0, 1e-6);
    // A fraction of 0.1 gives 6 s, starting at the 5 s anchor.
    EXPECT_NEAR(visible().getLength(), 6.0, 1e-6);

    const double start = visible().getStart();
    // Applying the same fraction again must leave both start and length alone.
    view->setZoom(0.1);
    EXPECT_NEAR(visible().getStart(), start, 1e-6);
    EXPECT_NEAR(visible().getLength(), 6.0, 1e-6);
}

TEST_F(WaveformViewTest, WheelScrollsAnEighthAndZoomsByHalfTheDelta)
{
    auto& viewArea = rig.models().m_viewAreaDataModel;
    setVisible(16.0, 32.0);
    viewArea.mouseWheelAction() = static_cast<int>(MouseWheelAction::Scroll);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    view->mouseWheelMove(mouseEventAt(*view, { 10.0f, 10.0f }, { 10.0f, 10.0f }, {}), wheel);
    // One wheel step up moves the view 16 / 8 = 2 s earlier, so the start goes from 16 to 14.
    EXPECT_NEAR(visible().getStart(), 14.0, 1e-6);
    EXPECT_NEAR(visible().getLength(), 16.0, 1e-6);

    // At the end of the song the start stops at length − visible length.
    setVisible(40.0, 56.0);
    wheel.deltaY = -3.0f;
    view->mouseWheelMove(mouseEventAt(*view, { 10.0f, 10.0f }, { 10.0f, 10.0f }, {}), wheel);
    // Three steps down would reach 40 + 6 = 46 s, but the start is clamped to 60 − 16 = 44.
    EXPECT_NEAR(visible().getStart(), 44.0, 1e-6);

    viewArea.mouseWheelAction() = static_cast<int>(MouseWheelAction::Zoom);
    viewArea.zoomRefPoint() = static_cast<int>(ZoomRefPoint::ViewLeft);
    setVisible(0.0, 30.0);
    wheel.deltaY = 0.2f;
    view->mouseWheelMove(mouseEventAt(*view, { 10.0f, 10.0f }, { 10.0f, 10.0f }, {}), wheel);
    // 30 s of 60 is a fraction of 0.5, and a delta of 0.2 scales it by 1 − 0.1 to give 0.45, that
    // is 27 s.
    EXPECT_NEAR(view->getZoomFraction(), 0.45, 1e-9);
    EXPECT_NEAR(visible().getLength(), 27.0, 1e-6);
}

TEST_F(WaveformViewTest, OnlyDragsOfThirtyPixelsInTheLowerQuarterMakeALoop)
{
    auto& transport = rig.models().m_transportModel;
    setVisible(0.0, 20.0);
    // Five pixels above the bottom is inside the lower quarter, where drags can make loops.
    const float y = static_cast<float>(view->getHeight() - 5);
    const struct
    {
        float from, to;
        bool loops;
    } drags[] = { { 100.0f, 125.0f, false }, { 200.0f, 240.0f, true } };
    // No snapping, so that the drag's times are the pointer's.
    rig.models().m_beatsDataModel.SetSnapping(SnappingValue::None, nullptr);
    for (const auto& drag : drags)
    {
        SCOPED_TRACE(drag.to - drag.from);
        // Looping is reset so each drag's outcome is its own.
        transport.SetLooping(false);
        const juce::Point<float> down { drag.from, y };
        const juce::Point<float> up { drag.to, y };
        view->mouseDown(mouseEventAt(*view, down, down));
        EXPECT_TRUE(view->isSelecting());
        view->mouseDrag(mouseEventAt(*view, down, up));
        view->mouseUp(mouseEventAt(*view, down, up));
        EXPECT_FALSE(view->isSelecting());
        EXPECT_EQ(transport.IsLooping(), drag.loops);
        // Either way the drag must leave no selected range behind.
        EXPECT_TRUE(transport.selectedRange().get().isEmpty());
        if (drag.loops)
        {
            EXPECT_NEAR(transport.GetLoopInnerRegion().getStart(), view->xToTime(drag.from), 1e-4);
            EXPECT_NEAR(transport.GetLoopInnerRegion().getEnd(), view->xToTime(drag.to), 1e-4);
            // A new loop also moves the playhead to its start.
            EXPECT_NEAR(transport.GetPlayheadTime(), view->xToTime(drag.from), 1e-4);
        }
    }
    // A click in the upper three quarters starts nothing.
    const juce::Point<float> top { 100.0f, 10.0f };
    // y = 10 is well inside the upper three quarters.
    view->mouseDown(mouseEventAt(*view, top, top));
    EXPECT_FALSE(view->isSelecting());
}

TEST_F(WaveformViewTest, ScrollThumbStopsAtTheEndLessTheVisibleLength)
{
    auto& bar = rig.area->getScrollbar();
    setVisible(0.0, 15.0);
    // The scrollbar follows the visible range through the message loop, so it is pumped until it
    // catches up.
    pumpUntil([&bar] { return bar.getCurrentRangeSize() == 15.0; }, 2000);
    EXPECT_DOUBLE_EQ(bar.getCurrentRangeSize(), 15.0);
    // The requested start of 100 is clamped to 60 − 15 = 45, and the synchronous notification
    // pushes it straight into the visible range.
    bar.setCurrentRangeStart(100.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(bar.getCurrentRangeStart(), 45.0);
    EXPECT_NEAR(visible().getStart(), 45.0, 1e-9);
    EXPECT_NEAR(visible().getLength(), 15.0, 1e-9);
}
} // namespace
