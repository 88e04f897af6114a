#pragma once

#include "ui/markers/GenericMarker.h"

// A marker of the controller track, which carries MIDI and OSC messages. It
// has no state of its own beyond its base; createControllerMarker alone makes
// them.
class ControllerMarker : public GenericMarker
{
public:
    ~ControllerMarker() override = default;

    void paintMarker(juce::Graphics& g, juce::Rectangle<int> trackSize, int trackColourId, double viewStartX) override;

private:
    ControllerMarker(const juce::ValueTree& markerNode, MarkerTrack* owner)
        : GenericMarker(markerNode, owner)
    {
    }
    friend std::unique_ptr<GenericMarker> createControllerMarker(const juce::ValueTree&, MarkerTrack*);
};

// The controller track's marker factory: one new controller marker bound to
// the node, owned by the caller. It never returns null; an exception from the
// marker's construction reaches the caller.
std::unique_ptr<GenericMarker> createControllerMarker(const juce::ValueTree& markerNode, MarkerTrack* owner);
