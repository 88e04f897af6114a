#pragma once

#include "core/Identifiers.h"
#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

#include <algorithm>
#include <cmath>

// The note-marker track; its height follows the number of text lines its
// markers show.
class NotesMarkerTrack : public MarkerTrack
{
public:
    NotesMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                     BeatsDataModel& beats, std::shared_ptr<MarkerLabelSet> labelSet)
        : MarkerTrack(markersTree, std::move(factory), viewArea, beats,
                      { "Notes", {}, {}, ThemeColours::noteTrackBackgroundColourId, std::move(labelSet) })
    {
        setKind(Kind::Notes);
    }

    // The tree's "NotesNumTextLines" (1 when unset or below 1) times the whole
    // part of 16 × scale, plus 8.
    int getPreferredHeight(float scale) const
    {
        const int lines = std::max(1, static_cast<int>(getMarkersTree().getProperty(IDs::NotesNumTextLines, 1)));
        return lines * static_cast<int>(std::floor(16.0f * scale)) + 8;
    }
};
