/*
 * Checks ViewAreaDataModel, which keeps a song's total range and a visible window over it in a
 * value tree. It derives the visible length and zoom factor from those two ranges, scrolls the
 * window for user commands and for the playhead, and notifies listeners. The fixture sets a 100 s
 * total, a 0–10 s view and a transport with a stub device. Each test then drives the model through
 * its setters, tree properties or the transport and checks the resulting range. A recording
 * listener captures callback order, so tests can pin which notifications fire and that binding
 * holds them back.
 */
#include "models/ViewAreaDataModel.h"

#include "core/Identifiers.h"
#include "models/StubAudioDevice.h"
#include "models/TransportModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{

using Range = juce::Range<double>;

// Logs each callback's name in arrival order so a test can compare the whole sequence;
// visible-length callbacks also keep their argument for checking the new width.
struct RecordingListener : ViewAreaDataModel::Listener
{
    std::vector<std::string> calls;
    std::vector<double> lengths;

    void totalRangeChanged(const Range&) override { calls.push_back("totalRange"); }
    void visibleRangeChanged(const Range&) override { calls.push_back("visibleRange"); }
    void visibleLengthChanged(double seconds) override
    {
        calls.push_back("visibleLength");
        lengths.push_back(seconds);
    }
    void autoScrollTypeChanged(AutoScrollType) override { calls.push_back("autoScrollType"); }
    void mouseWheelActionChanged(MouseWheelAction) override { calls.push_back("mouseWheelAction"); }
    void zoomRefPointChanged(ZoomRefPoint) override { calls.push_back("zoomRefPoint"); }
    void jumpScrollZoneChanged(const Range&) override { calls.push_back("jumpScrollZone"); }
    void playheadConstantChanged(float) override { calls.push_back("playheadConstant"); }
};

// A 100 s song with a 10 s view at its start.
class ViewAreaDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The total is set before the first view so that the 0–10 s request already lies inside
        // the song and is kept exactly as given.
        model.totalRange() = Range(0.0, 100.0);
        model.SetVisibleRange(0.0, 10.0, nullptr);
        transport.OnAudioDeviceChanged(&device);
        model.SetTransport(&transport);
    }

    // Compares both ends within 1e-9 rather than exactly, since shifted and clamped ranges come
    // from sums of doubles.
    void expectVisible(double start, double end)
    {
        EXPECT_NEAR(model.visibleRange().get().getStart(), start, 1e-9);
        EXPECT_NEAR(model.visibleRange().get().getEnd(), end, 1e-9);
    }

    StubAudioDevice device;
    TransportModel transport;
    ViewAreaDataModel model;
};

TEST(ViewAreaDataModelFreshTest, StartsWithDefaultsAndAnEmptyTree)
{
    ViewAreaDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::WaveView);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.jumpScrollZone().get(), Range(0.10000000149011612, 0.8999999761581421));
    // With no song loaded the visible length is a small positive value rather than zero, and the
    // zoom factor starts at 1.
    EXPECT_EQ(model.GetVisibleLength(), 0.0001);
    EXPECT_EQ(model.GetZoomFactor(), 1.0);
    EXPECT_EQ(model.GetAutoScrollType(), AutoScrollType::Jump);
    EXPECT_EQ(model.zoomRefPoint().get(), static_cast<int>(ZoomRefPoint::ViewLeft));
    EXPECT_EQ(model.mouseWheelAction().get(), static_cast<int>(MouseWheelAction::Zoom));
    EXPECT_EQ(model.playheadConstant().get(), 0.5f);
}

TEST_F(ViewAreaDataModelTest, SetVisibleRangeMovesTheRangeIntoTheSong)
{
    struct Case
    {
        double a, b;
        double start, end;
    };
    // Each request keeps its width and is shifted, not cut, to lie in 0–100 s. 90..120 is 30 s
    // wide, so it moves back to end at 100, giving 70..100, and -5..10 is 15 s wide and moves up
    // to 0..15.
    const Case cases[] = {
        { 20.0, 35.0, 20.0, 35.0 },
        { 90.0, 120.0, 70.0, 100.0 },
        { -5.0, 10.0, 0.0, 15.0 },
        // Wider than the song: it stays wider rather than being cut.
        { -10.0, 200.0, 0.0, 210.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        model.SetVisibleRange(c.a, c.b, nullptr);
        expectVisible(c.start, c.end);
        EXPECT_DOUBLE_EQ(model.GetVisibleLength(), c.end - c.start);
        // The zoom factor is visible width over the 100 s total, e.g. 30 / 100 = 0.3 for the
        // second case and 2.1 for the last.
        EXPECT_DOUBLE_EQ(model.GetZoomFactor(), (c.end - c.start) / 100.0);
    }
    // After the loop the tree holds the last range as start and end text joined by '|', which is
    // 0..210 from the wider-than-song case.
    EXPECT_EQ(model.GetTree().getProperty(IDs::visibleRange).toString(), "0.000000|210.000000");
}

TEST_F(ViewAreaDataModelTest, SetVisibleRangeTellsListenersOnlyOfChanges)
{
    RecordingListener listener;
    model.addListener(&listener);

    model.SetVisibleRange(5.0, 15.0, nullptr); // same width, new place
    EXPECT_EQ(listener.calls, std::vector<std::string> { "visibleRange" });

    listener.calls.clear();
    model.SetVisibleRange(5.0, 25.0, nullptr);
    // When the width changes, the length callback comes before the range callback and carries the
    // new width, 25 - 5 = 20.
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "visibleLength", "visibleRange" }));
    EXPECT_EQ(listener.lengths.back(), 20.0);

    // The range already shown: only the zoom factor follows a new total.
    listener.calls.clear();
    model.totalRange() = Range(0.0, 200.0);
    // Cleared a second time to drop the totalRange notification that the write just above raised.
    listener.calls.clear();
    model.SetVisibleRange(5.0, 25.0, nullptr);
    EXPECT_TRUE(listener.calls.empty());
    // The zoom factor is recomputed against the new total even though no callback fires: 20 / 200
    // = 0.1.
    EXPECT_DOUBLE_EQ(model.GetZoomFactor(), 0.1);
    // A new total does not move or clamp the view.
    expectVisible(5.0, 25.0);

    model.removeListener(&listener);
}

TEST_F(ViewAreaDataModelTest, SetVisibleRangeGoesThroughTheGivenUndoManager)
{
    juce::UndoManager undo;
    // The visible-range write is recorded in this transaction, so one undo returns the view to the
    // fixture's 0..10.
    undo.beginNewTransaction();
    model.SetVisibleRange(30.0, 40.0, &undo);
    expectVisible(30.0, 40.0);
    undo.undo();
    expectVisible(0.0, 10.0);
}

TEST_F(ViewAreaDataModelTest, BadInputAndAnEmptySongLeaveUsableValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN start and an infinite scroll target are both dropped, leaving the fixture view as it
    // was.
    model.SetVisibleRange(nan, 5.0, nullptr);
    model.ScrollTo(std::numeric_limits<double>::infinity());
    expectVisible(0.0, 10.0);

    // A model with no total range still yields a zoom factor of 1, and a zero-width request is
    // raised to minVisibleLength.
    ViewAreaDataModel empty;
    empty.SetVisibleRange(0.0, 30.0, nullptr);
    EXPECT_EQ(empty.GetZoomFactor(), 1.0);
    empty.SetVisibleRange(0.0, 0.0, nullptr);
    EXPECT_EQ(empty.GetVisibleLength(), ViewAreaDataModel::minVisibleLength);
}

TEST_F(ViewAreaDataModelTest, ScrollToKeepsTheWidthInsideTheSong)
{
    model.SetVisibleRange(0.0, 20.0, nullptr);
    // ScrollTo places the start at the target and keeps the 20 s width. 95 would end at 115, so it
    // is pulled back to 80..100, and -5 is pushed up to 0..20.
    model.ScrollTo(95.0);
    expectVisible(80.0, 100.0);
    model.ScrollTo(-5.0);
    expectVisible(0.0, 20.0);
    model.ScrollTo(40.0);
    expectVisible(40.0, 60.0);
    EXPECT_DOUBLE_EQ(model.GetZoomFactor(), 0.2);
}

TEST_F(ViewAreaDataModelTest, JumpScrollKeepsThePlayheadInTheZone)
{
    struct Case
    {
        const char* what;
        double playhead;
        bool loopOn;
        double start, end;
    };
    // With a 0..10 view and the default zone of 0.1..0.9 of its width, the zone spans 1..9 s. A
    // playhead at 8 stays put. At 9.5 the view jumps so the playhead sits at the zone's start, 9.5
    // - 1 = 8.5. At 99 the jump is clamped to 90..100, and at -3 it stays at 0. With looping on
    // and the 2..6 loop inside the view, the view does not move.
    const Case cases[] = {
        { "inside the zone", 8.0, false, 0.0, 10.0 },         { "past the zone", 9.5, false, 8.5, 18.5 },
        { "near the song end", 99.0, false, 90.0, 100.0 },    { "before the view", -3.0, false, 0.0, 10.0 },
        { "looping a loop that fits", 9.5, true, 0.0, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        model.SetVisibleRange(0.0, 10.0, nullptr);
        transport.SetLooping(c.loopOn);
        // The loop region is set on every pass, but only the last case turns looping on.
        transport.loopRegion() = juce::Range<float>(2.0f, 6.0f);
        model.AutoScrollToPlayhead(c.playhead);
        expectVisible(c.start, c.end);
    }
}

TEST_F(ViewAreaDataModelTest, ContinuousScrollHoldsThePlayheadAtItsFraction)
{
    model.autoScrollType() = static_cast<int>(AutoScrollType::Continuous);
    // Continuous mode puts the playhead at playheadConstant of the width from the start: 30 - 0.5
    // * 10 = 25, giving 25..35. For 2 and 98 that would give -3..7 and 93..103, which are clamped
    // to the song.
    model.AutoScrollToPlayhead(30.0);
    expectVisible(25.0, 35.0);
    model.AutoScrollToPlayhead(2.0);
    expectVisible(0.0, 10.0);
    model.AutoScrollToPlayhead(98.0);
    expectVisible(90.0, 100.0);

    model.playheadConstant() = 0.25f;
    model.AutoScrollToPlayhead(50.0);
    // With 0.25 the start is 50 - 0.25 * 10 = 47.5.
    expectVisible(47.5, 57.5);

    model.autoScrollType() = static_cast<int>(AutoScrollType::NoScroll);
    // NoScroll leaves the view where the last scroll put it.
    model.AutoScrollToPlayhead(80.0);
    expectVisible(47.5, 57.5);
}

TEST_F(ViewAreaDataModelTest, ScrollCommandsStepATenthUnlessTheSongScrollsItself)
{
    model.SetVisibleRange(50.0, 60.0, nullptr);
    // Each step is a tenth of the 10 s width, so 1 s.
    model.ScrollRight();
    expectVisible(51.0, 61.0);
    model.ScrollLeft();
    expectVisible(50.0, 60.0);

    transport.SetPlayState(TransportModel::PlayState::Playing);
    model.ScrollRight(); // jump mode lets the user scroll while playing
    expectVisible(51.0, 61.0);

    // In continuous mode while playing, both commands are ignored; once paused, scrolling works
    // again.
    model.autoScrollType() = static_cast<int>(AutoScrollType::Continuous);
    model.ScrollRight();
    model.ScrollLeft();
    expectVisible(51.0, 61.0);

    transport.SetPlayState(TransportModel::PlayState::Paused);
    model.ScrollLeft();
    expectVisible(50.0, 60.0);
}

TEST_F(ViewAreaDataModelTest, BindingIsSilentThenAnnouncesEveryPropertyOnce)
{
    RecordingListener listener;
    model.addListener(&listener);
    // A raised auto-scroll hold is reset to zero as soon as binding begins.
    model.RaiseAutoScrollHold();

    model.BeginBinding();
    EXPECT_EQ(model.GetAutoScrollHold(), 0);
    model.totalRange() = Range(0.0, 50.0);
    model.visibleRange() = Range(10.0, 35.0);
    model.autoScrollType() = static_cast<int>(AutoScrollType::Continuous);
    // Writes made during binding reach the tree but raise no callbacks.
    EXPECT_TRUE(listener.calls.empty());

    model.EndBinding();
    // EndBinding announces each property once in this fixed order, with no visibleLength callback.
    // The length and zoom are still derived from the bound values: 35 - 10 = 25 and 25 / 50 = 0.5.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "totalRange", "visibleRange", "zoomRefPoint", "autoScrollType",
                                          "playheadConstant", "jumpScrollZone", "mouseWheelAction" }));
    EXPECT_DOUBLE_EQ(model.GetVisibleLength(), 25.0);
    EXPECT_DOUBLE_EQ(model.GetZoomFactor(), 0.5);
    EXPECT_FALSE(model.IsBindingInProgress());

    model.removeListener(&listener);
}

TEST_F(ViewAreaDataModelTest, PropertyWritesReachTheMatchingCallback)
{
    // Keeps the typed arguments so the test can check that raw tree writes, including a '|'-joined
    // range string, are decoded into the right enum or range.
    struct TypedListener : ViewAreaDataModel::Listener
    {
        AutoScrollType scroll = AutoScrollType::Jump;
        MouseWheelAction wheel = MouseWheelAction::Zoom;
        Range zone;
        void autoScrollTypeChanged(AutoScrollType type) override { scroll = type; }
        void mouseWheelActionChanged(MouseWheelAction action) override { wheel = action; }
        void jumpScrollZoneChanged(const Range& z) override { zone = z; }
    } listener;
    model.addListener(&listener);

    model.autoScrollType() = static_cast<int>(AutoScrollType::NoScroll);
    model.GetTree().setProperty(IDs::mouseWheelAction, static_cast<int>(MouseWheelAction::Scroll), nullptr);
    model.GetTree().setProperty(IDs::jumpScrollZone, "0.2|0.7", nullptr);
    EXPECT_EQ(listener.scroll, AutoScrollType::NoScroll);
    EXPECT_EQ(listener.wheel, MouseWheelAction::Scroll);
    EXPECT_EQ(listener.zone, Range(0.2, 0.7));

    model.removeListener(&listener);
}

} // namespace
