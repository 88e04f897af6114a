#pragma once

#include "transcription/AAudioToPitch.h"

// The note transcription network's analysis grid: 88 piano keys from 27.5 Hz,
// a frame every 384 samples at 16 kHz. The pitch model describes its caches
// with it. The note networks themselves are not built in yet: process reports
// failure and there is no decoder.
class OVF_PitchProcessor : public AAudioToPitch
{
public:
    static constexpr double sampleRate = 16000.0;
    static constexpr int numBins = 88;
    static constexpr int hopSize = 384;
    static constexpr double lowestFrequency = 27.5;
    static constexpr int leadInSamples = 768;

    int getLeadInSamples() const override { return leadInSamples; }
    std::shared_ptr<APitchActivationsToNotes> createDecoder() const override { return nullptr; }
    bool process(const float*, int, const InstrumentProfile*, const juce::String&, OutputResults&, double,
                 float) override
    {
        return false;
    }

    double getSampleRate() const override { return sampleRate; }
    int getNumBins() const override { return numBins; }
    int getHopSize() const override { return hopSize; }
    double getLowestFrequency() const override { return lowestFrequency; }
};
