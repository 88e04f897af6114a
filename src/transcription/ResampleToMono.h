#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Mixes source down to mono (channel 0 alone, or the mean of channels 0 and 1)
// and resamples it from sourceRate to targetRate with speexdsp at quality 4,
// the filter delay removed. destination becomes leadIn zeros followed by
// round(samples x targetRate / sourceRate) samples (ties to even). Rates are
// taken in whole hertz; a rate below 1 Hz, or no samples, gives the lead-in
// alone. Any thread; touches only its arguments.
void resampleToMono(const juce::AudioBuffer<float>& source, std::vector<float>& destination, int leadIn,
                    double sourceRate, double targetRate);
