/*
 * A MarkerTrack for time signatures: it hands the base its title, short name, background colour id
 * and the shared label set, then marks its kind as TimeSig.
 */
#pragma once

#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

// The time-signature track.
class TimeSigMarkerTrack : public MarkerTrack
{
public:
    TimeSigMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                       BeatsDataModel& beats, std::shared_ptr<MarkerLabelSet> labelSet)
        : MarkerTrack(
            markersTree, std::move(factory), viewArea, beats,
            { "Time Signature", "TimeSig", {}, ThemeColours::timeSigTrackBackgroundColourId, std::move(labelSet) })
    {
        setKind(Kind::TimeSig);
    }
};
