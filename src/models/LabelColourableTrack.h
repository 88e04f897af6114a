#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What recolouring a marker track from a label-colour scheme needs of the
// track: its markers' trees in track order ("markerText" and "markerColor"),
// its undo manager (or none) and a repaint.
class LabelColourableTrack
{
public:
    virtual ~LabelColourableTrack() = default;

    virtual juce::Array<juce::ValueTree> getMarkerStates() const = 0;
    virtual juce::UndoManager* getUndoManager() const = 0;
    virtual void repaintMarkers() = 0;
};
