/*
 * Exercises BeatsDataModel as a whole: how SetBeatTimings and SetTree normalise a bar-line list by
 * adding bar 0, fitting it to the audio length, renumbering and bounding bad input. It also checks
 * how tempo, beat subdivisions, bar and beat lookups and time signatures derive from that list,
 * and how the model stays bound to its ValueTree. Song from the test support holds the model with
 * its trees, undo manager and time-signature markers, so edits made directly on a tree reach the
 * model as from a song file. RecordingListener turns each callback into a string so tests can
 * check which notifications arrive and in what order.
 */
#include "models/BeatsDataModel.h"

#include "BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using beatgrid::barsAt;
using beatgrid::evenBars;
using beatgrid::expectTimes;
using beatgrid::Song;
using beatgrid::timesOf;
using beatgrid::xmlOf;

// Records what the model tells its listeners, in order.
struct RecordingListener : BeatsDataModel::Listener
{
    // Flags are appended to the callback name, so "beats+refresh" means refreshOnly was set; the
    // vector keeps arrival order across all five callbacks.
    std::vector<std::string> calls;
    // Holds the last list passed so a test can check it is the same shared object the model
    // returns from GetBeatTimings.
    BeatsDataModel::BeatTimingsPtr lastList;

    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& list, bool first, bool refreshOnly) override
    {
        lastList = list;
        calls.push_back(std::string("beats") + (first ? "+first" : "") + (refreshOnly ? "+refresh" : ""));
    }
    void bpmChanged(float) override { calls.push_back("bpm"); }
    void snappingChanged(SnappingValue) override { calls.push_back("snapping"); }
    void avgBpmChanged(float) override { calls.push_back("avgBpm"); }
    void showGridChanged(bool) override { calls.push_back("showGrid"); }
};

// The grid ends at the first bar line strictly after the audio end: 9 s of audio with 2 s bars
// stops at 10, while exactly 10 s adds 12. A first entry that is neither bar 0 nor at 0 s gains
// bar 0 one bar earlier: 2.0 − 0.5 = 1.5 in the first case.
TEST(BeatsDataModelTest, SetBeatTimingsAddsBarZeroAndFitsTheAudio)
{
    struct Case
    {
        const char* name;
        double audioLength;
        std::shared_ptr<BeatTimings> list;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { "bar 1 at 2.0 gains bar 0 one bar earlier", 2.6, barsAt({ 2.0f, 2.5f }, 1), { 1.5, 2.0, 2.5, 3.0 } },
        { "first bar line at 0 gains nothing", 3.0, barsAt({ 0.0f, 2.0f, 4.0f }, 1), { 0, 2, 4 } },
        { "first entry already bar 0 gains nothing", 5.0, barsAt({ 2.0f, 4.0f, 6.0f }, 0), { 2, 4, 6 } },
        { "audio 9, bars to 6: extended to 10", 9.0, evenBars(0, 6, 2), { 0, 2, 4, 6, 8, 10 } },
        { "audio 9, bars to 20: cut after 10", 9.0, evenBars(0, 20, 2), { 0, 2, 4, 6, 8, 10 } },
        { "audio 10 ends on a bar line: one more after it", 10.0, evenBars(0, 20, 2), { 0, 2, 4, 6, 8, 10, 12 } },
        { "audio 10, bars to 6: extended past 10", 10.0, evenBars(0, 6, 2), { 0, 2, 4, 6, 8, 10, 12 } },
        { "a single bar line stays as it is", 10.0, barsAt({ 3.0f }, 4), { 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song(c.audioLength);
        song.beats.SetBeatTimings(c.list, true, nullptr, true);
        expectTimes(song.bars(), c.expected);
        // Each sample position is the time times 44100, rounded to the nearest integer: 1.5 s
        // gives 66150.
        for (const auto& e : song.bars())
            EXPECT_EQ(e.samplePosition, static_cast<int>(std::nearbyint(e.time * 44100.0)));
    }
}

// The tempos match counting quarter notes per bar: a 6/8 bar of 3 s holds three quarters of 1 s,
// so 60, and a 3/4 bar of 1.5 s three quarters of 0.5 s, so 120. A single bar line or an empty
// list gives 40, and fewer than two beat times above 0 gives 60.
TEST(BeatsDataModelTest, TempoFollowsTheGrid)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<BeatTimings> list;
        const char* signature; // marker text at 0, or none
        double audioLength;
        float avgBpm;
    };
    const Case cases[] = {
        { "4/4 bars of 2 s", evenBars(0, 20, 2), nullptr, 20.0, 120.0f },
        { "6/8 bars of 3 s", evenBars(0, 21, 3), "6/8", 20.0, 60.0f },
        { "3/4 bars of 1.5 s", evenBars(0, 21, 1.5f), "3/4", 20.0, 120.0f },
        { "one bar line", barsAt({ 1.0f }), nullptr, 20.0, 40.0f },
        { "fewer than two beat times above 0", barsAt({ -2.0f, 0.25f }), nullptr, 0.0, 60.0f },
        { "no list at all", std::make_shared<BeatTimings>(), nullptr, 20.0, 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song(0.0);
        // The digits are read by position, so only one-digit signatures such as "6/8" fit this
        // parsing.
        if (c.signature != nullptr)
            song.timeSigsTree.appendChild(
                TimeSignatureDataModel::CreateMarkerTree({ 0.0, c.signature[0] - '0', c.signature[2] - '0', 0, false }),
                nullptr);
        // The audio length is set before the list so fitting the grid to the audio uses it.
        song.beats.SetAudioLength(c.audioLength);
        song.beats.SetBeatTimings(c.list, true, nullptr, true);
        EXPECT_FLOAT_EQ(song.beats.GetAverageBpm(), c.avgBpm);
        EXPECT_FLOAT_EQ(song.beats.GetBpm(), c.avgBpm);
        // The average is also written to the AvgBpm property of the bound tree.
        EXPECT_FLOAT_EQ(static_cast<float>(song.beatsTree[IDs::AvgBpm]), c.avgBpm);
    }
}

// Bars of 2 s in 4/4 give a beat every 0.5 s; the first entry is 0.5, so the bar line at 0 itself
// is not listed.
TEST(BeatsDataModelTest, BeatTimesSubdivideEachBar)
{
    Song song(8.0);
    song.beats.SetBeatTimings(evenBars(0, 10, 2), true, nullptr, true);
    const auto times = song.beats.GetBeatTimesVector();
    ASSERT_GE(times->size(), 4u);
    for (std::size_t i = 0; i < times->size(); ++i)
        EXPECT_NEAR((*times)[i], 0.5 * static_cast<double>(i + 1), 1e-9);
    EXPECT_EQ(times, song.beats.GetBeatTimesVector()) << "built once and shared";

    // A marker edit that reaches the model only through its tree still refreshes
    // the beats derived from it.
    song.addMarker(0.0, 4, 4, 0);
    // Changing 4/4 to 2/4 halves the beats per bar, so the rebuilt vector is half as long.
    const auto before = song.beats.GetBeatTimesVector();
    song.timeSigsTree.getChild(0).setProperty(IDs::markerText, "2/4", nullptr);
    const auto after = song.beats.GetBeatTimesVector();
    EXPECT_EQ(after->size() * 2, before->size());
}

// SubdivideBeats is static and works on a bar list alone: with no signatures each bar is read as
// 4/4, the bar from −2 to 0 adds no times, and each bar line gets beat number 1.
TEST(BeatsDataModelTest, SubdivideBeatsReadsFourFourWithoutSignatures)
{
    const auto bars = barsAt({ -2.0f, 0.0f, 2.0f, 4.0f });
    std::vector<double> times;
    std::vector<int> changes;
    std::vector<int> beatNumbers;
    BeatsDataModel::SubdivideBeats(*bars, {}, times, changes, &beatNumbers);
    EXPECT_EQ(times, (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0 }));
    EXPECT_EQ(beatNumbers, (std::vector<int> { 2, 3, 4, 1, 2, 3, 4, 1 }));
    // changes lists the bar indices where a signature starts, here only bar 0.
    EXPECT_EQ(changes, (std::vector<int> { 0 }));

    // A change to 3/4 at 2 s takes effect from the bar after the bar line at 2 s.
    const std::vector<TimeSignature> signatures { { 0.0, 4, 4, 0, false }, { 2.0, 3, 4, 2, false } };
    BeatsDataModel::SubdivideBeats(*bars, signatures, times, changes, &beatNumbers);
    EXPECT_EQ(changes, (std::vector<int> { 0, 2 }));
    ASSERT_EQ(times.size(), 7u);
    // The bar from 2 to 4 s now has three beats of 2/3 s, so the fifth time is 2 + 2/3 and the
    // bars give 4 + 3 = 7 times.
    EXPECT_NEAR(times[4], 2.0 + 2.0 / 3.0, 1e-9);
    EXPECT_EQ(beatNumbers.back(), 1);
}

// Audio of 5 s extends the grid with a bar line at 6, so the last case falls in bar 3.
TEST(BeatsDataModelTest, BarAndBeatAtTime)
{
    Song song(5.0);
    song.beats.SetBeatTimings(barsAt({ 0.0f, 2.0f, 4.0f }), true, nullptr, true);
    ASSERT_EQ(song.bars().size(), 4u); // 0, 2, 4, 6
    struct Case
    {
        double time;
        int bar;
        int beat;
        float bpm;
    };
    const Case cases[] = {
        { 2.0, 1, 1, 120.0f },        { 2.0 - 5e-6, 1, 1, 120.0f }, // within the tolerance of the bar line
        { 2.0 - 2e-5, 0, 4, 120.0f }, // the bar before: its last beat, never a fifth
        { 0.6, 0, 2, 120.0f },        { -1.0, 0, 1, 120.0f }, // before the first bar line
        { 6.7, 3, 2, 120.0f }, // after the last: that bar borrows the previous length
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        int bar = -1;
        int beat = -1;
        float bpm = -1.0f;
        // Beats count from 1: 0.6 s is 1.2 beats of 0.5 s into bar 0, so beat 2, and 6.7 s is 0.7
        // s into bar 3, again beat 2.
        song.beats.GetBarAndBeatAtTime(c.time, bar, beat, bpm);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(beat, c.beat);
        EXPECT_FLOAT_EQ(bpm, c.bpm);
    }
    // The first bar's 2 s length over four beats.
    EXPECT_FLOAT_EQ(song.beats.GetFirstBarBeatDuration(), 0.5f);

    // A model without bar lines reports bar 0, beat 1, a tempo of 0 and no beat duration.
    BeatsDataModel empty;
    int bar = -1;
    int beat = -1;
    float bpm = -1.0f;
    empty.GetBarAndBeatAtTime(3.0, bar, beat, bpm);
    EXPECT_EQ(bar, 0);
    EXPECT_EQ(beat, 1);
    EXPECT_EQ(bpm, 0.0f);
    EXPECT_EQ(empty.GetFirstBarBeatDuration(), 0.0f);
}

// The signature at a time is the one in force at the middle of its bar: the marker at 9 s governs
// the bar 8 to 10, so 8.5 reads 3/4 while 7.9, in the bar 6 to 8, still reads 4/4. Times before
// the grid take the first signature and times after it the last.
TEST(BeatsDataModelTest, TimeSignatureAtTimeIsTheOneInTheMiddleOfTheBar)
{
    Song song(19.0);
    song.beats.SetBeatTimings(evenBars(0, 20, 2), true, nullptr, true);
    song.addMarker(0.0, 4, 4, 0);
    song.addMarker(9.0, 3, 4, 5); // between bar lines: the bar 8..10 has its middle at 9
    EXPECT_EQ(song.beats.GetTimeSignatureAtTime(8.5).numerator, 3);
    EXPECT_EQ(song.beats.GetTimeSignatureAtTime(7.9).numerator, 4);
    EXPECT_EQ(song.beats.GetTimeSignatureAtTime(-3.0).numerator, 4);
    EXPECT_EQ(song.beats.GetTimeSignatureAtTime(99.0).numerator, 3);

    BeatsDataModel alone;
    // Without a grid or markers the default-constructed TimeSignature comes back.
    EXPECT_EQ(alone.GetTimeSignatureAtTime(1.0), TimeSignature {});
}

// Bar numbers run backwards and repeat, one entry has no beat, and the last two times fall back to
// 7.5 after 8.0.
constexpr const char* badlyNumberedSong = R"(<Beats audioLength="9.0">
  <BeatTimings>
    <BarBeat time="2.0" bar="7" beat="1"/>
    <BarBeat time="4.0" bar="3" beat="1"/>
    <BarBeat time="6.0" bar="3" beat="1"/>
    <BarBeat time="8.0" bar="9"/>
    <BarBeat time="7.5" bar="10" beat="1"/>
    <BarBeat time="7.5" bar="11" beat="1"/>
  </BeatTimings>
</Beats>)";

// SetTree rebuilds the model from the file's BeatTimings child and rewrites that child in the tree
// passed in, which is why fromFile itself is inspected afterwards.
TEST(BeatsDataModelTest, RebuildFromASongFileRenumbersAndTrims)
{
    Song song(0.0);
    auto fromFile = juce::ValueTree::fromXml(badlyNumberedSong);
    ASSERT_TRUE(fromFile.isValid());
    song.beats.SetTree(fromFile, &song.undoManager);

    // Bar 0 added in front, the two trailing times that do not increase dropped,
    // extended past the audio end, numbered by position.
    expectTimes(song.bars(), { 0, 2, 4, 6, 8, 10 });
    const auto child = fromFile.getChild(0);
    ASSERT_TRUE(child.hasType(IDs::BeatTimings)) << "the grid child comes first";
    ASSERT_EQ(child.getNumChildren(), 6);
    for (int i = 0; i < child.getNumChildren(); ++i)
        EXPECT_EQ(static_cast<int>(child.getChild(i)[IDs::bar]), i);
    // The rebuilt bars are 2 s apart in 4/4, hence 120.
    EXPECT_FLOAT_EQ(song.beats.GetAverageBpm(), 120.0f);
}

// The times are floats stored as doubles in the tree, so exact equality holds after the XML is
// read back; the entry below 0 and the last one, the first past the 30 s audio, both stay, keeping
// 7 children.
TEST(BeatsDataModelTest, TreeAndModelRoundTrip)
{
    // Model to tree to model: an uneven grid in float seconds survives the song file.
    Song first(30.0);
    first.beats.SetBeatTimings(barsAt({ -0.37f, 1.613f, 3.58f, 5.5999f, 7.61f, 29.9f, 31.7f }), true, nullptr, true);
    const auto& child = first.beatsTree.getChildWithName(IDs::BeatTimings);
    ASSERT_EQ(child.getNumChildren(), 7);
    for (int i = 0; i < child.getNumChildren(); ++i)
    {
        EXPECT_EQ(static_cast<double>(child.getChild(i)[IDs::time]), static_cast<double>(first.bars()[i].time));
        EXPECT_EQ(static_cast<int>(child.getChild(i)[IDs::bar]), i);
        EXPECT_EQ(static_cast<int>(child.getChild(i)[IDs::beat]), 1);
    }

    const auto saved = juce::ValueTree::fromXml(first.beatsTree.toXmlString());
    Song second(0.0);
    second.beats.SetTree(saved, &second.undoManager);
    EXPECT_EQ(second.bars(), first.bars());

    // Tree to model to tree: what was read is written back unchanged.
    const auto expected = xmlOf(child);
    EXPECT_EQ(xmlOf(saved.getChildWithName(IDs::BeatTimings)), expected);
    second.beats.WriteBeatTimingsToTree();
    EXPECT_EQ(xmlOf(saved.getChildWithName(IDs::BeatTimings)), expected);
    // ValueTree equality means the same shared node, so the model keeps the saved tree's first
    // child rather than a copy.
    EXPECT_EQ(second.beats.GetBeatTimingsTree(), saved.getChild(0));
}

// A file can describe grids that would run to huge bar counts: extending a 1 µs interval over 600
// s, repeated zero intervals, or audio of 10^12 s. The model caps the count in each case; for
// entries that are not numbers only the count and a finite tempo are checked.
TEST(BeatsDataModelTest, TinyOrZeroIntervalsInASongFileStayBounded)
{
    struct Case
    {
        const char* name;
        const char* xml;
        std::size_t maxCount;
        bool increasing = true;
    };
    const Case cases[] = {
        { "tiny last interval", R"(<Beats audioLength="600"><BeatTimings>
              <BarBeat time="0" bar="0"/><BarBeat time="0.000001" bar="1"/></BeatTimings></Beats>)",
          12100 },
        { "zero last intervals", R"(<Beats audioLength="600"><BeatTimings>
              <BarBeat time="0" bar="0"/><BarBeat time="0" bar="1"/><BarBeat time="0" bar="2"/></BeatTimings></Beats>)",
          1 },
        { "endless audio", R"(<Beats audioLength="1e12"><BeatTimings>
              <BarBeat time="0" bar="0"/><BarBeat time="2" bar="1"/></BeatTimings></Beats>)",
          BeatsDataModel::maximumBarCount },
        { "no numbers", R"(<Beats audioLength="10"><BeatTimings>
              <BarBeat time="nan" bar="x"/><BarBeat time="inf"/><BarBeat time="2" bar="1"/></BeatTimings></Beats>)",
          20, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song(0.0);
        auto tree = juce::ValueTree::fromXml(c.xml);
        ASSERT_TRUE(tree.isValid());
        song.beats.SetTree(tree, &song.undoManager);
        const auto& bars = song.bars();
        EXPECT_LE(bars.size(), c.maxCount);
        // Each gap must be at least 1e-7 s, so no zero or negative interval survives.
        for (std::size_t i = 1; c.increasing && i < bars.size(); ++i)
            ASSERT_GE(bars[i].time - bars[i - 1].time, 1e-7f) << "bar line " << i;
        EXPECT_TRUE(std::isfinite(song.beats.GetAverageBpm()));
    }
}

// Binding inserts an empty BeatTimings child ahead of the existing Tonal child.
TEST(BeatsDataModelTest, BindingASongWithoutAGrid)
{
    Song song(0.0);
    RecordingListener listener;
    song.beats.addListener(&listener);
    juce::ValueTree beats(IDs::Beats);
    beats.appendChild(juce::ValueTree(IDs::Tonal), nullptr);
    song.beats.SetTree(beats, &song.undoManager);

    ASSERT_EQ(beats.getNumChildren(), 2);
    EXPECT_TRUE(beats.getChild(0).hasType(IDs::BeatTimings));
    EXPECT_EQ(beats.getChild(0).getNumChildren(), 0);
    // With no bar lines the bound average is 40, and binding turns the grid on and sets 44100,
    // where ConstructionDefaults shows a bare model at 120, hidden and 0.
    EXPECT_FLOAT_EQ(song.beats.GetAverageBpm(), 40.0f);
    EXPECT_TRUE(song.beats.IsGridShown()) << "a bound song shows the grid by default";
    EXPECT_EQ(song.beats.GetSnapping(), SnappingValue::Auto);
    EXPECT_EQ(song.beats.GetSampleRate(), 44100.0f);

    // The binding ends by announcing every setting once, in this order.
    const std::vector<std::string> tail(listener.calls.end() - 4, listener.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "snapping", "bpm", "avgBpm", "showGrid" }));
    song.beats.removeListener(&listener);
}

// A model never bound to a song starts at 120 bpm with the grid hidden, Auto snapping, an empty
// list and a sample rate of 0.
TEST(BeatsDataModelTest, ConstructionDefaults)
{
    BeatsDataModel model;
    EXPECT_TRUE(model.GetTree().hasType(IDs::Beats));
    EXPECT_TRUE(model.GetTree().getChild(0).hasType(IDs::BeatTimings));
    EXPECT_FLOAT_EQ(model.GetBpm(), 120.0f);
    EXPECT_FLOAT_EQ(model.GetAverageBpm(), 120.0f);
    EXPECT_FALSE(model.IsGridShown());
    EXPECT_EQ(model.GetSnapping(), SnappingValue::Auto);
    EXPECT_TRUE(model.GetBeatTimings()->empty());
    EXPECT_EQ(model.GetSampleRate(), 0.0f);
}

// Adding the same listener twice still yields one "beats" call per change.
TEST(BeatsDataModelTest, ListenersHearPropertiesAndUndoOfTheGrid)
{
    Song song(9.0);
    RecordingListener listener;
    song.beats.addListener(&listener);
    song.beats.addListener(&listener); // a second registration is ignored

    song.beats.SetBeatTimings(evenBars(0, 8, 2), true, nullptr, true);
    const auto installed = song.beats.GetBeatTimings();
    EXPECT_EQ(listener.lastList, installed);
    EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), "beats"), 1);

    listener.calls.clear();
    // NotifyBeatTimingsChanged sends a refresh-only beats call; setting Bpm straight on the tree
    // also reaches listeners and GetBpm.
    song.beats.NotifyBeatTimingsChanged();
    song.beats.SetSnapping(SnappingValue::Beat, nullptr);
    song.beats.SetGridShown(false);
    song.beatsTree.setProperty(IDs::Bpm, 99.0, nullptr);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "beats+refresh", "snapping", "showGrid", "bpm" }));
    EXPECT_FLOAT_EQ(song.beats.GetBpm(), 99.0f);

    // Undo of a grid replacement re-adds the old "BeatTimings" child; the model
    // rebuilds from it and tells its listeners.
    song.undoManager.beginNewTransaction("grid");
    // This replacement is recorded because the undo manager is passed, so undoing it must bring
    // back the 2 s grid held in installed.
    song.beats.SetBeatTimings(evenBars(0, 8, 1), true, &song.undoManager, true);
    listener.calls.clear();
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(timesOf(song.bars()), timesOf(*installed));
    EXPECT_GE(std::count(listener.calls.begin(), listener.calls.end(), "beats"), 1);
    song.beats.removeListener(&listener);
}

// Each listener removes itself in its first callback; both still hear the first notification, so
// one removal does not skip the next listener, and neither hears the second.
TEST(BeatsDataModelTest, ListenerMayLeaveDuringACallback)
{
    struct Leaving : BeatsDataModel::Listener
    {
        BeatsDataModel* model = nullptr;
        int calls = 0;
        void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool) override
        {
            ++calls;
            model->removeListener(this);
        }
    };
    Song song(9.0);
    Leaving a;
    Leaving b;
    a.model = b.model = &song.beats;
    song.beats.addListener(&a);
    song.beats.addListener(&b);
    song.beats.NotifyBeatTimingsChanged();
    song.beats.NotifyBeatTimingsChanged();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

// SetTimeSignatureModel links both ways: the time-signature model learns its beats model, and
// destroying either side clears the other's pointer.
TEST(BeatsDataModelTest, EitherModelMayBeDestroyedFirst)
{
    auto timeSignatures = std::make_unique<TimeSignatureDataModel>();
    BeatsDataModel beats;
    beats.SetTimeSignatureModel(timeSignatures.get());
    EXPECT_EQ(timeSignatures->GetBeatsModel(), &beats);
    timeSignatures.reset();
    EXPECT_EQ(beats.GetTimeSignatureModel(), nullptr);

    TimeSignatureDataModel kept;
    {
        BeatsDataModel shortLived;
        shortLived.SetTimeSignatureModel(&kept);
    }
    EXPECT_EQ(kept.GetBeatsModel(), nullptr);
    kept.NotifyTimeSignaturesChanged(); // no dangling listener left behind
}

} // namespace
