/*
 * Sets up the marker track for controller messages: its names, the "ExtControllerData" string, the
 * note-track background colour and a label set it must be given, then marks its kind Controller.
 */
#pragma once

#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

// The track of external controller messages (MIDI and OSC).
class ControllerMarkerTrack : public MarkerTrack
{
public:
    ControllerMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                          BeatsDataModel& beats, std::shared_ptr<MarkerLabelSet> labelSet)
        : MarkerTrack(markersTree, std::move(factory), viewArea, beats,
                      { "Controllers", "Controller Message", "ExtControllerData",
                        ThemeColours::noteTrackBackgroundColourId, std::move(labelSet) })
    {
        setKind(Kind::Controller);
    }
};
