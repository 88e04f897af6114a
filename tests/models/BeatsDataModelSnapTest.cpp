/*
 * Checks how BeatsDataModel turns a time into a grid position under each SnappingValue. The
 * fixture installs bar lines at 0, 2 and 4 s through SetBeatTimings. Each test then calls
 * SnapTime, SnapToGrid, SnapToBarIfClose, ResolveSnapping, GetGridDivisionsPerBar, GetGridStepAt
 * or SnapMarkersToGrid and compares the result with hand-worked values. The stored setting from
 * SetSnapping matters where a request is resolved through it, as Current and Auto are, and for the
 * divisions and step. Later tests build their own Song or bare model to cover other meters, a
 * missing grid, undo of the setting and the labels of the list.
 */
#include "models/BeatsDataModel.h"

#include "BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using beatgrid::barsAt;
using beatgrid::Song;

// Bar lines at 0, 2 and 4 s in 4/4: beats of 0.5 s.
struct BeatsDataModelSnapGridTest : ::testing::Test
{
    // An audio length of 3.9 s ends before the bar line at 4 s, so installing the list adds no
    // further bar line and the grid keeps exactly three, as SetUp asserts.
    Song song { 3.9 };

    void SetUp() override
    {
        // The undo manager argument is null, so the fixture's grid is not recorded for undo.
        song.beats.SetBeatTimings(barsAt({ 0.0f, 2.0f, 4.0f }), true, nullptr, true);
        ASSERT_EQ(song.bars().size(), 3u);
    }
};

TEST_F(BeatsDataModelSnapGridTest, EverySettingSnapsTheSameTime)
{
    // The stored setting (used by Current) is 1/16.
    song.beats.SetSnapping(SnappingValue::Sixteenth, nullptr);
    struct Case
    {
        SnappingValue mode;
        double time;
        double snapped;
    };
    // Current resolves through the stored 1/16 and AlwaysBeat to Beat, so each matches its plain
    // counterpart; BarIfClose leaves 0.7 alone because it lies more than an eighth of the 2 s bar
    // from either bar line.
    const Case cases[] = {
        { SnappingValue::None, 0.7, 0.7 },
        { SnappingValue::Auto, 0.7, 1.0 }, // as a half note: two beats in 4/4
        { SnappingValue::Bar, 0.7, 0.0 },
        { SnappingValue::HalfNote, 0.7, 1.0 },
        { SnappingValue::Beat, 0.7, 0.5 },
        { SnappingValue::BarIfClose, 0.7, 0.7 },
        { SnappingValue::Current, 0.7, 0.75 },
        { SnappingValue::AlwaysBeat, 0.7, 0.5 },
        { SnappingValue::Eighth, 0.7, 0.75 },
        { SnappingValue::Sixteenth, 0.7, 0.75 },
        { SnappingValue::ThirtySecond, 0.7, 0.6875 },
        { SnappingValue::SixtyFourth, 0.7, 0.6875 },
        { SnappingValue::HundredTwentyEighth, 0.7, 0.703125 },
        { SnappingValue::HalfTriplet, 0.7, 2.0 / 3.0 },
        { SnappingValue::QuarterTriplet, 0.7, 2.0 / 3.0 },
        { SnappingValue::EighthTriplet, 0.7, 2.0 / 3.0 },
        { SnappingValue::SixteenthTriplet, 0.7, 2.0 / 3.0 },
        { SnappingValue::ThirtySecondTriplet, 0.7, 17.0 / 24.0 },
        { SnappingValue::SixtyFourthTriplet, 0.7, 34.0 / 48.0 },
        // Beat: 0.75 lies half way and goes up.
        { SnappingValue::Beat, 0.74, 0.5 },
        { SnappingValue::Beat, 0.75, 1.0 },
        { SnappingValue::Beat, 0.76, 1.0 },
        { SnappingValue::HalfNote, 0.4, 0.0 },
        { SnappingValue::HalfNote, 0.6, 1.0 },
        { SnappingValue::Eighth, 0.3, 0.25 },
        { SnappingValue::HalfTriplet, 1.1, 4.0 / 3.0 },
        // Near the end of a bar the grid runs on to the next bar line.
        { SnappingValue::Beat, 1.9, 2.0 },
        { SnappingValue::Eighth, 2.3, 2.25 },
        // Bar: a tie goes to the later bar line.
        { SnappingValue::Bar, 1.0, 2.0 },
        { SnappingValue::Bar, 0.99, 0.0 },
    };
    for (const auto& c : cases)
    {
        // The numeric mode is added because Current has an empty label and would otherwise leave a
        // failure unnamed.
        SCOPED_TRACE(std::string(SnappingInterface::GetLabel(c.mode)) + " mode "
                     + std::to_string(static_cast<int>(c.mode)) + " at " + std::to_string(c.time));
        // SnapTime takes a double and returns a float, so expectations are narrowed to float and
        // EXPECT_FLOAT_EQ allows a few ULPs.
        const float snapped = song.beats.SnapTime(c.mode, c.time, 0.0);
        EXPECT_FLOAT_EQ(snapped, static_cast<float>(c.snapped));
    }
}

TEST_F(BeatsDataModelSnapGridTest, UnchangedTimesComeBackInFloatPrecision)
{
    // None must return the input merely narrowed to float, so the comparison is exact; a value
    // with more digits than a float holds shows no other rounding is applied.
    const double time = 0.1234567890123;
    EXPECT_EQ(song.beats.SnapTime(SnappingValue::None, time, 0.0), static_cast<float>(time));
}

// The unit is in beats, not seconds: with beats of 0.5 s, a unit of 0.25 is a 0.125 s step, so
// 2.74 s lies (2.74 − 2) / 0.125 = 5.92 steps into bar 1, rounds to index 6 and snaps to 2.75.
TEST_F(BeatsDataModelSnapGridTest, SnapToGridReportsBarAndIndex)
{
    struct Case
    {
        double time;
        double unit;
        float snapped;
        int bar;
        int index;
    };
    const Case cases[] = {
        { 2.74, 0.25, 2.75f, 1, 6 }, { 3.9, 1.0, 4.0f, 1, 4 }, // the next bar line is index 4 of the bar before it
        { 4.7, 1.0, 4.5f, 2, 1 }, // after the last bar line: the previous bar's length
        { 5.0, 1.0, 5.0f, 2, 2 },    { -0.7, 1.0, 0.0f, 0, 0 }, // k = trunc(-1.4 + 0.5) = 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        // Outputs start at −1 so the checks prove SnapToGrid wrote both.
        int bar = -1;
        int index = -1;
        EXPECT_FLOAT_EQ(song.beats.SnapToGrid(c.time, c.unit, bar, index), c.snapped);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(index, c.index);
    }
}

// An eighth of a 2 s bar is 0.25 s: 1.75 is 0.25 from the bar line at 2 and snaps, while 1.625 is
// 0.375 away and stays with an argument of 0.1, yet snaps once the argument is 0.375.
TEST_F(BeatsDataModelSnapGridTest, BarIfCloseUsesAnEighthOfTheBar)
{
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::BarIfClose, 1.75, 0.1), 2.0f);
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::BarIfClose, 1.625, 0.1), 1.625f);
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::BarIfClose, 1.625, 0.375), 2.0f);
    // SnapToBarIfClose returns double, hence EXPECT_DOUBLE_EQ; 0.2 is within 0.25 of the bar line
    // at 0.
    EXPECT_DOUBLE_EQ(song.beats.SnapToBarIfClose(0.2, 0.1), 0.0);
    // After the last bar line the tolerance still comes from a bar of 2 s.
    EXPECT_DOUBLE_EQ(song.beats.SnapToBarIfClose(4.2, 0.0), 4.0);
}

// Current takes the stored setting, AlwaysBeat becomes Beat even with None stored, Auto becomes
// HalfNote whether stored or requested, and the other rows come back unchanged.
TEST_F(BeatsDataModelSnapGridTest, ResolveSnapping)
{
    struct Case
    {
        SnappingValue stored;
        SnappingValue requested;
        SnappingValue resolved;
    };
    const Case cases[] = {
        { SnappingValue::Auto, SnappingValue::Current, SnappingValue::HalfNote },
        { SnappingValue::Eighth, SnappingValue::Current, SnappingValue::Eighth },
        { SnappingValue::None, SnappingValue::AlwaysBeat, SnappingValue::Beat },
        { SnappingValue::Eighth, SnappingValue::Auto, SnappingValue::HalfNote },
        { SnappingValue::Eighth, SnappingValue::Bar, SnappingValue::Bar },
        { SnappingValue::Eighth, SnappingValue::SixtyFourthTriplet, SnappingValue::SixtyFourthTriplet },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.requested));
        // SetSnapping runs before each lookup because the stored value is what Current resolves
        // through.
        song.beats.SetSnapping(c.stored, nullptr);
        EXPECT_EQ(song.beats.ResolveSnapping(c.requested), c.resolved);
    }
}

// Straight subdivisions scale with the beat count (two eighths per beat: 8 in 4 beats, 6 in 3),
// half and quarter triplets stay at 3 and 6 per bar, smaller triplets give 3, 6, 12 and 24 per
// beat, and None, Bar, BarIfClose, Current and AlwaysBeat give one division.
TEST_F(BeatsDataModelSnapGridTest, GridDivisionsAndStepForEverySetting)
{
    struct Case
    {
        SnappingValue stored;
        int fourBeats; // divisions of a bar of 4 beats
        int threeBeats; // and of 3 beats
    };
    const Case cases[] = {
        { SnappingValue::None, 1, 1 },
        { SnappingValue::Auto, 4, 3 }, // the caller's mode stands in: Beat here
        { SnappingValue::Bar, 1, 1 },
        { SnappingValue::HalfNote, 2, 2 },
        { SnappingValue::Beat, 4, 3 },
        { SnappingValue::BarIfClose, 1, 1 },
        { SnappingValue::Current, 1, 1 },
        { SnappingValue::AlwaysBeat, 1, 1 },
        { SnappingValue::Eighth, 8, 6 },
        { SnappingValue::Sixteenth, 16, 12 },
        { SnappingValue::ThirtySecond, 32, 24 },
        { SnappingValue::SixtyFourth, 64, 48 },
        { SnappingValue::HundredTwentyEighth, 128, 96 },
        { SnappingValue::HalfTriplet, 3, 3 },
        { SnappingValue::QuarterTriplet, 6, 6 },
        { SnappingValue::EighthTriplet, 12, 9 },
        { SnappingValue::SixteenthTriplet, 24, 18 },
        { SnappingValue::ThirtySecondTriplet, 48, 36 },
        { SnappingValue::SixtyFourthTriplet, 96, 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.stored));
        song.beats.SetSnapping(c.stored, nullptr);
        EXPECT_EQ(song.beats.GetGridDivisionsPerBar(4, SnappingValue::Beat), c.fourBeats);
        EXPECT_EQ(song.beats.GetGridDivisionsPerBar(3, SnappingValue::Beat), c.threeBeats);
        // The step of a 4/4 bar of 2 s follows the divisions.
        EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Beat, 1.0), 2.0f / static_cast<float>(c.fourBeats));
    }
    // A beat count of 0 never yields a zero division to divide by.
    song.beats.SetSnapping(SnappingValue::Beat, nullptr);
    EXPECT_GE(song.beats.GetGridDivisionsPerBar(0, SnappingValue::Beat), 1);
}

// With 1/16 stored, Current gives 2/16 = 0.125 s; times before the first bar line or far past the
// last still get the step of a 2 s bar, and an explicit Eighth ignores the stored Auto, giving 2/8
// = 0.25 s.
TEST_F(BeatsDataModelSnapGridTest, GridStepAtClampsTheTime)
{
    song.beats.SetSnapping(SnappingValue::Sixteenth, nullptr);
    EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Current, 1.0), 0.125f);
    EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Current, -5.0), 0.125f);
    EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Current, 50.0), 0.125f);
    song.beats.SetSnapping(SnappingValue::Auto, nullptr);
    EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Eighth, 1.0), 0.25f);
}

TEST_F(BeatsDataModelSnapGridTest, SnapMarkersToGrid)
{
    // Bar snapping with an offset of 0.05 s. Only a marker that lands exactly
    // on the previous marker's new start moves on by the offset.
    struct Case
    {
        const char* name;
        std::vector<double> starts;
        std::vector<double> expected;
    };
    // In the third case 1.9 becomes 2.0, 2.1 also reaches 2.0, the previous new start, so it moves
    // on to 2.05, and 2.2 reaches 2.0, which differs from 2.05, so it stays; in the last case 0.1
    // snapped to 0.0 becomes the previous start, so 1.9 stays at 2.0.
    const Case cases[] = {
        { "a marker at 0 stays; two on one bar line part", { 0.0, 1.9, 2.1 }, { 0.0, 2.0, 2.05 } },
        { "a skipped marker leaves the previous start", { 1.9, 0.0, 2.1 }, { 2.0, 0.0, 2.05 } },
        { "a third on the same line is not the second's start", { 1.9, 2.1, 2.2 }, { 2.0, 2.05, 2.0 } },
        { "an earlier bar line after a later one", { 3.9, 1.9 }, { 4.0, 2.0 } },
        { "back to the first line, then on to the second", { 2.1, 0.1, 1.9 }, { 2.0, 0.0, 2.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::ValueTree markers(IDs::Markers);
        for (const double start : c.starts)
        {
            juce::ValueTree marker(IDs::Marker);
            marker.setProperty(IDs::startTime, start, nullptr);
            markers.appendChild(marker, nullptr);
        }
        const auto before = markers.toXmlString();
        // One transaction groups every move so the single undo below restores them all, and the
        // XML comparison proves each start comes back exactly.
        song.undoManager.beginNewTransaction("snap");
        song.beats.SnapMarkersToGrid(markers, SnappingValue::Bar, &song.undoManager, 0.05);
        ASSERT_EQ(markers.getNumChildren(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < markers.getNumChildren(); ++i)
            EXPECT_NEAR(static_cast<double>(markers.getChild(i)[IDs::startTime]), c.expected[static_cast<size_t>(i)],
                        1e-6)
                << i;
        ASSERT_TRUE(song.undoManager.undo());
        EXPECT_EQ(markers.toXmlString(), before);
    }
}

// A 3/4 bar of 1.5 s has beats of 0.5 s and a half note of one beat, so 0.6 snaps to 0.5, and with
// HalfNote stored the 3-beat bar splits into 2 divisions.
TEST(BeatsDataModelSnapTest, ThreeFourHalfNoteIsOneBeat)
{
    Song song(2.9);
    song.addMarker(0.0, 3, 4, 0);
    song.beats.SetBeatTimings(barsAt({ 0.0f, 1.5f, 3.0f }), true, nullptr, true);
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::HalfNote, 0.6, 0.0), 0.5f);
    song.beats.SetSnapping(SnappingValue::HalfNote, nullptr);
    EXPECT_EQ(song.beats.GetGridDivisionsPerBar(3, SnappingValue::Beat), 2);

    // 6/8: a half note is three beats.
    song.timeSigsTree.getChild(0).setProperty(IDs::markerText, "6/8", nullptr);
    // Editing the marker text on the tree is enough for the model to see 6/8: the 1.5 s bar has
    // beats of 0.25 s, a half note of 0.75 s, and 0.6 / 0.75 = 0.8 rounds to 1.
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::HalfNote, 0.6, 0.0), 0.75f);
}

TEST(BeatsDataModelSnapTest, OneBeatBarUnderAutoSnapStaysFinite)
{
    // A 1/4 bar: half of one beat would be a step of 0.
    Song song(2.0);
    song.addMarker(0.0, 1, 4, 0);
    song.beats.SetBeatTimings(barsAt({ 0.0f, 0.5f, 1.0f, 1.5f }), true, nullptr, true);
    ASSERT_EQ(song.beats.GetSnapping(), SnappingValue::Auto);
    // Each expectation rounds to the 0.5 s bar: 0.74 / 0.5 + 0.5 = 1.98 truncates to 1, giving
    // 0.5, and 2.4, past the last line, gives 5.3, so 5 and 2.5.
    for (const double time : { 0.1, 0.3, 0.74, 1.6, 2.4 })
    {
        SCOPED_TRACE(time);
        const float snapped = song.beats.SnapTime(SnappingValue::Current, time, 0.0);
        ASSERT_TRUE(std::isfinite(snapped));
        EXPECT_FLOAT_EQ(snapped, static_cast<float>(std::trunc(time / 0.5 + 0.5) * 0.5));
    }
    EXPECT_FLOAT_EQ(song.beats.GetGridStepAt(SnappingValue::Current, 0.3), 0.25f);
}

// With no bar lines the grid modes give 0, while Bar and BarIfClose return the time and the step
// falls back to 0.05 s.
TEST(BeatsDataModelSnapTest, WithoutBarLines)
{
    BeatsDataModel model;
    for (const auto mode : { SnappingValue::Beat, SnappingValue::Eighth, SnappingValue::HalfNote })
        EXPECT_EQ(model.SnapTime(mode, 3.3, 0.0), 0.0f);
    EXPECT_FLOAT_EQ(model.SnapTime(SnappingValue::Bar, 3.3, 0.0), 3.3f);
    EXPECT_FLOAT_EQ(model.SnapTime(SnappingValue::BarIfClose, 3.3, 1.0), 3.3f);
    EXPECT_FLOAT_EQ(model.GetGridStepAt(SnappingValue::Beat, 3.3), 0.05f);

    // A single bar line has no grid to snap to and no bar length.
    model.SetBeatTimings(barsAt({ 1.0f }), true, nullptr, false);
    // With one bar line the grid modes return the time, Bar snaps to the lone line at 1.0, and the
    // step keeps the 0.05 s fallback.
    EXPECT_FLOAT_EQ(model.SnapTime(SnappingValue::Beat, 3.3, 0.0), 3.3f);
    EXPECT_FLOAT_EQ(model.SnapTime(SnappingValue::Bar, 3.3, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(model.GetGridStepAt(SnappingValue::Beat, 3.3), 0.05f);
}

// SetSnapping with an undo manager stores the enum's integer in the Snapping property (15 for
// EighthTriplet) and undoes back to Auto, while SetGridShown writes ShowGrid without an undoable
// action.
TEST(BeatsDataModelSnapTest, SettingsLiveInTheSongAndUndo)
{
    Song song(9.0);
    song.undoManager.beginNewTransaction("snap setting");
    song.beats.SetSnapping(SnappingValue::EighthTriplet, &song.undoManager);
    EXPECT_EQ(static_cast<int>(song.beatsTree[IDs::Snapping]), 15);
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(song.beats.GetSnapping(), SnappingValue::Auto);

    song.beats.SetGridShown(false);
    EXPECT_FALSE(static_cast<bool>(song.beatsTree[IDs::ShowGrid]));
    EXPECT_FALSE(song.undoManager.canUndo()) << "showing the grid is not an edit";

    // A number outside the enumeration read from a file leaves times alone.
    song.beatsTree.setProperty(IDs::Snapping, 99, nullptr);
    // With 99 stored, Current resolves to no known mode: SnapTime returns 1.23 unchanged and the
    // divisions fall to 1.
    EXPECT_FLOAT_EQ(song.beats.SnapTime(SnappingValue::Current, 1.23, 0.0), 1.23f);
    EXPECT_EQ(song.beats.GetGridDivisionsPerBar(4, SnappingValue::Beat), 1);
}

// Current's label is empty, which is why the traces above add the numeric value.
TEST(BeatsDataModelSnapTest, LabelsOfTheSnapList)
{
    EXPECT_STREQ(SnappingInterface::GetLabel(SnappingValue::HalfNote), "Half note");
    EXPECT_STREQ(SnappingInterface::GetLabel(SnappingValue::BarIfClose), "Bar if close");
    EXPECT_STREQ(SnappingInterface::GetLabel(SnappingValue::SixtyFourthTriplet), "1/64 Triplet");
    EXPECT_STREQ(SnappingInterface::GetLabel(SnappingValue::Current), "");
}

} // namespace
