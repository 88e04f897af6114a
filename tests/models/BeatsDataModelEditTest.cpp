/*
 * Runs every kind of bar-line edit of the beats model on one fixed song and checks each result,
 * its undo and its redo. Each entry of editCases pairs a named edit with the bar-line times
 * expected after it. Each case builds a fresh EditedSong and snapshots the bar list and both
 * trees. It runs the edit inside a named transaction, then undoes and redoes through the song's
 * undo manager and compares against the snapshots. Other tests cover refused edits, which must
 * leave the grid and the transaction empty, the regrid tempo limits, region replacement, the
 * whole-song BPM prompt, the CanMoveBar limits, insertion order and undo action size.
 */
#include "models/BeatsDataModel.h"

#include "BeatGridTestSupport.h"
#include "models/HalveOrDoubleBpmAction.h"
#include "models/RepositionSelectedBeatsAction.h"

#include <gtest/gtest.h>

#include <functional>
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

// 19 s of audio, bar lines every 2 s from 0 to 20, 4/4 from 0 and 3/4 from 10 s
// (bar 5), both markers on their bar lines.
struct EditedSong : Song
{
    // The list set here ends at 18 s, yet untouched expects eleven lines through 20 s, so on 19 s
    // of audio the model ends up with one bar line past the audio end.
    EditedSong()
        : Song(19.0)
    {
        beats.SetBeatTimings(evenBars(0, 18, 2), true, nullptr, true);
        addMarker(0.0, 4, 4, 0);
        addMarker(10.0, 3, 4, 5);
    }
};

const std::vector<double> untouched { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 };

// edit returns whether the model accepted the change; expected holds every bar-line time right
// after it.
struct EditCase
{
    const char* name;
    std::function<bool(Song&)> edit;
    std::vector<double> expected;
};

// The selection is passed by reference and may be rewritten by the model (see
// RepositionReportsTheRefittedSelection), so each call gets a fresh local.
bool reposition(Song& song, int first, int last, float time)
{
    BarSelection selection { first, last };
    return song.beats.RepositionSelectedBeats(selection, &song.undoManager, true, time);
}

// The bar track follows a direct insert or removal with a replace through the
// song's undo manager.
bool thenReplace(Song& song, bool changed)
{
    const auto& current = song.beats.GetBeatTimings();
    // Replacing with a copy of the current list through the undo manager makes the direct insert
    // or removal undoable. The direct edit's own result is passed through unchanged.
    song.beats.ReplaceBeatTimings(makeBeatTimings(current->begin(), current->end()), false, &song.undoManager, true);
    return changed;
}

const EditCase editCases[] = {
    { "move one bar line",
      [](Song& s) { return reposition(s, 3, 3, 6.5f); },
      { 0, 2, 4, 6.5, 8, 10, 12, 14, 16, 18, 20 } },
    { "move stops 0.1 s after the previous bar line",
      [](Song& s) { return reposition(s, 3, 3, 4.05f); },
      { 0, 2, 4, 4.1, 8, 10, 12, 14, 16, 18, 20 } },
    { "move stops 0.1 s before the next bar line",
      [](Song& s) { return reposition(s, 3, 3, 7.95f); },
      { 0, 2, 4, 7.9, 8, 10, 12, 14, 16, 18, 20 } },
    { "move the first bar line no earlier than minus its bar",
      [](Song& s) { return reposition(s, 0, 0, -5.0f); },
      { -2, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 } },
    { "move a block of bar lines",
      [](Song& s) { return reposition(s, 2, 4, 5.0f); },
      { 0, 2, 5, 7, 9, 10, 12, 14, 16, 18, 20 } },
    { "a block stops short of the next bar line",
      [](Song& s) { return reposition(s, 2, 4, 7.0f); },
      { 0, 2, 5.9, 7.9, 9.9, 10, 12, 14, 16, 18, 20 } },
    { "move the last bar line and refit",
      [](Song& s) { return reposition(s, 10, 10, 18.5f); },
      { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 18.5, 19, 19.5 } },
    { "insert a bar line",
      [](Song& s) { return thenReplace(s, s.beats.InsertBarAt(true, 5.0f)); },
      { 0, 2, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20 } },
    { "remove a bar line",
      [](Song& s) { return thenReplace(s, s.beats.RemoveBeatAt(3)); },
      { 0, 2, 4, 8, 10, 12, 14, 16, 18, 20 } },
    { "re-grid 4..12 s at 96 BPM",
      [](Song& s) { return s.beats.RegridRangeAtBpm(&s.undoManager, true, 4.0, 12.0, 96.0f); },
      { 0, 2, 4, 6.5, 9, 11.5, 12, 14, 16, 18, 20 } },
    // The 3/4 marker moves to 11.2 s, whose nearest old bar line is bar 6: undo
    // must not re-anchor it there before the marker's own edits are undone.
    { "replace the bar lines between 8 and 11.3 s",
      [](Song& s) {
          // The new lines at 8 and 11.2 s replace the old ones from 8 up to 11.3 s (8 and 10); the
          // line at 12 stays.
          return s.beats.ReplaceBarsBetween({ 8.0f, 11.2f }, &s.undoManager, true, 8.0, 11.3);
      },
      { 0, 2, 4, 6, 8, 11.2, 12, 14, 16, 18, 20 } },
    { "three bars between 4 and 12 s",
      [](Song& s) { return s.beats.SetBarsInRange(3, &s.undoManager, true, 4.0, 12.0); },
      { 0, 2, 4, 6.6667, 9.3333, 12, 14, 16, 18, 20 } },
    { "shift later by a beat (2/3 s in 3/4)",
      [](Song& s) { return s.beats.ShiftBeats(1, &s.undoManager); },
      { 0.5, 2.5, 4.5, 6.5, 8.5, 10.6667, 12.6667, 14.6667, 16.6667, 18.6667, 20.6667 } },
    { "shift earlier by a beat",
      [](Song& s) { return s.beats.ShiftBeats(-1, &s.undoManager); },
      { -0.5, 1.5, 3.5, 5.5, 7.5, 9.5, 11.3333, 13.3333, 15.3333, 17.3333, 19.3333 } },
    // Undo used to re-derive the grid by doubling, which cannot bring back the
    // bar lines that halving dropped.
    { "halve the tempo", [](Song& s) { return s.beats.HalveBpm(&s.undoManager); }, { -2, 2, 6, 10, 14, 18, 22 } },
    { "double the tempo",
      [](Song& s) { return s.beats.DoubleBpm(&s.undoManager); },
      { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 } },
    { "change the BPM of the whole song",
      [](Song& s) { return s.beats.ChangeBpm(&s.undoManager, 0, 10, true, 90.0f); },
      { 0, 2.6667, 5.3333, 8, 10.6667, 13.3333, 16, 18.6667, 21.3333 } },
};

TEST(BeatsDataModelEditTest, EachEditAndItsUndo)
{
    for (const auto& c : editCases)
    {
        SCOPED_TRACE(c.name);
        EditedSong song;
        expectTimes(song.bars(), untouched);
        // The bar list is copied by value and both trees are kept as XML, so undo is checked on
        // the model and on the stored trees alike.
        const auto barsBefore = *song.beats.GetBeatTimings();
        const auto timeSigsBefore = xmlOf(song.timeSigsTree);
        const auto beatsBefore = xmlOf(song.beatsTree);

        // Every action performed up to the next transaction joins this one, so a single undo
        // reverts the whole edit, including the replace that thenReplace adds.
        song.undoManager.beginNewTransaction(c.name);
        ASSERT_TRUE(c.edit(song));
        expectTimes(song.bars(), c.expected);
        const auto barsAfter = *song.beats.GetBeatTimings();
        const auto timeSigsAfter = xmlOf(song.timeSigsTree);

        ASSERT_TRUE(song.undoManager.undo());
        EXPECT_EQ(*song.beats.GetBeatTimings(), barsBefore);
        EXPECT_EQ(xmlOf(song.timeSigsTree), timeSigsBefore);
        EXPECT_EQ(xmlOf(song.beatsTree), beatsBefore);
        EXPECT_EQ(song.timeSignatures.GetTimeSignatureAtTime(10.0).numerator, 3)
            << "the model reads the restored markers";

        // Redo must bring back both the edited bar list and any time signature markers the edit
        // moved.
        ASSERT_TRUE(song.undoManager.redo());
        EXPECT_EQ(*song.beats.GetBeatTimings(), barsAfter);
        EXPECT_EQ(xmlOf(song.timeSigsTree), timeSigsAfter);
    }
}

// The transactions are opened without a name, so the descriptions checked below must come from the
// edits themselves.
TEST(BeatsDataModelEditTest, TransactionsAreNamedByTheEdit)
{
    EditedSong song;
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(reposition(song, 3, 3, 6.5f));
    EXPECT_EQ(song.undoManager.getUndoDescription(), "Change bar timings");
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(song.beats.HalveBpm(&song.undoManager));
    EXPECT_EQ(song.undoManager.getUndoDescription(), "Halve Bpm");
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(song.beats.DoubleBpm(&song.undoManager));
    EXPECT_EQ(song.undoManager.getUndoDescription(), "Double Bpm");
}

TEST(BeatsDataModelEditTest, MovedMarkersFollowTheGrid)
{
    EditedSong song;
    song.undoManager.beginNewTransaction();
    ASSERT_TRUE(song.beats.ShiftBeats(1, &song.undoManager));
    // By bar number: the 3/4 marker stays on bar 5, which moved to 10 2/3 s.
    const auto marker = song.timeSigsTree.getChild(1);
    EXPECT_NEAR(static_cast<double>(marker[IDs::startTime]), 10.6667, 1e-4);
    // prevTime is updated together with startTime, so both read 10 2/3 s after the shift.
    EXPECT_EQ(static_cast<double>(marker[IDs::prevTime]), static_cast<double>(marker[IDs::startTime]));
    EXPECT_EQ(static_cast<int>(marker[IDs::barNumber]), 5);
}

// Moving the last line to 18.5 s adds lines at 19 and 19.5, so the selection {10, 10} grows to
// {10, 12}. With no undo manager the edit is applied directly and gives the same grid.
TEST(BeatsDataModelEditTest, RepositionReportsTheRefittedSelection)
{
    EditedSong song;
    BarSelection selection { 10, 10 };
    ASSERT_TRUE(song.beats.RepositionSelectedBeats(selection, &song.undoManager, true, 18.5f));
    EXPECT_EQ(selection.first, 10);
    EXPECT_EQ(selection.last, 12);

    EditedSong direct;
    selection = { 10, 10 };
    ASSERT_TRUE(direct.beats.RepositionSelectedBeats(selection, nullptr, true, 18.5f));
    EXPECT_EQ(selection.last, 12);
    EXPECT_EQ(*direct.beats.GetBeatTimings(), *song.beats.GetBeatTimings());
}

TEST(BeatsDataModelEditTest, RefusedEditsChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<bool(Song&)> edit;
    };
    // Line indices run from 0 to 10, so removing 11 is past the end. A time of 6.000001 counts as
    // on the line at 6.
    const Case cases[] = {
        { "no selection", [](Song& s) { return reposition(s, -1, 3, 5.0f); } },
        { "negative bar count", [](Song& s) { return s.beats.SetBarsInRange(-2, &s.undoManager, true, 4.0, 12.0); } },
        { "zero bar count", [](Song& s) { return s.beats.SetBarsInRange(0, &s.undoManager, true, 4.0, 12.0); } },
        { "empty region", [](Song& s) { return s.beats.SetBarsInRange(3, &s.undoManager, true, 4.0, 4.0); } },
        { "region start after its end",
          [](Song& s) { return s.beats.RegridRangeAtBpm(&s.undoManager, true, 12.0, 4.0, 120.0f); } },
        { "replace a region start after its end",
          [](Song& s) { return s.beats.ReplaceBarsBetween({ 5.0f }, &s.undoManager, true, 12.0, 4.0); } },
        { "first kept bar line is the first replaced one",
          [](Song& s) { return s.beats.ReplaceBarsBetween({ 4.0f }, &s.undoManager, true, 19.5, 19.9); } },
        { "halving below 40 BPM",
          [](Song& s)
          {
              // A stored tempo of 39 BPM is enough for halving to be refused; 201 BPM does the
              // same for doubling below.
              s.beatsTree.setProperty(IDs::Bpm, 39.0, nullptr);
              return s.beats.HalveBpm(&s.undoManager);
          } },
        { "doubling above 200 BPM",
          [](Song& s)
          {
              s.beatsTree.setProperty(IDs::Bpm, 201.0, nullptr);
              return s.beats.DoubleBpm(&s.undoManager);
          } },
        { "a tempo that is no number",
          [](Song& s) { return s.beats.ChangeBpm(&s.undoManager, 0, 10, false, std::nanf("")); } },
        { "removing past the end", [](Song& s) { return s.beats.RemoveBeatAt(11); } },
        { "inserting on a bar line", [](Song& s) { return s.beats.InsertBarAt(true, 6.000001f); } },
        { "shifting by nothing", [](Song& s) { return s.beats.ShiftBeats(0, &s.undoManager); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditedSong song;
        song.undoManager.beginNewTransaction(c.name);
        EXPECT_FALSE(c.edit(song));
        expectTimes(song.bars(), untouched);
        // A refused edit must add no action, so nothing enters the undo history.
        EXPECT_EQ(song.undoManager.getNumActionsInCurrentTransaction(), 0);
    }

    // With a single bar line, halving, doubling and shifting are all refused.
    Song fewBars(9.0);
    fewBars.beats.SetBeatTimings(barsAt({ 0.0f }), true, nullptr, true);
    EXPECT_FALSE(fewBars.beats.HalveBpm(&fewBars.undoManager));
    EXPECT_FALSE(fewBars.beats.DoubleBpm(&fewBars.undoManager));
    EXPECT_FALSE(fewBars.beats.ShiftBeats(1, &fewBars.undoManager));
}

TEST(BeatsDataModelEditTest, RegridCollectsBarStarts)
{
    struct Case
    {
        float bpm;
        double end;
        std::vector<double> expected; // bar lines from 10 s on
    };
    // With no markers, bars here are 240/BPM seconds: 130 BPM gives 1.8462 s. 300 BPM is treated
    // as 250, giving 0.96 s, and 10 BPM as 30, giving 8 s. Bar lines after the region end stay, so
    // 20 follows 19.2308. When the region ends at the audio end, 30 and 32 are gone and 31.6
    // closes the list.
    const Case cases[] = {
        { 120.0f, 20.0, { 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32 } },
        { 130.0f, 20.0, { 10, 11.8462, 13.6923, 15.5385, 17.3846, 19.2308, 20, 22, 24, 26, 28, 30, 32 } },
        { 300.0f, 14.0, { 10, 10.96, 11.92, 12.88, 13.84, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32 } }, // as 250
        { 10.0f, 20.0, { 10, 18, 20, 22, 24, 26, 28, 30, 32 } }, // as 30
        // Ending on the audio end: the first bar line after it ends the list, in order.
        { 100.0f, 30.0, { 10, 12.4, 14.8, 17.2, 19.6, 22, 24.4, 26.8, 29.2, 31.6 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        Song song(30.0);
        song.beats.SetBeatTimings(evenBars(0, 30, 2), true, nullptr, true);
        ASSERT_TRUE(song.beats.RegridRangeAtBpm(nullptr, true, 10.0, c.end, c.bpm));
        // Bar lines before the 10 s region start are left as they were.
        std::vector<double> expected { 0, 2, 4, 6, 8 };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expectTimes(song.bars(), expected);
    }
}

TEST(BeatsDataModelEditTest, ReplaceBarsBetweenKeepsABarLineCloseToTheStart)
{
    struct Case
    {
        double start;
        std::vector<double> expected;
    };
    const Case cases[] = {
        // 0.25 s after the bar line at 4: replacing starts from the next one.
        { 4.25, { 0, 2, 4, 4.25, 7, 10, 12, 14, 16, 18, 20 } },
        // 0.15 s after it: from that bar line.
        { 4.15, { 0, 2, 4.15, 7, 10, 12, 14, 16, 18, 20 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        EditedSong song;
        // The two given lines replace every line from the chosen one up to 8 s, so 6 and 8 go and
        // 10 stays.
        ASSERT_TRUE(song.beats.ReplaceBarsBetween({ static_cast<float>(c.start), 7.0f }, nullptr, true, c.start, 8.0));
        expectTimes(song.bars(), c.expected);
    }
}

TEST(BeatsDataModelEditTest, ChangeBpmAsksOnlyForTheWholeSong)
{
    struct Case
    {
        const char* name;
        int first;
        int last;
        bool askFirst;
        bool answer;
        bool asked;
        bool changed;
    };
    const Case cases[] = {
        { "whole song, yes", 0, 10, true, true, true, true },
        { "whole song, cancel", 0, 10, true, false, true, false },
        { "whole song without asking", 0, 10, false, false, false, true },
        { "part of the song", 2, 6, true, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditedSong song;
        int asked = 0;
        song.beats.SetConfirmationPrompt(
            [&](const juce::String& title, const juce::String& message)
            {
                ++asked;
                EXPECT_EQ(title, "Change BPM");
                EXPECT_EQ(message,
                          "Changing the BPM will change the position of all bar lines to be equally "
                          "spaced.\n\nAre you sure this is what you want to do?");
                return c.answer;
            });
        song.undoManager.beginNewTransaction();
        EXPECT_EQ(song.beats.ChangeBpm(&song.undoManager, c.first, c.last, c.askFirst, 90.0f), c.changed);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(timesOf(song.bars()) != timesOf(*evenBars(0, 20, 2)), c.changed);
    }

    // Over bars 2..6 the bar lines from 4 s to 12 s are re-gridded at 90 BPM.
    EditedSong song;
    // At 90 BPM the bars are 8/3 s long, so three bars fit from 4 to 12 s and the line at 12
    // stays.
    ASSERT_TRUE(song.beats.ChangeBpm(nullptr, 2, 6, false, 90.0f));
    expectTimes(song.bars(), { 0, 2, 4, 6.6667, 9.3333, 12, 14, 16, 18, 20 });
}

TEST(BeatsDataModelEditTest, CanMoveBar)
{
    EditedSong song;
    struct Case
    {
        int index;
        float time;
        bool canMove;
    };
    const Case cases[] = {
        { 0, 0.5f, true },   { 0, -1.9f, true }, { 0, -2.0f, false }, // no earlier than minus the first bar
        { 0, 19.5f, false }, // not past the audio
        { 3, 5.0f, true },   { 3, 4.0f, false }, { 3, 8.5f, false },  { 11, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.index) + " to " + std::to_string(c.time));
        EXPECT_EQ(song.beats.CanMoveBar(c.index, c.time), c.canMove);
    }
    Song twoBars(9.0);
    twoBars.beats.ReplaceBeatTimings(barsAt({ 0.0f, 2.0f }), true, nullptr, false);
    EXPECT_TRUE(twoBars.beats.CanMoveBar(0, -50.0f)) << "with two bar lines only the audio end limits";
}

TEST(BeatsDataModelEditTest, InsertBarKeepsTimeOrder)
{
    struct Case
    {
        float time;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { 5.0f, { 0, 2, 4, 5, 6, 8 } },
        { -1.0f, { -1, 0, 2, 4, 6, 8 } }, // before the first bar line
        { 9.0f, { 0, 2, 4, 6, 8, 9 } }, // after the last
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        Song song(7.0);
        // Four lines up to 6 s on 7 s of audio leave a fifth line at 8 s, which every expected
        // list ends with.
        song.beats.SetBeatTimings(barsAt({ 0.0f, 2.0f, 4.0f, 6.0f }), true, nullptr, true);
        int heard = 0;
        struct Counter : BeatsDataModel::Listener
        {
            int& count;
            explicit Counter(int& c)
                : count(c)
            {
            }
            void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool refreshOnly) override
            {
                EXPECT_FALSE(refreshOnly);
                ++count;
            }
        } counter(heard);
        song.beats.addListener(&counter);
        const auto treeBefore = xmlOf(song.beatsTree);
        ASSERT_TRUE(song.beats.InsertBarAt(true, c.time));
        expectTimes(song.bars(), c.expected);
        // The insert sends one full change notice, not a refresh-only one.
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(xmlOf(song.beatsTree), treeBefore) << "the tree is written by the replace that follows";
        song.beats.removeListener(&counter);
    }
}

TEST(BeatsDataModelEditTest, ActionSizes)
{
    BeatsDataModel beats;
    auto saved = evenBars(0, 198, 2);
    ASSERT_EQ(saved->size(), 100u);
    // The action holds a 100-entry saved list; the size it reports is what the undo manager counts
    // against its history limit.
    RepositionSelectedBeatsAction action(beats, nullptr, saved, {}, { 1, 1 }, 3.0f);
    EXPECT_EQ(action.getSizeInUnits(), 2450);
}

} // namespace
