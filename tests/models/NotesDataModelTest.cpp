/*
 * Tests of the notes model's marker queries over its Markers tree. The queries are the marker
 * index at a time, the previous and next marker starts, and marker ranges; the tests also cover
 * replacing the tree. makeMarker builds one marker with a start, an end and a fixed text. The
 * fixture appends two adjacent markers, and the cases probe times before them, inside them, on
 * their shared boundary and after them.
 */
#include "models/NotesDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

juce::ValueTree makeMarker(double start, double end)
{
    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::startTime, start, nullptr);
    marker.setProperty(IDs::endTime, end, nullptr);
    marker.setProperty(IDs::markerText, "note", nullptr);
    return marker;
}

// With no markers, the index query gives -1, both start queries give 0 whatever the flag, and the
// range is empty.
TEST(NotesDataModelTest, WithoutMarkersEveryQueryGivesItsEmptyAnswer)
{
    NotesDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::Markers);
    EXPECT_EQ(model.GetMarkerIndexAtTime(5.0), -1);
    EXPECT_EQ(model.GetNextMarkerStart(5.0), 0.0);
    EXPECT_EQ(model.GetMarkerRange(0), juce::Range<float>());
    EXPECT_EQ(model.GetPreviousMarkerStart(true, 5.0), 0.0);
    EXPECT_EQ(model.GetPreviousMarkerStart(false, 5.0), 0.0);
}

// Markers at 10..20 and 20..30 s.
class NotesDataModelQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.GetTree().appendChild(makeMarker(10.0, 20.0), nullptr);
        model.GetTree().appendChild(makeMarker(20.0, 30.0), nullptr);
    }

    NotesDataModel model;
};

// A time a few microseconds before the first start already counts as inside it (9.999995 gives 0,
// 9.99 gives -1). The shared boundary at 20 belongs to the later marker. Any time past the last
// start, even 1000, gives the last marker.
TEST_F(NotesDataModelQueryTest, IndexAtTime)
{
    const std::pair<double, int> cases[] = {
        { 5.0, -1 }, { 10.0, 0 }, { 10.000004, 0 }, { 9.999995, 0 }, { 9.99, -1 },
        { 15.0, 0 }, { 20.0, 1 }, { 25.0, 1 },      { 1000.0, 1 },
    };
    for (const auto& [time, index] : cases)
    {
        SCOPED_TRACE(time);
        EXPECT_EQ(model.GetMarkerIndexAtTime(time), index);
    }
}

// The flag only changes answers at or before the first marker. With true there, the answer is 0.
// With false, the answer is that marker's start, 10. At the later marker's own start, 20, both
// settings give the earlier start.
TEST_F(NotesDataModelQueryTest, PreviousAndNextStarts)
{
    struct Case
    {
        bool stopAtStart;
        double time;
        double previous;
    };
    const Case previous[] = {
        { false, 15.0, 10.0 }, { false, 20.0, 10.0 }, { false, 10.0, 10.0 }, { true, 10.0, 0.0 },
        { true, 5.0, 0.0 },    { false, 5.0, 10.0 },  { false, 25.0, 20.0 }, { true, 20.0, 10.0 },
    };
    for (const auto& c : previous)
    {
        SCOPED_TRACE(std::to_string(c.stopAtStart) + " " + std::to_string(c.time));
        EXPECT_EQ(model.GetPreviousMarkerStart(c.stopAtStart, c.time), c.previous);
    }

    // The next start is strictly after the time (10 gives 20). Past the last start the answer
    // stays at that start, 20, rather than 0.
    const std::pair<double, double> next[] = { { 5.0, 10.0 }, { 10.0, 20.0 }, { 12.0, 20.0 }, { 25.0, 20.0 } };
    for (const auto& [time, start] : next)
    {
        SCOPED_TRACE(time);
        EXPECT_EQ(model.GetNextMarkerStart(time), start);
    }
}

// An index below 0 or past the last marker gives an empty range, not an exception.
TEST_F(NotesDataModelQueryTest, RangesOfMarkers)
{
    EXPECT_EQ(model.GetMarkerRange(0), juce::Range<float>(10.0f, 20.0f));
    EXPECT_EQ(model.GetMarkerRange(1), juce::Range<float>(20.0f, 30.0f));
    EXPECT_EQ(model.GetMarkerRange(-1), juce::Range<float>());
    EXPECT_EQ(model.GetMarkerRange(2), juce::Range<float>());
}

// Replacing the tree tells each listener once, passing the new tree and undo manager. Queries then
// read the new markers.
TEST(NotesDataModelTest, SetTreeMovesToTheSongsMarkersAndTellsListeners)
{
    struct Listener : NotesDataModel::Listener
    {
        juce::ValueTree tree;
        juce::UndoManager* undo = nullptr;
        int calls = 0;
        void markersChanged(juce::ValueTree& markers, juce::UndoManager* undoManager) override
        {
            tree = markers;
            undo = undoManager;
            ++calls;
        }
    } listener;

    NotesDataModel model;
    model.addListener(&listener);
    juce::ValueTree song(IDs::Markers);
    song.appendChild(makeMarker(3.0, 4.0), nullptr);
    juce::UndoManager undo;

    model.SetTree(song, &undo);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.tree, song);
    EXPECT_EQ(listener.undo, &undo);
    EXPECT_EQ(model.GetNumMarkers(), 1);
    EXPECT_EQ(model.GetNextMarkerStart(0.0), 3.0);

    model.removeListener(&listener);
}

} // namespace
