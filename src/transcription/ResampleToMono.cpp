/*
 * Works out the output length, sizes destination to the lead-in plus that length in zeros, builds
 * a mono copy of the source, and lets SpeexResampler write the resampled signal after the lead-in.
 */
#include "transcription/ResampleToMono.h"

#include "audio/SpeexResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void resampleToMono(const juce::AudioBuffer<float>& source, std::vector<float>& destination, int leadIn,
                    double sourceRate, double targetRate)
{
    leadIn = std::max(0, leadIn);
    const int n = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    const auto inRate = static_cast<uint32_t>(std::max(0.0, sourceRate));
    const auto outRate = static_cast<uint32_t>(std::max(0.0, targetRate));
    // The length uses the unrounded double rates, while the resampler gets the whole-hertz casts.
    // Example: 44100 samples from 44100 Hz to 22050 Hz gives m = 22050.
    const auto m = n > 0 && inRate > 0 && outRate > 0
        ? static_cast<int64_t>(std::nearbyint(static_cast<double>(n) * targetRate / sourceRate))
        : int64_t { 0 };
    // These zeros are the lead-in, and they are the whole result when m is 0.
    destination.assign(static_cast<size_t>(leadIn + m), 0.0f);
    if (m == 0)
        return;

    // mono starts as a copy of channel 0, so a one-channel source is used as it is.
    std::vector<float> mono(source.getReadPointer(0), source.getReadPointer(0) + n);
    if (source.getNumChannels() > 1)
    {
        const float* right = source.getReadPointer(1);
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] = (mono[static_cast<size_t>(i)] + right[i]) * 0.5f;
    }

    SpeexResampler::resampleSignal(mono.data(), static_cast<uint32_t>(n), destination.data() + leadIn,
                                   static_cast<uint32_t>(m), inRate, outRate, 4);
}
