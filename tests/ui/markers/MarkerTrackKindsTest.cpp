/*
 * Checks the concrete marker track kinds, built over one default set of models and an empty marker
 * factory. It covers each kind's names, marker name, extra text and colour id, and how the note
 * track's height follows its line setting and scale. It also checks that rebinding a chord track
 * to another tree picks up only that tree's Marker children and its undo manager.
 */
#include "core/Identifiers.h"
#include "lyrics/LyricDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/MarkerLabelSet.h"
#include "models/TransportModel.h"
#include "models/ViewAreaDataModel.h"
#include "ui/markers/ChordMarkerTrack.h"
#include "ui/markers/ControllerMarkerTrack.h"
#include "ui/markers/LyricMarkerTrack.h"
#include "ui/markers/NotesMarkerTrack.h"
#include "ui/markers/SectionMarkerTrack.h"
#include "ui/markers/TimeSigMarkerTrack.h"

#include <gtest/gtest.h>

namespace
{
struct KindsFixture
{
    ViewAreaDataModel viewArea;
    BeatsDataModel beats;
    TransportModel transport;
    LyricDataModel lyrics;
    juce::ValueTree tree { "Markers" };
    MarkerFactory factory;
};

TEST(MarkerTrackKindsTest, EachKindCarriesItsTextsAndColour)
{
    KindsFixture f;
    // The tracks and the expected rows below are in the same order, since they are matched by
    // index.
    const std::unique_ptr<MarkerTrack> tracks[] = {
        std::make_unique<TimeSigMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, nullptr),
        std::make_unique<SectionMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, f.transport, false),
        std::make_unique<SectionMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, f.transport, true),
        std::make_unique<ChordMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats),
        std::make_unique<NotesMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, nullptr),
        std::make_unique<LyricMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, f.lyrics, nullptr),
        std::make_unique<ControllerMarkerTrack>(f.tree, f.factory, f.viewArea, f.beats, nullptr),
    };
    struct Expected
    {
        const char* name;
        const char* marker;
        const char* extra;
        int colourId;
    };
    const Expected expected[] = {
        { "Time Signature", "TimeSig", "", 0x2310018 },
        { "Structure", "Section", "", 0x231000e },
        { "Sub-structure", "Sub-section", "", 0x231000e },
        { "Chords", "Chord", "", 0x2310013 },
        { "Notes", "", "", 0x231001d },
        { "Lyrics", "Searching...", "", 0x2310013 },
        { "Controllers", "Controller Message", "ExtControllerData", 0x231001d },
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        // The track name and the component name must both match.
        EXPECT_EQ(tracks[i]->getTrackName(), expected[i].name);
        EXPECT_EQ(tracks[i]->getName(), expected[i].name);
        EXPECT_EQ(tracks[i]->getMarkerName(), expected[i].marker);
        EXPECT_EQ(tracks[i]->getExtraText(), expected[i].extra);
        EXPECT_EQ(tracks[i]->getTrackColourId(), expected[i].colourId);
    }
}

TEST(MarkerTrackKindsTest, NoteTrackHeightFollowsTextLinesAndScale)
{
    KindsFixture f;
    NotesMarkerTrack track(f.tree, f.factory, f.viewArea, f.beats, nullptr);
    // With no line count set, the height is 24 px at scale 1 and 32 px at scale 1.5.
    EXPECT_EQ(track.getPreferredHeight(1.0f), 24);
    EXPECT_EQ(track.getPreferredHeight(1.5f), 32);
    // The track reads its line count from the same tree, so setting the property changes the
    // height at once.
    f.tree.setProperty(IDs::NotesNumTextLines, 3, nullptr);
    EXPECT_EQ(track.getPreferredHeight(1.0f), 56);
    f.tree.setProperty(IDs::NotesNumTextLines, -2, nullptr);
    // A negative line count falls back to the same 24 px as no setting.
    EXPECT_EQ(track.getPreferredHeight(1.0f), 24);
}

TEST(MarkerTrackKindsTest, RebindingHandsTheNewTreesMarkersToTheLabelColours)
{
    KindsFixture f;
    ChordMarkerTrack track(f.tree, f.factory, f.viewArea, f.beats);
    juce::ValueTree other("Chords");
    other.appendChild(juce::ValueTree(IDs::Marker), nullptr);
    other.appendChild(juce::ValueTree("Other"), nullptr);
    other.appendChild(juce::ValueTree(IDs::Marker), nullptr);
    juce::UndoManager undo;
    // The fixture's tree has no children, so there are no marker states yet.
    EXPECT_TRUE(track.getMarkerStates().isEmpty());
    track.setMarkersTree(other, &undo);
    // The "Other" child is skipped, which leaves one state for each of the two Marker children.
    EXPECT_EQ(track.getMarkerStates().size(), 2);
    EXPECT_EQ(track.getUndoManager(), &undo);
}
} // namespace
