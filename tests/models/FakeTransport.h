#pragma once

#include "models/TransportStateInterface.h"

// A transport whose state a test sets directly.
struct FakeTransport : TransportStateInterface
{
    int playState = noAudio;
    double playheadTime = 0.0;
    bool looping = false;
    juce::Range<double> loopRegion;

    int getTransportPlayState() const override { return playState; }
    double getTransportPlayheadTime() const override { return playheadTime; }
    bool isTransportLooping() const override { return looping; }
    juce::Range<double> getTransportLoopRegion() const override { return loopRegion; }
};
