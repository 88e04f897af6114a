/*
 * Sets up the chord marker track: the shared track setup gets its names, background colour,
 * optional label set and the trailing true flag, and its kind is marked Chord.
 */
#pragma once

#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

// The chord track.
class ChordMarkerTrack : public MarkerTrack
{
public:
    ChordMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                     BeatsDataModel& beats, std::shared_ptr<MarkerLabelSet> labelSet = {})
        : MarkerTrack(markersTree, std::move(factory), viewArea, beats,
                      { "Chords", "Chord", {}, ThemeColours::chordTrackBackgroundColourId, std::move(labelSet), true })
    {
        setKind(Kind::Chord);
    }
};
