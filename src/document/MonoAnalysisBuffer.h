#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

// The mono 11025 Hz copy of a song that every analysis reads.
class MonoAnalysisBuffer
{
public:
    using Ptr = std::shared_ptr<const std::vector<double>>;

    static constexpr double analysisRate = 11025.0;
    static constexpr int resamplerQuality = 4;

    // round(numSamples * 11025 / rate) + 4: the 4 extra entries are slack for the
    // resampler's rounding and stay 0 when it does not reach them.
    static int64_t bufferLength(int64_t numSamples, double sampleRate);

    // The first numSamples of `source` (channels 0 and 1 averaged; further channels
    // ignored) resampled from sampleRate to 11025 Hz and scaled to a peak of 0.99.
    // Silence stays all zero. Empty for no channels or a rate below 1 Hz.
    static Ptr build(const juce::AudioBuffer<float>& source, int numSamples, double sampleRate);
};
