/*
 * Tests meter estimation on a grid of half-second beats. Chord start times vote for a numerator
 * among the candidates and for a phase, the index of the first downbeat. Most cases check both the
 * pure estimate and the variant that rewrites a beat grid song: its bars every numerator beats
 * from the phase, the first signature marker and the numerator at time 0. Other tests require a
 * failed estimate to leave bars, signature and undo history alone, and a successful one to undo in
 * a single step.
 */
#include "analysis/chords/MeterEstimation.h"

#include "core/Identifiers.h"
#include "models/BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// Beat b falls at b × 0.5 s, so onBeats({ 4, 8 }) gives 2.0 s and 4.0 s.
constexpr double beatLength = 0.5;

std::vector<double> beatTimes(int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(i * beatLength);
    return times;
}

// Chord markers starting at the given times.
juce::ValueTree chordsAt(const std::vector<double>& starts)
{
    juce::ValueTree tree(IDs::Chords);
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, starts[i], nullptr);
        // Each marker ends where the next starts; the last one ends one second after its start.
        marker.setProperty(IDs::endTime, i + 1 < starts.size() ? starts[i + 1] : starts[i] + 1.0, nullptr);
        // Every marker has the same label, so the cases differ only in when chords start.
        marker.setProperty(IDs::markerText, "C", nullptr);
        tree.appendChild(marker, nullptr);
    }
    return tree;
}

std::vector<double> onBeats(std::initializer_list<int> beats)
{
    std::vector<double> times;
    for (const int b : beats)
        times.push_back(b * beatLength);
    return times;
}

// A song of beatCount beats with a 4/4 marker at 0 and a grid of 4/4 bars.
struct MeterSong : beatgrid::Song
{
    std::vector<double> times;

    explicit MeterSong(int beatCount)
        : Song(beatCount * beatLength)
        , times(beatTimes(beatCount))
    {
        // The starting grid has bars every 2 s, that is four half-second beats, to match the 4/4
        // marker added next.
        beats.SetBeatTimings(beatgrid::evenBars(0.0f, static_cast<float>(beatCount * beatLength), 2.0f), false, nullptr,
                             true);
        addMarker(0.0, 4, 4, 0);
    }

    // Bar line times from the first beat to the last one.
    std::vector<float> barTimesWithinBeats() const
    {
        std::vector<float> lines;
        // Bars before the first beat or after the last are left out, so the result can be compared
        // with downbeats taken from the beat list alone.
        for (const auto& entry : bars())
            if (entry.time >= times.front() && entry.time <= times.back())
                lines.push_back(entry.time);
        return lines;
    }

    // Reads the text of the first signature marker, which is "4/4" before any estimate.
    juce::String signatureText() const { return timeSigsTree.getChild(0)[IDs::markerText].toString(); }
};

TEST(MeterEstimationTest, NumeratorPhaseAndBarsThroughTheModels)
{
    struct Case
    {
        const char* name;
        int beatCount;
        std::vector<int> candidates;
        std::vector<double> changes;
        int numerator;
        int phase;
    };
    // Changes on multiples of 4 give phase 0, and changes on 1, 5, 9, 13 give phase 1. With no
    // changes the first candidate wins with phase 0. Of the candidates 0, -2, 17 and 4, only 4 is
    // used.
    const Case cases[] = {
        { "every 4 beats", 24, { 3, 4 }, onBeats({ 4, 8, 12, 16, 20 }), 4, 0 },
        { "every 3 beats", 24, { 3, 4 }, onBeats({ 3, 6, 9, 12 }), 3, 0 },
        { "second beat", 24, { 4 }, onBeats({ 1, 5, 9, 13 }), 4, 1 },
        // Both score exactly 2: the earlier candidate wins, either way round.
        { "tie, 2 first", 24, { 2, 4 }, onBeats({ 1, 2, 5 }), 2, 0 },
        { "tie, 4 first", 24, { 4, 2 }, onBeats({ 1, 2, 5 }), 4, 2 },
        { "no chord", 24, { 3, 4 }, {}, 3, 0 },
        { "one chord", 24, { 4, 3 }, onBeats({ 5 }), 4, 0 },
        // Beat 0 would have marked phase 0; only the change on beat 2 counts.
        { "change on beat 0", 24, { 4 }, onBeats({ 0, 2, 6 }), 4, 2 },
        // Changes between beats snap to the nearest one, the earlier on a tie;
        // one before the first beat snaps to it.
        { "snapping", 24, { 3, 4 }, { -1.0, 1.24, 2.75, 4.0 }, 3, 2 },
        { "one beat", 1, { 3, 4 }, onBeats({ 0, 1, 2 }), 3, 0 },
        { "candidates out of range are ignored", 24, { 0, -2, 17, 4 }, onBeats({ 1, 5, 9 }), 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterSong song(c.beatCount);
        ASSERT_TRUE(estimateMeterAndDownbeats(song.times, c.candidates, chordsAt(c.changes), song.beats,
                                              song.timeSignatures, &song.undoManager));
        // The pure estimate is taken from the change times directly, and it must match what was
        // written into the song.
        const auto estimate = estimateMeter(song.times, c.candidates, c.changes);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_EQ(estimate->numerator, c.numerator);
        EXPECT_EQ(estimate->phase, c.phase);

        std::vector<float> expectedBars;
        std::vector<int> expectedDownbeats;
        // Downbeats run from the phase in steps of the numerator while below the beat count; for
        // example, 24 beats with numerator 3 and phase 2 give beats 2, 5, …, 23 at 1.0, 2.5, …,
        // 11.5 s.
        for (int b = c.phase; b < c.beatCount; b += c.numerator)
        {
            expectedDownbeats.push_back(b);
            expectedBars.push_back(static_cast<float>(song.times[static_cast<std::size_t>(b)]));
        }
        EXPECT_EQ(estimate->downbeats, expectedDownbeats);
        EXPECT_EQ(song.barTimesWithinBeats(), expectedBars);
        // Only the numerator changes; the 4 comes from the song's 4/4 marker, as the next test
        // shows for another denominator.
        EXPECT_EQ(song.signatureText(), juce::String(c.numerator) + "/4");
        EXPECT_EQ(song.timeSignatures.GetTimeSignatureAtTime(0.0).numerator, c.numerator);
    }
}

TEST(MeterEstimationTest, GapWeightIsCappedAtTwoBars)
{
    // Beat 1 is followed by a gap of 10 beats, which adds 8: bin 1 holds 8 and
    // bin 2 (beats 14 and 18) 4 + 5, so phase 2 wins; a weight of 10 would win
    // phase 1.
    const auto estimate = estimateMeter(beatTimes(40), { 4 }, onBeats({ 1, 11, 14, 18, 23 }));
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->phase, 2);
}

TEST(MeterEstimationTest, SignatureKeepsItsDenominator)
{
    MeterSong song(24);
    // The marker is changed to 6/8 before estimating, so the written 3/8 shows the old denominator
    // surviving.
    song.timeSigsTree.getChild(0).setProperty(IDs::markerText, "6/8", nullptr);
    song.timeSignatures.NotifyTimeSignaturesChanged();
    ASSERT_TRUE(estimateMeterAndDownbeats(song.times, { 3, 4 }, chordsAt(onBeats({ 3, 6, 9, 12 })), song.beats,
                                          song.timeSignatures, nullptr));
    EXPECT_EQ(song.signatureText(), "3/8");
}

TEST(MeterEstimationTest, FailedEstimateChangesNothing)
{
    MeterSong song(24);
    const auto barsBefore = song.bars();
    const auto signaturesBefore = song.timeSigsTree.toXmlString();
    const auto chords = chordsAt(onBeats({ 3, 6, 9, 12 }));
    // Each call must fail: with no beats, with no candidates, and with only out-of-range
    // candidates 0 and 99.
    EXPECT_FALSE(estimateMeterAndDownbeats({}, { 3, 4 }, chords, song.beats, song.timeSignatures, &song.undoManager));
    EXPECT_FALSE(estimateMeterAndDownbeats(song.times, {}, chords, song.beats, song.timeSignatures, &song.undoManager));
    EXPECT_FALSE(
        estimateMeterAndDownbeats(song.times, { 0, 99 }, chords, song.beats, song.timeSignatures, &song.undoManager));
    // Failure must leave the bars and signature as they were and record no undo transaction.
    EXPECT_EQ(song.bars(), barsBefore);
    EXPECT_EQ(song.timeSigsTree.toXmlString(), signaturesBefore);
    EXPECT_FALSE(song.undoManager.canUndo());
}

TEST(MeterEstimationTest, OneUndoRestoresBarsAndSignatureTogether)
{
    MeterSong song(24);
    const auto barsBefore = song.bars();
    // The history is cleared first, so an empty history after the single undo proves the estimate
    // made exactly one transaction.
    song.undoManager.clearUndoHistory();
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(estimateMeterAndDownbeats(song.times, { 3, 4 }, chordsAt(onBeats({ 3, 6, 9, 12 })), song.beats,
                                          song.timeSignatures, &song.undoManager));
    ASSERT_EQ(song.signatureText(), "3/4");
    ASSERT_NE(song.bars(), barsBefore);

    // This one undo must bring back both the 4/4 signature and the original bars.
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(song.signatureText(), "4/4");
    EXPECT_EQ(song.timeSignatures.GetTimeSignatureAtTime(0.0).numerator, 4);
    EXPECT_EQ(song.bars(), barsBefore);
    EXPECT_FALSE(song.undoManager.canUndo());
}

TEST(MeterEstimationTest, WithoutUndoManagerNothingToUndo)
{
    MeterSong song(24);
    song.undoManager.clearUndoHistory();
    // With a null undo manager the change is applied but nothing is recorded.
    ASSERT_TRUE(estimateMeterAndDownbeats(song.times, { 3, 4 }, chordsAt(onBeats({ 3, 6, 9, 12 })), song.beats,
                                          song.timeSignatures, nullptr));
    EXPECT_EQ(song.signatureText(), "3/4");
    EXPECT_FALSE(song.undoManager.canUndo());
}

TEST(MeterEstimationTest, SongWithoutSignatureGetsOne)
{
    // This song gets no marker, so the estimate must add the only signature child, and undo must
    // remove it again.
    beatgrid::Song song(12.0);
    ASSERT_TRUE(estimateMeterAndDownbeats(beatTimes(24), { 3, 4 }, chordsAt(onBeats({ 3, 6, 9, 12 })), song.beats,
                                          song.timeSignatures, &song.undoManager));
    ASSERT_EQ(song.timeSigsTree.getNumChildren(), 1);
    EXPECT_EQ(song.timeSigsTree.getChild(0)[IDs::markerText].toString(), "3/4");
    song.undoManager.undo();
    EXPECT_EQ(song.timeSigsTree.getNumChildren(), 0);
}

} // namespace
