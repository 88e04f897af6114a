#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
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

    // Points `left` and `right` at source samples [start, start + count) of
    // channels 0 and 1 (the same pointer for one channel), valid until the next
    // call; false when they cannot be read.
    using BlockSource = std::function<bool(int start, int count, const float*& left, const float*& right)>;

    // The same from a source read block by block (at most blockSamples at a
    // time), so a file need not be decoded whole first. Null when a block
    // cannot be read.
    static Ptr build(const BlockSource& source, int numChannels, int numSamples, double sampleRate);

    static constexpr int blockSamples = 32768;
};
