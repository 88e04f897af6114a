/*
 * Tests for the transport model, which keeps play state, playhead, loop spans and looper settings
 * as properties of a Transport tree and announces each change to listeners. The fixture wires it
 * to a 2 s-bar beat grid, note markers, sections, a fixed 200 s audio length, a song-ready flag
 * and a stub output device. Seeks, loop edits and loop moves are checked against that grid. Device
 * loss is reported at once but written to the tree later through the message loop, so those tests
 * pump the loop until the state settles. Binding, settings and the narrow view-area interface are
 * checked last.
 */
#include "models/TransportModel.h"

#include "core/Identifiers.h"
#include "models/BeatGridTestSupport.h"
#include "models/NotesDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/StubAudioDevice.h"
#include "models/ViewAreaDataModel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace
{

using PlayState = TransportModel::PlayState;
using LoopMode = TransportModel::LoopMode;
using Span = juce::Range<float>;

// Records each callback by name, in order, and keeps every jump target, so tests can compare the
// exact sequence of announcements. It also asserts that no jump in these tests is reported as
// held.
struct RecordingListener : TransportModel::Listener
{
    std::vector<std::string> calls;
    std::vector<double> jumps;

    void transportTreeRebound(juce::ValueTree&) override { calls.push_back("rebound"); }
    void playheadTimeChanged(double) override { calls.push_back("playheadTime"); }
    void playheadJumpedToTimeChanged(bool held, double seconds) override
    {
        EXPECT_FALSE(held);
        calls.push_back("jumped");
        jumps.push_back(seconds);
    }
    void lastPlayheadStartTimeChanged(double) override { calls.push_back("lastStart"); }
    void playStateChanged(PlayState state) override
    {
        // The label includes the enum's integer value. The tests show Playing as "playState 1" and
        // Paused as "playState 2".
        calls.push_back("playState " + std::to_string(static_cast<int>(state)));
    }
    void loopInnerRegionChanged(const Span&) override { calls.push_back("loopInner"); }
    void loopRegionChanged(const Span&) override { calls.push_back("loop"); }
    void isLoopingChanged(bool) override { calls.push_back("looping"); }
    void selectedRangeChanged(const Span&) override { calls.push_back("selected"); }
    void looperNumRepeatsChanged(int) override { calls.push_back("repeats"); }
    void loopModeChanged(LoopMode) override { calls.push_back("mode"); }
    void looperCurrentLoopChanged(int) override { calls.push_back("currentLoop"); }
    void loopRestarted() override { calls.push_back("restarted"); }
};

// Loop spans are floats, so start and end are compared within 1e-4 s.
void expectSpan(const Span& actual, float start, float end)
{
    EXPECT_NEAR(actual.getStart(), start, 1e-4) << "start";
    EXPECT_NEAR(actual.getEnd(), end, 1e-4) << "end";
}

// Pumps the message loop until the condition holds or a generous deadline passes.
template <typename Condition> bool pumpUntil(Condition condition)
{
    // The deadline allows 5 seconds. Each pass runs the dispatch loop for at most 10 ms, so queued
    // async updates get a chance to run.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (!condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // The condition is checked once more, so a change applied on the last pass still counts as
    // success.
    return condition();
}

// A fresh transport writes none of its defaults into the tree; the property count is 0. The
// getters still report the looper defaults (loop 1, 8 beats, 100 %, 0 repeats), NoAudio, DontMove
// and an empty loop.
TEST(TransportModelFreshTest, StartsWithDefaultsAndAnEmptyTree)
{
    TransportModel transport;
    EXPECT_EQ(transport.GetTree().getType(), IDs::Transport);
    EXPECT_EQ(transport.GetTree().getNumProperties(), 0);
    EXPECT_EQ(transport.looperCurrentLoop().get(), 1);
    EXPECT_EQ(transport.looperBeatsToMove().get(), 8);
    EXPECT_EQ(transport.looperPercentOfLoop().get(), 100);
    EXPECT_EQ(transport.looperNumRepeats().get(), 0);
    EXPECT_EQ(transport.GetPlayState(), PlayState::NoAudio);
    EXPECT_EQ(transport.loopMode().get(), static_cast<int>(LoopMode::DontMove));
    EXPECT_TRUE(transport.GetLoopRegion().isEmpty());
    EXPECT_FALSE(transport.HasAudioDevice());
}

// Times are clamped to [0, length] when the length is positive. With a length of 0 any time passes
// through unchanged, negatives included.
TEST(TransportModelFreshTest, ClampTimeToAudioLength)
{
    struct Case
    {
        double time, length, expected;
    };
    const Case cases[] = {
        { -3.0, 200.0, 0.0 }, { 500.0, 200.0, 200.0 }, { 50.0, 200.0, 50.0 },
        { -3.0, 0.0, -3.0 },  { 500.0, 0.0, 500.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " in " << c.length);
        EXPECT_EQ(clampTimeToAudioLength(c.time, c.length), c.expected);
    }
}

// A 200 s song with a 4/4 grid of 2 s bars (120 BPM), an output device, and the
// note-marker and sections models wired to the transport.
class TransportModelTest : public ::testing::Test
{
protected:
    // The listener is added last, so the announcements caused by wiring the models and attaching
    // the device are not in its record.
    void SetUp() override
    {
        song.beats.ReplaceBeatTimings(beatgrid::evenBars(0.0f, 200.0f, 2.0f), false, nullptr, false);
        viewArea.totalRange() = juce::Range<double>(0.0, 200.0);
        sections.SetBeatsModel(&song.beats);
        sections.SetViewAreaModel(&viewArea);
        sections.SetAudioLengthSource([] { return 200.0; });

        transport.SetBeatsModel(&song.beats);
        transport.SetNotesModel(&notes);
        transport.SetSectionsModel(&sections);
        transport.SetAudioLengthSource([] { return 200.0; });
        // The check captures this, so a test can flip songReady and change what the transport sees
        // when a device returns.
        transport.SetSongReadyCheck([this] { return songReady; });
        transport.OnAudioDeviceChanged(&device);
        transport.addListener(&listener);
    }
    void TearDown() override { transport.removeListener(&listener); }

    // Sets the outer span before the inner one, neither through an undo manager.
    void setLoop(Span outer, Span inner)
    {
        transport.SetLoopRegion(outer, nullptr);
        transport.SetLoopInnerRegion(inner, nullptr);
    }

    // Appends a section marker to the shared tree and rebinds the sections model, so each call
    // adds one section to those already there.
    void addSection(float start, const char* label)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, start, nullptr);
        marker.setProperty(IDs::markerText, label, nullptr);
        sectionMarkers.appendChild(marker, nullptr);
        sections.SetSectionTimings(sectionMarkers, nullptr);
    }

    // Members are destroyed in reverse order, so the transport goes before the song, notes,
    // sections and device it points to. The listener goes first, but TearDown has already removed
    // it by then.
    beatgrid::Song song { 200.0 };
    ViewAreaDataModel viewArea;
    NotesDataModel notes;
    SectionsDataModel sections;
    juce::ValueTree sectionMarkers { IDs::SectionTimings };
    StubAudioDevice device;
    bool songReady = true;
    TransportModel transport;
    RecordingListener listener;
};

// Seeking clamps the playhead to the 200 s song. The jump target, and the start time kept when the
// first argument is true, still take the raw value: a seek to 500 s leaves the playhead at 200 s
// but both targets at 500 s.
TEST_F(TransportModelTest, SeeksClampThePlayheadToTheSongButKeepTheJumpTarget)
{
    struct Case
    {
        double seek, playhead, jumpedTo;
    };
    const Case cases[] = { { -3.0, 0.0, 0.0 }, { 500.0, 200.0, 500.0 }, { 42.5, 42.5, 42.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seek);
        transport.SetPlayheadTime(true, c.seek);
        EXPECT_EQ(transport.GetPlayheadTime(), c.playhead);
        EXPECT_EQ(transport.playheadJumpedToTime().get(), c.jumpedTo);
        EXPECT_EQ(transport.lastPlayheadStartTime().get(), c.jumpedTo);
    }

    // The start time is kept only when asked for.
    transport.SetPlayheadTime(false, 10.0);
    EXPECT_EQ(transport.lastPlayheadStartTime().get(), 42.5);
}

// A seek to the same time is announced again, so two seeks to 12 s give two jumps.
TEST_F(TransportModelTest, EverySeekIsAnnouncedExactlyOnce)
{
    transport.SetPlayheadTime(false, 12.0);
    transport.SetPlayheadTime(false, 12.0);
    transport.SetPlayheadTime(false, 3.0);
    EXPECT_EQ(listener.jumps, (std::vector<double> { 12.0, 12.0, 3.0 }));
}

// While playing and looping over 10–20 s, a seek to 25 s is ignored entirely, with no callback at
// all. Once paused, the same seek moves the playhead.
TEST_F(TransportModelTest, ASeekPastThePlayingLoopIsIgnoredButNotWhilePaused)
{
    setLoop({ 10.0f, 20.0f }, { 10.0f, 20.0f });
    transport.SetLooping(true);
    transport.SetPlayState(PlayState::Playing);
    transport.SetPlayheadTime(false, 15.0);

    listener.calls.clear();
    transport.SetPlayheadTime(false, 25.0);
    EXPECT_EQ(transport.GetPlayheadTime(), 15.0);
    EXPECT_TRUE(listener.calls.empty());

    transport.SetPlayState(PlayState::Paused);
    transport.SetPlayheadTime(false, 25.0);
    EXPECT_EQ(transport.GetPlayheadTime(), 25.0);
}

// A transport that never had a device turns Playing into DeviceLost. The fixture's transport,
// which has a device, plays and announces only the state change.
TEST_F(TransportModelTest, WithoutADevicePlayingBecomesDeviceLost)
{
    TransportModel fresh;
    fresh.SetPlayState(PlayState::Playing);
    EXPECT_EQ(fresh.GetPlayState(), PlayState::DeviceLost);

    transport.SetPlayState(PlayState::Playing);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Playing);
    EXPECT_EQ(listener.calls, std::vector<std::string> { "playState 1" });
}

// Each span is clamped into the song and stored in the tree as "start|end" with six decimals. An
// end before the start collapses onto the start, and a negative start becomes 0. An end past 200 s
// is cut to 200 s. A start already past 200 s keeps its value and the span collapses onto it. The
// last-region getters track the current spans.
TEST_F(TransportModelTest, LoopSpansStayInsideTheSong)
{
    struct Case
    {
        Span given;
        float start, end;
        const char* text;
    };
    const Case cases[] = {
        { { 5.0f, 3.0f }, 5.0f, 5.0f, "5.000000|5.000000" }, // an end before the start collapses
        { { -2.0f, 4.5f }, 0.0f, 4.5f, "0.000000|4.500000" },
        { { 150.0f, 300.0f }, 150.0f, 200.0f, "150.000000|200.000000" },
        { { 250.0f, 300.0f }, 250.0f, 250.0f, "250.000000|250.000000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        transport.SetLoopRegion(c.given, nullptr);
        transport.SetLoopInnerRegion(c.given, nullptr);
        expectSpan(transport.GetLoopRegion(), c.start, c.end);
        expectSpan(transport.GetLoopInnerRegion(), c.start, c.end);
        EXPECT_EQ(transport.GetTree()[IDs::loopRegion].toString(), c.text);
        EXPECT_EQ(transport.GetLastLoopRegion(), transport.GetLoopRegion());
        EXPECT_EQ(transport.GetLastLoopInnerRegion(), transport.GetLoopInnerRegion());
    }

    // Without a known audio length every span collapses onto its start.
    song.beats.SetAudioLength(0.0);
    transport.SetLoopRegion({ 3.0f, 8.0f }, nullptr);
    expectSpan(transport.GetLoopRegion(), 3.0f, 3.0f);
}

// The first edit is recorded before any explicit transaction and the second in a new one. One undo
// therefore reverts only the second edit, back to 4–8 s.
TEST_F(TransportModelTest, LoopRegionEditsGoThroughTheGivenUndoManager)
{
    juce::UndoManager undoManager;
    transport.SetLoopRegion({ 4.0f, 8.0f }, &undoManager);
    undoManager.beginNewTransaction();
    transport.SetLoopRegion({ 10.0f, 12.0f }, &undoManager);
    undoManager.undo();
    expectSpan(transport.GetLoopRegion(), 4.0f, 8.0f);
}

// Turning looping on while playing over an empty inner span pauses. So does shrinking the inner
// span to zero length while playing and looping. With looping off, an empty span leaves playback
// running.
TEST_F(TransportModelTest, LoopingOverNothingPausesPlayback)
{
    transport.SetPlayState(PlayState::Playing);
    transport.SetLooping(true);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Paused);

    transport.SetLoopInnerRegion({ 4.0f, 8.0f }, nullptr);
    transport.SetPlayState(PlayState::Playing);
    transport.SetLoopInnerRegion({ 6.0f, 6.0f }, nullptr);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Paused);

    // Not looping: an empty loop is harmless.
    transport.SetLooping(false);
    transport.SetPlayState(PlayState::Playing);
    transport.SetLoopInnerRegion({ 7.0f, 7.0f }, nullptr);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Playing);
}

// At beat snapping the inner span 3.3–7.1 s is expected to land on 3.5–7.5 s. With no lead-in or
// lead-out, the outer span matches it.
TEST_F(TransportModelTest, SnappedLoopLandsOnTheBeatGrid)
{
    song.beats.SetSnapping(SnappingValue::Beat, nullptr); // 0.5 s at 120 BPM

    transport.SetLoopRegionSnapped(true, 3.3f, 7.1f);
    expectSpan(transport.GetLoopInnerRegion(), 3.5f, 7.5f);
    expectSpan(transport.GetLoopRegion(), 3.5f, 7.5f);
    // The playhead was outside the old loop: it goes to the new one.
    EXPECT_FLOAT_EQ(static_cast<float>(transport.GetPlayheadTime()), 3.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(transport.lastPlayheadStartTime().get()), 3.5f);
}

// The outer span 2–10 s around the inner span 3–9 s gives a 1 s lead-in and a 1 s lead-out.
// Snapped, 12.2 s lands on 12 s and the kept 6 s length gives 12–18 s, with outer 11–19 s.
// Unsnapped, 20.3–24.3 s keeps the same 1 s gaps, giving outer 19.3–25.3 s.
TEST_F(TransportModelTest, SnappedLoopCarriesItsLeadInAndLeadOutAlong)
{
    song.beats.SetSnapping(SnappingValue::Beat, nullptr);
    setLoop({ 2.0f, 10.0f }, { 3.0f, 9.0f });

    // -1 keeps the inner length of 6 s.
    transport.SetLoopRegionSnapped(true, 12.2f, -1.0f);
    expectSpan(transport.GetLoopInnerRegion(), 12.0f, 18.0f);
    expectSpan(transport.GetLoopRegion(), 11.0f, 19.0f);

    // Unsnapped, the gaps travel exactly.
    transport.SetLoopRegionSnapped(false, 20.3f, 24.3f);
    expectSpan(transport.GetLoopInnerRegion(), 20.3f, 24.3f);
    expectSpan(transport.GetLoopRegion(), 19.3f, 25.3f);
}

TEST_F(TransportModelTest, SnappedLoopNeverStartsInTheLastFifthOfASecond)
{
    // A start at 199.9 s is pulled back to 199.8 s, 0.2 s before the 200 s end, and the end is cut
    // to 200 s.
    transport.SetLoopRegionSnapped(false, 199.9f, 205.0f);
    expectSpan(transport.GetLoopInnerRegion(), 199.8f, 200.0f);
    expectSpan(transport.GetLoopRegion(), 199.8f, 200.0f);

    // A loop before the song start is shifted into it, keeping its length.
    transport.SetLoopRegionSnapped(false, -1.0f, 3.0f);
    expectSpan(transport.GetLoopInnerRegion(), 0.0f, 4.0f);
}

// Sections start at 0, 12 and 30 s, and the grid has 2 s bars of 0.5 s beats. Moving returns 1 and
// shifts the inner span. ByBar steps to the next or previous bar line, so 3–6 s goes to 4–7 s
// forward and to 2–5 s back. ByBeats moves the default 8 beats, 4 s. ByPercent moves the default
// 100 % of a 2 s loop. ToNextSection makes the span the neighbouring section, and the last section
// runs to the song end.
TEST_F(TransportModelTest, MoveLoopRegionSteps)
{
    addSection(0.0f, "A");
    addSection(12.0f, "B");
    addSection(30.0f, "C");
    song.beats.SetSnapping(SnappingValue::Beat, nullptr);

    struct Case
    {
        const char* what;
        LoopMode mode;
        bool forward;
        Span inner;
        Span expected;
    };
    const Case cases[] = {
        { "by bar forward", LoopMode::ByBar, true, { 3.0f, 6.0f }, { 4.0f, 7.0f } },
        { "by bar back from inside a bar", LoopMode::ByBar, false, { 3.0f, 6.0f }, { 2.0f, 5.0f } },
        { "by bar back from a bar line", LoopMode::ByBar, false, { 4.0f, 7.0f }, { 2.0f, 5.0f } },
        { "by beats (8 of 0.5 s)", LoopMode::ByBeats, true, { 3.0f, 6.0f }, { 7.0f, 10.0f } },
        { "by beats back", LoopMode::ByBeats, false, { 7.0f, 10.0f }, { 3.0f, 6.0f } },
        { "by percent", LoopMode::ByPercent, true, { 4.0f, 6.0f }, { 6.0f, 8.0f } },
        { "don't move still steps when asked", LoopMode::DontMove, false, { 4.0f, 6.0f }, { 2.0f, 4.0f } },
        { "to the next section", LoopMode::ToNextSection, true, { 0.0f, 12.0f }, { 12.0f, 30.0f } },
        { "from the last section to the song end", LoopMode::ToNextSection, true, { 12.0f, 30.0f }, { 30.0f, 200.0f } },
        { "to the previous section", LoopMode::ToNextSection, false, { 30.0f, 200.0f }, { 12.0f, 30.0f } },
        { "back from inside a section to its start",
          LoopMode::ToNextSection,
          false,
          { 15.0f, 20.0f },
          { 12.0f, 30.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setLoop(c.inner, c.inner);
        transport.SetPlayheadTime(false, 150.0);
        EXPECT_EQ(transport.MoveLoopRegion(c.forward, c.mode), 1);
        expectSpan(transport.GetLoopInnerRegion(), c.expected.getStart(), c.expected.getEnd());
        // A playhead left outside the moved loop goes to its start.
        EXPECT_NEAR(transport.GetPlayheadTime(), transport.GetLoopRegion().getStart(), 1e-4);
    }
}

// With a 3/4 marker and 3 s bars a beat is 1 s. The default 8 beats move 3–6 s to 11–14 s. After
// the setting is changed to 3, a move back goes from 11 s to 8 s.
TEST_F(TransportModelTest, MoveLoopRegionByBeatsCountsTheBeatsOfTheBar)
{
    // 3/4 in bars of 3 s: a beat is 1 s.
    song.beats.ReplaceBeatTimings(beatgrid::evenBars(0.0f, 198.0f, 3.0f), false, nullptr, false);
    song.addMarker(0.0, 3, 4, 0);

    setLoop({ 3.0f, 6.0f }, { 3.0f, 6.0f });
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ByBeats), 1);
    expectSpan(transport.GetLoopInnerRegion(), 11.0f, 14.0f);

    transport.looperBeatsToMove() = 3;
    EXPECT_EQ(transport.MoveLoopRegion(false, LoopMode::ByBeats), 1);
    expectSpan(transport.GetLoopInnerRegion(), 8.0f, 11.0f);
}

// Every move that cannot happen returns 0 and leaves the inner span at 4–8 s. The cases are: no
// sections, no note markers, a mode value out of range, and a move of 0 %.
TEST_F(TransportModelTest, MoveLoopRegionThatCannotMoveReturnsZero)
{
    setLoop({ 4.0f, 8.0f }, { 4.0f, 8.0f });

    // No sections, no note markers, a mode out of range, a move of 0 %.
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ToNextSection), 0);
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ToNextNoteMarker), 0);
    EXPECT_EQ(transport.MoveLoopRegion(true, static_cast<LoopMode>(9)), 0);
    transport.looperPercentOfLoop() = 0;
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ByPercent), 0);
    expectSpan(transport.GetLoopInnerRegion(), 4.0f, 8.0f);

    // Without a grid there is no beat to count: playback pauses.
    transport.SetPlayState(PlayState::Playing);
    song.beats.ReplaceBeatTimings(std::make_shared<BeatTimings>(), false, nullptr, false);
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ByBeats), 0);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Paused);
    expectSpan(transport.GetLoopInnerRegion(), 4.0f, 8.0f);
}

// Note markers at 5, 9 and 20 s act like section starts. The span steps 5–9 → 9–20 → 20–200 s,
// then back to 9–20 s.
TEST_F(TransportModelTest, MoveLoopRegionToNoteMarkers)
{
    for (const float start : { 5.0f, 9.0f, 20.0f })
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, start, nullptr);
        notes.GetTree().appendChild(marker, nullptr);
    }
    setLoop({ 5.0f, 9.0f }, { 5.0f, 9.0f });
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ToNextNoteMarker), 1);
    expectSpan(transport.GetLoopInnerRegion(), 9.0f, 20.0f);
    // From the last marker the loop runs to the song end.
    EXPECT_EQ(transport.MoveLoopRegion(true, LoopMode::ToNextNoteMarker), 1);
    expectSpan(transport.GetLoopInnerRegion(), 20.0f, 200.0f);
    EXPECT_EQ(transport.MoveLoopRegion(false, LoopMode::ToNextNoteMarker), 1);
    expectSpan(transport.GetLoopInnerRegion(), 9.0f, 20.0f);
}

// Losing the device reaches DeviceLost only after the message loop runs, and Playing is refused
// while it is lost. When the device returns, the state held before the loss comes back, unless the
// song-ready check fails, which gives NoAudio.
TEST_F(TransportModelTest, DeviceLostAndRegainedRestoresThePlayState)
{
    struct Case
    {
        const char* what;
        PlayState before;
        bool songReady;
        PlayState after;
    };
    const Case cases[] = {
        { "playing", PlayState::Playing, true, PlayState::Playing },
        { "paused", PlayState::Paused, true, PlayState::Paused },
        { "no song ready when it returns", PlayState::Playing, false, PlayState::NoAudio },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        songReady = true;
        // Each case first reattaches the device, so it starts from a working state whatever the
        // previous case left behind.
        transport.OnAudioDeviceChanged(&device);
        transport.SetPlayState(c.before);

        transport.OnAudioDeviceChanged(nullptr);
        EXPECT_FALSE(transport.HasAudioDevice());
        ASSERT_TRUE(pumpUntil([this] { return transport.GetPlayState() == PlayState::DeviceLost; }));
        // Nothing plays without a device.
        transport.SetPlayState(PlayState::Playing);
        EXPECT_EQ(transport.GetPlayState(), PlayState::DeviceLost);

        songReady = c.songReady;
        transport.OnAudioDeviceChanged(&device);
        EXPECT_EQ(transport.GetPlayState(), c.after);
    }
}

// A loss reported from another thread leaves the state untouched until the message loop applies
// it. Reattaching the device afterwards restores Playing.
TEST_F(TransportModelTest, DeviceLossReportedFromTheDeviceThreadIsAppliedOnTheMessageThread)
{
    transport.SetPlayState(PlayState::Playing);
    std::thread deviceThread([this] { transport.OnAudioDeviceChanged(nullptr); });
    deviceThread.join();
    EXPECT_EQ(transport.GetPlayState(), PlayState::Playing); // not yet: the tree is written later
    ASSERT_TRUE(pumpUntil([this] { return transport.GetPlayState() == PlayState::DeviceLost; }));

    transport.OnAudioDeviceChanged(&device);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Playing);
}

// The device returns before the queued loss is dispatched, and the pending loss must not stop
// playback afterwards.
TEST_F(TransportModelTest, ADeviceBackBeforeTheLossIsAppliedKeepsPlaying)
{
    transport.SetPlayState(PlayState::Playing);
    transport.OnAudioDeviceChanged(nullptr);
    transport.OnAudioDeviceChanged(&device);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(transport.GetPlayState(), PlayState::Playing);
}

// The tree is shared with the copy taken here and outlives the model. The loss queued before the
// reset must not be written into it, so it still reads Paused.
TEST_F(TransportModelTest, APendingLossOutlivingTheModelIsDropped)
{
    auto doomed = std::make_unique<TransportModel>();
    doomed->OnAudioDeviceChanged(&device);
    doomed->SetPlayState(PlayState::Paused);
    auto tree = doomed->GetTree(); // outlives the model, as a song's tree would
    doomed->OnAudioDeviceChanged(nullptr);
    doomed.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(static_cast<int>(tree[IDs::playState]), static_cast<int>(PlayState::Paused));
}

// Each property write, and NotifyLoopRestarted, must produce exactly its own callback and no
// other.
TEST_F(TransportModelTest, PropertyWritesReachTheMatchingCallback)
{
    struct Case
    {
        const char* expected;
        std::function<void(TransportModel&)> write;
    };
    const Case cases[] = {
        { "playheadTime", [](TransportModel& t) { t.playheadTime() = 3.0; } },
        { "jumped", [](TransportModel& t) { t.playheadJumpedToTime() = 3.0; } },
        { "lastStart", [](TransportModel& t) { t.lastPlayheadStartTime() = 3.0; } },
        { "playState 2", [](TransportModel& t) { t.playState() = 2; } },
        { "looping", [](TransportModel& t) { t.isLooping() = true; } },
        { "currentLoop", [](TransportModel& t) { t.looperCurrentLoop() = 2; } },
        { "repeats", [](TransportModel& t) { t.looperNumRepeats() = 4; } },
        { "loop", [](TransportModel& t) { t.loopRegion() = Span(1.0f, 2.0f); } },
        { "loopInner", [](TransportModel& t) { t.loopInnerRegion() = Span(1.0f, 2.0f); } },
        { "mode", [](TransportModel& t) { t.loopMode() = 3; } },
        { "selected", [](TransportModel& t) { t.selectedRange() = Span(1.0f, 2.0f); } },
        { "restarted", [](TransportModel& t) { t.NotifyLoopRestarted(); } },
        // The looper's own settings are read when needed and announce nothing.
        { "", [](TransportModel& t) { t.looperBeatsToMove() = 4; } },
        { "", [](TransportModel& t) { t.looperPercentOfLoop() = 50; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        listener.calls.clear();
        c.write(transport);
        // An empty label in the table means no callback at all is expected.
        const auto expected = *c.expected == 0 ? std::vector<std::string> {} : std::vector<std::string> { c.expected };
        EXPECT_EQ(listener.calls, expected);
    }
}

// Writes made between BeginBinding and EndBinding are silent. EndBinding then announces "rebound"
// first and each written value once, in the order written, and updates the last loop spans to the
// bound values.
TEST_F(TransportModelTest, BindingIsSilentThenReboundAndEveryValueOnce)
{
    juce::ValueTree song(IDs::Transport);
    song.setProperty(IDs::loopRegion, "2.000000|9.000000", nullptr);

    transport.BeginBinding();
    transport.playState() = static_cast<int>(PlayState::Paused);
    transport.playheadTime() = 7.0;
    transport.loopRegion() = Span(2.0f, 9.0f);
    transport.loopInnerRegion() = Span(3.0f, 8.0f);
    EXPECT_TRUE(listener.calls.empty());

    transport.EndBinding(song);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "rebound", "playState 2", "playheadTime", "loop", "loopInner" }));
    EXPECT_EQ(transport.GetLastLoopRegion(), Span(2.0f, 9.0f));
    EXPECT_EQ(transport.GetLastLoopInnerRegion(), Span(3.0f, 8.0f));
}

// LoadSettings reads the option from the settings tree. The setter writes it back into that same
// tree, so the change is seen through the settings object.
TEST_F(TransportModelTest, SpacebarOptionIsReadFromAndWrittenToTheSettings)
{
    juce::ValueTree settings(IDs::AppSettings);
    settings.setProperty(IDs::SpacebarPlaysFromLast, true, nullptr);
    transport.LoadSettings(settings);
    EXPECT_TRUE(transport.GetSpacebarPlaysFromLast());

    transport.SetSpacebarPlaysFromLast(false);
    EXPECT_FALSE(transport.GetSpacebarPlaysFromLast());
    EXPECT_FALSE(static_cast<bool>(settings[IDs::SpacebarPlaysFromLast]));
}

// Through TransportStateInterface the view area sees the play state as its own playing value, the
// looping flag, the loop span widened to doubles, and the playhead time.
TEST_F(TransportModelTest, ServesTheViewAreaThroughItsNarrowInterface)
{
    const TransportStateInterface& state = transport;
    setLoop({ 1.5f, 4.0f }, { 1.5f, 4.0f });
    transport.SetPlayState(PlayState::Playing);
    transport.SetLooping(true);
    transport.SetPlayheadTime(false, 2.0);
    EXPECT_EQ(state.getTransportPlayState(), TransportStateInterface::playing);
    EXPECT_TRUE(state.isTransportLooping());
    EXPECT_EQ(state.getTransportLoopRegion(), juce::Range<double>(1.5, 4.0));
    EXPECT_EQ(state.getTransportPlayheadTime(), 2.0);
}

} // namespace
