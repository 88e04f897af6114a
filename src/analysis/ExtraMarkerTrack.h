#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

// A read-only reference track: the result of an analysis kept beside the
// song's own tracks for comparison, with its own tree and data model. The work
// area and the job that fills it share it.
class ExtraMarkerTrack
{
public:
    virtual ~ExtraMarkerTrack() = default;

    // The track's own component, which the work area shows; none until the
    // track has one.
    virtual juce::Component* getComponent() { return nullptr; }
    // What the track is called; its job is named after it.
    virtual juce::String getName() const = 0;
};
