#pragma once

#include <juce_core/juce_core.h>

// What the view area needs to know about the transport: the play state, the
// playhead and the loop. The transport model implements it; holding this
// narrow view keeps the view area free of the transport's own header.
class TransportStateInterface
{
public:
    // The stored play states (TransportModel::PlayState).
    static constexpr int noAudio = 0;
    static constexpr int playing = 1;
    static constexpr int paused = 2;
    static constexpr int deviceLost = 3;

    virtual ~TransportStateInterface() = default;

    virtual int getTransportPlayState() const = 0;
    virtual double getTransportPlayheadTime() const = 0;
    virtual bool isTransportLooping() const = 0;
    virtual juce::Range<double> getTransportLoopRegion() const = 0;
};
