/*
 * Tests for the undoable action that changes one time signature and reworks the beat grid from
 * that marker on. Each test performs the action through the song's undo manager and checks three
 * things: the resulting bar lines, the marker text and the average BPM. Undo must restore the grid
 * and the marker tree exactly, and redo must rebuild the same result from the restored grid. The
 * four BeatDistribution modes differ only in how the new bars are laid out.
 */
#include "models/TimeSignaturesChangeAction.h"

#include "BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using beatgrid::barsAt;
using beatgrid::evenBars;
using beatgrid::expectTimes;
using beatgrid::Song;
using beatgrid::xmlOf;

// 120 BPM in 4/4: bar lines every 2 s from 0 to 20 over 19 s of audio, one 4/4
// marker on bar 0.
struct FourFourSong : Song
{
    FourFourSong()
        : Song(19.0)
    {
        beats.SetBeatTimings(evenBars(0, 18, 2), true, nullptr, true);
        addMarker(0.0, 4, 4, 0);
    }

    // Reads the stored text of the marker at the given child index of the song's time-signature
    // tree.
    juce::String markerText(int index) const { return timeSigsTree.getChild(index)[IDs::markerText].toString(); }
};

// The bar lines of the untouched FourFourSong grid, used to check that undo restores it exactly.
const std::vector<double> fourFourBars { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 };

// Each case changes the bar-0 marker from 4/4 to 3/4 with 120 BPM and 5 as the action's last two
// arguments. For keepExistingBars, three beats in the same 2 s bars gives 90 BPM. For useFixedBpm,
// three half-second beats make 1.5 s bars. For useNumberOfBars, five bars over the 19 s of audio
// are 3.8 s each, so three beats per 3.8 s is about 47.37 BPM.
TEST(TimeSignaturesChangeActionTest, FourRedistributionsToThreeFour)
{
    struct Case
    {
        const char* name;
        BeatDistribution distribution;
        std::vector<double> expected;
        float avgBpm;
    };
    const Case cases[] = {
        // Same bar lines, three beats in each.
        { "keep existing bars", BeatDistribution::keepExistingBars, fourFourBars, 90.0f },
        // Same half-second beats, a bar line every third one; bar 0 is the pickup
        // before the first full bar, and the last bar runs on to the audio end.
        { "keep existing beats",
          BeatDistribution::keepExistingBeats,
          { 0.5, 2, 3.5, 5, 6.5, 8, 9.5, 11, 12.5, 14, 15.5, 17, 18.6667, 20.3333 },
          120.0f },
        { "fixed 120 BPM",
          BeatDistribution::useFixedBpm,
          { 0, 1.5, 3, 4.5, 6, 7.5, 9, 10.5, 12, 13.5, 15, 16.5, 18, 19.5 },
          120.0f },
        { "five bars", BeatDistribution::useNumberOfBars, { 0, 3.8, 7.6, 11.4, 15.2, 19, 22.8 }, 47.3684f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FourFourSong song;
        const auto barsBefore = *song.beats.GetBeatTimings();
        const auto timeSigsBefore = xmlOf(song.timeSigsTree);

        const TimeSignature oldSignature { 0.0, 4, 4, 0, false };
        const TimeSignature newSignature { 0.0, 3, 4, 0, false };
        // The action gets its own transaction, so the undo below reverts exactly this change and
        // nothing set up before it.
        song.undoManager.beginNewTransaction("Change Time Signature");
        ASSERT_TRUE(song.undoManager.perform(
            new TimeSignaturesChangeAction(song.timeSignatures, c.distribution, oldSignature, newSignature, 120.0, 5)));
        expectTimes(song.bars(), c.expected);
        EXPECT_EQ(song.markerText(0), "3/4");
        EXPECT_EQ(static_cast<double>(song.timeSigsTree.getChild(0)[IDs::startTime]), 0.0);
        EXPECT_EQ(song.timeSignatures.GetBeatsPerBarAtTime(1.0), 3);
        EXPECT_NEAR(song.beats.GetAverageBpm(), c.avgBpm, 1e-3);

        // Undo must bring back the bar timings, the marker tree's XML and the 120 BPM average, all
        // unchanged.
        ASSERT_TRUE(song.undoManager.undo());
        EXPECT_EQ(*song.beats.GetBeatTimings(), barsBefore);
        EXPECT_EQ(xmlOf(song.timeSigsTree), timeSigsBefore);
        EXPECT_FLOAT_EQ(song.beats.GetAverageBpm(), 120.0f);

        // Redo runs the whole rework again from the restored grid.
        ASSERT_TRUE(song.undoManager.redo());
        expectTimes(song.bars(), c.expected);
    }
}

// The marker is added in its own transaction before the change. Each undo therefore reverts one
// step: first the signature change, then the added marker.
TEST(TimeSignaturesChangeActionTest, UndoRestoresTheOldSignatureOfAnAddedMarker)
{
    FourFourSong song;
    const auto timeSigsBefore = xmlOf(song.timeSigsTree);

    // No bar line within 0.1 s of 5 s: the editor adds a marker there, then changes it.
    song.undoManager.beginNewTransaction("Add Time Signature");
    song.timeSigsTree.appendChild(TimeSignatureDataModel::CreateMarkerTree({ 5.0, 4, 4, 3, false }), &song.undoManager);
    const auto withMarker = xmlOf(song.timeSigsTree);

    song.undoManager.beginNewTransaction("Change Time Signature");
    ASSERT_TRUE(song.undoManager.perform(
        new TimeSignaturesChangeAction(song.timeSignatures, BeatDistribution::keepExistingBars, { 5.0, 4, 4, 3, false },
                                       { 5.0, 3, 4, 3, true }, 120.0, 4)));
    // With keepExistingBars, a bar line is inserted at the 5 s marker between the existing lines
    // at 4 and 6 s.
    expectTimes(song.bars(), { 0, 2, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20 });
    EXPECT_EQ(song.markerText(1), "3/4");

    // Undoing only the change brings the old text back although the bar line was added.
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(song.markerText(1), "4/4");
    EXPECT_EQ(xmlOf(song.timeSigsTree), withMarker);
    expectTimes(song.bars(), fourFourBars);

    // The second undo reverts the Add transaction, leaving the tree as it was before the marker.
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(xmlOf(song.timeSigsTree), timeSigsBefore);
}

// A second 4/4 marker at 10 s (bar 5) is changed to 6/8 at 90 BPM. The expected grid shows the
// bars before 10 s kept, and the first marker's text stays 4/4.
TEST(TimeSignaturesChangeActionTest, ChangeInTheMiddleOfTheSongKeepsTheBarsBefore)
{
    FourFourSong song;
    song.addMarker(10.0, 4, 4, 5);
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(song.undoManager.perform(
        new TimeSignaturesChangeAction(song.timeSignatures, BeatDistribution::useFixedBpm, { 10.0, 4, 4, 5, false },
                                       { 10.0, 6, 8, 5, false }, 90.0, 4)));
    // 6/8 at 90 BPM: bars of 6 * 240 / (8 * 90) = 2 s from 10 s, up to the audio end.
    expectTimes(song.bars(), { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 });
    EXPECT_EQ(song.markerText(0), "4/4");
    EXPECT_EQ(song.markerText(1), "6/8");
    EXPECT_EQ(song.timeSignatures.GetBeatsPerBarAtTime(12.0), 6);
}

// A grid of only two bar lines is refused. perform returns false, the marker text stays 4/4 and
// nothing enters the undo history.
TEST(TimeSignaturesChangeActionTest, RefusesAGridOfTwoBarLines)
{
    Song song(3.0);
    song.beats.ReplaceBeatTimings(barsAt({ 0.0f, 2.0f }), true, nullptr, false);
    song.addMarker(0.0, 4, 4, 0);
    song.undoManager.beginNewTransaction();
    EXPECT_FALSE(song.undoManager.perform(
        new TimeSignaturesChangeAction(song.timeSignatures, BeatDistribution::useFixedBpm, { 0.0, 4, 4, 0, false },
                                       { 0.0, 3, 4, 0, false }, 120.0, 2)));
    EXPECT_EQ(song.timeSigsTree.getChild(0)[IDs::markerText].toString(), "4/4");
    EXPECT_FALSE(song.undoManager.canUndo());
}

// The size is expected to follow the saved grid: 2450 units for 100 bar lines, with default
// signatures.
TEST(TimeSignaturesChangeActionTest, SizeCountsTheSavedBars)
{
    Song song(200.0);
    song.beats.ReplaceBeatTimings(evenBars(0, 198, 2), true, nullptr, false);
    ASSERT_EQ(song.bars().size(), 100u);
    TimeSignaturesChangeAction action(song.timeSignatures, BeatDistribution::keepExistingBars, {}, {}, 120.0, 4);
    EXPECT_EQ(action.getSizeInUnits(), 2450);
}

} // namespace
