/*
 * Tests for the time-signature model: how marker texts are read and normalised, how a time is
 * mapped to the marker in effect, and how writes, direct tree edits, undo and bar alignment reach
 * its lookups. Most tests build a TimeSignatures tree of Marker children by hand and bind it with
 * SetTree, or use the beatgrid Song helper, whose timeSignatures model is already bound to its
 * timeSigsTree and undoManager. Expectations about clamping, tolerance and ordering are stated
 * only through the tables of cases.
 */
#include "models/TimeSignatureDataModel.h"

#include "BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using beatgrid::evenBars;
using beatgrid::Song;

// Builds a bare Marker node with text, start time and bar number. No undo manager is given, so
// building it records nothing. The bar number defaults to 0 when the caller does not care.
juce::ValueTree markerWithText(const char* text, double startTime, int barNumber = 0)
{
    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::markerText, text, nullptr);
    marker.setProperty(IDs::startTime, startTime, nullptr);
    marker.setProperty(IDs::barNumber, barNumber, nullptr);
    return marker;
}

// Counts timeSignaturesChanged calls and keeps the last undo manager passed. Tests use it to check
// that a single bind or write announces once and passes the caller's undo manager through.
struct RecordingListener : TimeSignatureDataModel::Listener
{
    int calls = 0;
    juce::UndoManager* lastUndoManager = nullptr;
    void timeSignaturesChanged(juce::ValueTree&, juce::UndoManager* undoManager) override
    {
        ++calls;
        lastUndoManager = undoManager;
    }
};

// Markers sit at 0, 10 and 20 s. The cases pin the lookup rules. Times a few microseconds either
// side of 10 s both give index 1, while 9.9 s gives index 0. A time before the first marker gives
// 0, and a time past the last marker gives the last index, 2.
TEST(TimeSignatureDataModelTest, MarkerIndexAtTime)
{
    TimeSignatureDataModel model;
    juce::ValueTree tree(IDs::TimeSigs);
    for (const double start : { 0.0, 10.0, 20.0 })
        tree.appendChild(markerWithText("4/4", start), nullptr);
    model.SetTree(tree, nullptr);
    struct Case
    {
        double time;
        int index;
    };
    const Case cases[] = {
        { 10.000005, 1 }, { 9.999995, 1 }, { 9.9, 0 }, { -1.0, 0 }, { 25.0, 2 }, { 0.0, 0 }, { 20.0, 2 }, { 15.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(model.GetMarkerIndexAtTime(c.time), c.index);
    }
}

// With no markers the model still answers. Index 0 is returned only at time 0 and -1 elsewhere.
// The record is a default 4/4 with bar number 1, and the next change falls at the 42 s passed to
// Song.
TEST(TimeSignatureDataModelTest, WithoutMarkers)
{
    Song song(42.0);
    auto& model = song.timeSignatures;
    EXPECT_EQ(model.GetMarkerIndexAtTime(0.0), 0);
    EXPECT_EQ(model.GetMarkerIndexAtTime(5.0), -1);
    EXPECT_EQ(model.GetTimeSignatureAtTime(5.0), (TimeSignature { 0.0, 4, 4, 1, false }));
    EXPECT_EQ(model.GetBeatsPerBarAtTime(5.0), 4);
    EXPECT_EQ(model.GetNextChangeTime(5.0), 42.0);
    EXPECT_TRUE(model.GetTimeSignatures().empty());
}

// The table pins the text rules. A numerator of 0 or less becomes 1, and one that is missing or
// unreadable becomes 4. A numerator above 16 is capped at 16, even when the digits overflow an
// int. A denominator of 0, missing, unreadable or not a power of two (such as 5) becomes 4. A lone
// number such as "5" means 5/4, and spaces around the parts are ignored.
TEST(TimeSignatureDataModelTest, ReadingMarkerTexts)
{
    struct Case
    {
        const char* text;
        int numerator;
        int denominator;
    };
    const Case cases[] = {
        { "7/8", 7, 8 },
        { "5", 5, 4 },
        { "12/8", 12, 8 },
        // From hand-edited song files: never a 0 to divide by.
        { "0/4", 1, 4 },
        { "3/0", 3, 4 },
        { "0/0", 1, 4 },
        { "", 4, 4 },
        { "3/", 3, 4 },
        { "/8", 4, 8 },
        { "abc/x", 4, 4 },
        { "-3/8", 1, 8 },
        { "20/4", 16, 4 },
        { "99999999999/4", 16, 4 },
        { "6/5", 6, 4 },
        { " 3 / 8 ", 3, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Start time, bar number and the addedBar flag are read straight from their properties,
        // whatever the text holds.
        auto marker = markerWithText(c.text, 1.5, 3);
        marker.setProperty(IDs::addedBar, true, nullptr);
        const auto record = TimeSignatureDataModel::ReadTimeSignature(marker);
        EXPECT_EQ(record.numerator, c.numerator);
        EXPECT_EQ(record.denominator, c.denominator);
        EXPECT_EQ(record.startTime, 1.5);
        EXPECT_EQ(record.barNumber, 3);
        EXPECT_TRUE(record.addedBar);
    }
    // A marker with no barNumber or addedBar property reads as bar 0, not added.
    juce::ValueTree bare(IDs::Marker);
    const auto record = TimeSignatureDataModel::ReadTimeSignature(bare);
    EXPECT_EQ(record.barNumber, 0);
    EXPECT_FALSE(record.addedBar);
}

// Binding rewrites each out-of-range text in place to its normalised form, for example "17/16"
// becomes "16/16" and "3" becomes "3/4". The listener is told once for the whole bind and receives
// the undo manager given to SetTree. The rewrites themselves leave nothing to undo.
TEST(TimeSignatureDataModelTest, BindingNormalisesMarkerTexts)
{
    struct Case
    {
        const char* text;
        const char* stored;
    };
    const Case cases[] = {
        { "1/3", "1/4" }, { "17/16", "16/16" }, { "12/8", "12/8" }, { "0/4", "1/4" },
        { "6/5", "6/4" }, { "3", "3/4" },       { "x/y", "4/4" },
    };
    juce::ValueTree tree(IDs::TimeSigs);
    for (const auto& c : cases)
        tree.appendChild(markerWithText(c.text, 0.0), nullptr);

    TimeSignatureDataModel model;
    RecordingListener listener;
    model.addListener(&listener);
    juce::UndoManager undoManager;
    model.SetTree(tree, &undoManager);
    // Children keep the order they were appended in, so child i matches cases[i].
    for (int i = 0; i < tree.getNumChildren(); ++i)
        EXPECT_EQ(tree.getChild(i)[IDs::markerText].toString(), cases[i].stored) << cases[i].text;
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastUndoManager, &undoManager);
    EXPECT_FALSE(undoManager.canUndo()) << "bringing texts into range is not an edit";
    model.removeListener(&listener);
}

// The second marker is 5 microseconds after the first, inside the lookup tolerance. Its record is
// expected to equal the first one's (3/4 at 4 s), and the next change after 5 s skips it and lands
// on the 8 s marker.
TEST(TimeSignatureDataModelTest, CloseMarkersShareTheFirstOnesValues)
{
    TimeSignatureDataModel model;
    juce::ValueTree tree(IDs::TimeSigs);
    tree.appendChild(markerWithText("3/4", 4.0, 2), nullptr);
    tree.appendChild(markerWithText("5/8", 4.000005, 2), nullptr);
    tree.appendChild(markerWithText("7/8", 8.0, 4), nullptr);
    model.SetTree(tree, nullptr);
    const auto records = model.GetTimeSignatures();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(records[1].numerator, 3);
    EXPECT_EQ(records[2].numerator, 7);
    EXPECT_EQ(model.GetNextChangeTime(5.0), 8.0);
}

// Markers added through Song are visible to the lookups at once. SetTimeSignature replaces the
// record of the marker in effect at the given time. Its flag decides whether listeners hear of it:
// false stays silent, while true gives one call carrying a null undo manager.
TEST(TimeSignatureDataModelTest, WritesAndDirectTreeEditsReachTheLookups)
{
    Song song(30.0);
    auto& model = song.timeSignatures;
    song.addMarker(0.0, 4, 4, 0);
    song.addMarker(10.0, 3, 4, 5);
    EXPECT_EQ(model.GetBeatsPerBarAtTime(12.0), 3);

    RecordingListener listener;
    model.addListener(&listener);
    model.SetTimeSignature({ 10.0, 6, 8, 5, false }, false);
    EXPECT_EQ(model.GetTimeSignatureAtTime(12.0), (TimeSignature { 10.0, 6, 8, 5, false }));
    EXPECT_EQ(listener.calls, 0);
    model.SetTimeSignature({ 10.0, 2, 4, 5, true }, true);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastUndoManager, nullptr);

    // Undo of a marker edit made straight on the tree is seen at once.
    song.undoManager.beginNewTransaction();
    // Child 1 is the 10 s marker. Editing its text straight on the tree, through the song's undo
    // manager, must update the lookups without any call on the model.
    song.timeSigsTree.getChild(1).setProperty(IDs::markerText, "9/8", &song.undoManager);
    EXPECT_EQ(model.GetBeatsPerBarAtTime(12.0), 9);
    song.undoManager.undo();
    EXPECT_EQ(model.GetBeatsPerBarAtTime(12.0), 2);
    // With the 10 s marker gone, 12 s falls under the 0 s 4/4 marker.
    song.timeSigsTree.removeChild(1, nullptr);
    EXPECT_EQ(model.GetBeatsPerBarAtTime(12.0), 4);

    // A write at a time with no marker in effect inserts nothing.
    TimeSignatureDataModel empty;
    empty.SetTimeSignature({ 3.0, 3, 4, 1, false }, true);
    EXPECT_EQ(empty.GetNumMarkers(), 0);
    model.removeListener(&listener);
}

TEST(TimeSignatureDataModelTest, CreateMarkerTree)
{
    // The XML pins the property order (markerText, startTime, barNumber, addedBar), and shows the
    // addedBar flag stored as 1.
    const auto marker = TimeSignatureDataModel::CreateMarkerTree({ 2.5, 12, 8, 3, true });
    const auto format = juce::XmlElement::TextFormat().withoutHeader().singleLine();
    EXPECT_EQ(marker.createXml()->toString(format).trim(),
              juce::String(R"(<Marker markerText="12/8" startTime="2.5" barNumber="3" addedBar="1"/>)"));
    EXPECT_EQ(timeSignatureToText(12, 8), "12/8");
}

// Bar lines run every 2 s, so bar n sits at 2n s. Aligning by bar number moves the bar-0 marker
// from 0.7 s to 0 s and the bar-3 marker from 5 s to 6 s. The bar-10 marker is dropped because the
// last bar line is bar 9. The whole alignment is one transaction, so a single undo brings back all
// three markers and removes the prevTime that alignment wrote.
TEST(TimeSignatureDataModelTest, AlignMarkersByBarNumber)
{
    Song song(30.0);
    song.beats.ReplaceBeatTimings(evenBars(0, 18, 2), true, nullptr, false); // 10 bar lines
    auto& tree = song.timeSigsTree;
    tree.appendChild(markerWithText("4/4", 0.7, 0), nullptr);
    tree.appendChild(markerWithText("3/4", 5.0, 3), nullptr);
    tree.appendChild(markerWithText("5/4", 19.0, 10), nullptr);

    song.undoManager.beginNewTransaction();
    song.timeSignatures.AlignMarkersToBars(true, &song.undoManager);
    ASSERT_EQ(tree.getNumChildren(), 2) << "bar 10 does not exist";
    EXPECT_EQ(static_cast<double>(tree.getChild(0)[IDs::startTime]), 0.0);
    EXPECT_EQ(static_cast<double>(tree.getChild(1)[IDs::startTime]), 6.0);
    EXPECT_EQ(static_cast<double>(tree.getChild(1)[IDs::prevTime]), 6.0);
    EXPECT_EQ(static_cast<int>(tree.getChild(1)[IDs::barNumber]), 3);
    ASSERT_TRUE(song.undoManager.undo());
    EXPECT_EQ(tree.getNumChildren(), 3);
    EXPECT_FALSE(tree.getChild(1).hasProperty(IDs::prevTime));
}

// Bar lines are at 0, 2, …, 16 s in a 15 s song. Aligning by time snaps each marker to its nearest
// bar line and rewrites its bar number from it. A marker exactly midway (7 s, between 6 and 8)
// takes the later line. A marker at the song end is removed.
TEST(TimeSignatureDataModelTest, AlignMarkersByTime)
{
    Song song(15.0);
    song.beats.ReplaceBeatTimings(evenBars(0, 16, 2), true, nullptr, false);
    auto& tree = song.timeSigsTree;
    tree.appendChild(markerWithText("4/4", 0.0), nullptr); // first marker: first bar line
    tree.appendChild(markerWithText("3/4", 4.9, 7), nullptr); // nearest bar line 4 (bar 2)
    tree.appendChild(markerWithText("3/4", 7.0, 7), nullptr); // tie: the later bar line
    tree.appendChild(markerWithText("5/4", 15.0, 8), nullptr); // at the song's end: removed
    // Passing a null undo manager means the alignment is not recorded anywhere.
    song.timeSignatures.AlignMarkersToBars(false, nullptr);
    ASSERT_EQ(tree.getNumChildren(), 3);
    EXPECT_EQ(static_cast<double>(tree.getChild(1)[IDs::startTime]), 4.0);
    EXPECT_EQ(static_cast<int>(tree.getChild(1)[IDs::barNumber]), 2);
    EXPECT_EQ(static_cast<double>(tree.getChild(2)[IDs::startTime]), 8.0);
    EXPECT_EQ(static_cast<int>(tree.getChild(2)[IDs::barNumber]), 4);
    EXPECT_FALSE(tree.getChild(0).hasProperty(IDs::prevTime)) << "already on its bar line";
}

// RestoreMarkers must make the live tree match the saved copy after a mix of edits: a property
// added, a text removed and re-added, a child removed and two appended. It must also keep the live
// first child object and the tree's place under songTree, so references held elsewhere stay valid.
// Lookups then read the restored 3/4 at 12 s.
TEST(TimeSignatureDataModelTest, RestoreMarkersKeepsTheSongsTree)
{
    Song song(30.0);
    song.addMarker(0.0, 4, 4, 0);
    song.addMarker(10.0, 3, 4, 5);
    const auto saved = song.timeSigsTree.createCopy();
    const auto liveFirst = song.timeSigsTree.getChild(0);

    song.timeSigsTree.getChild(0).setProperty(IDs::prevTime, 1.0, nullptr);
    song.timeSigsTree.getChild(0).removeProperty(IDs::markerText, nullptr);
    song.timeSigsTree.getChild(0).setProperty(IDs::markerText, "2/4", nullptr);
    song.timeSigsTree.removeChild(1, nullptr);
    song.timeSigsTree.appendChild(markerWithText("7/8", 20.0), nullptr);
    song.timeSigsTree.appendChild(markerWithText("5/8", 25.0), nullptr);

    song.timeSignatures.RestoreMarkers(saved);
    EXPECT_EQ(song.timeSigsTree.toXmlString(), saved.toXmlString());
    EXPECT_EQ(song.timeSigsTree.getChild(0), liveFirst) << "the marker object the song holds is kept";
    EXPECT_EQ(song.timeSigsTree.getParent(), song.songTree);
    EXPECT_EQ(song.timeSignatures.GetBeatsPerBarAtTime(12.0), 3);
}

} // namespace
