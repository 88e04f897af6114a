#pragma once

#include "models/TransportModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BarTrack;

// The small downward-pointing handle in the bar track's lower band that sits at
// the playhead. Its tip lies one pixel right of the playhead's x. A child of
// the bar track; the transport outlives it. Message thread only.
class PlayheadMarker : public juce::Component, private TransportModel::Listener
{
public:
    PlayheadMarker(TransportModel& transport, BarTrack& barTrack);
    ~PlayheadMarker() override;

    // Moves the handle to the time over the bar track's visible range.
    void placeAt(double seconds);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void playheadTimeChanged(double seconds) override { placeAt(seconds); }

    TransportModel& m_transport;
    BarTrack& m_barTrack;
    juce::Path m_outline;
};
