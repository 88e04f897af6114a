/*
 * Turns a song's samples into the mono analysis copy. Blocks are read from a source, channels 0
 * and 1 are averaged, and the result goes through either a decimator or a speexdsp-style resampler
 * at quality 4. The filter tail is then flushed and everything is scaled to a peak of 0.99. The
 * overload for an in-memory buffer wraps that buffer as a block source, so both overloads share
 * one path and give the same numbers.
 */
#include "document/MonoAnalysisBuffer.h"

#include "audio/SpeexDecimator.h"
#include "audio/SpeexResampler.h"

#include <algorithm>
#include <cmath>
#include <optional>

int64_t MonoAnalysisBuffer::bufferLength(int64_t numSamples, double sampleRate)
{
    if (sampleRate < 1.0 || numSamples < 0)
        return 0;
    // Example: 44100 samples at 44100 Hz give 11025 + 4 = 11029 entries, and 0 samples give 4.
    return std::llround(static_cast<double>(numSamples) * analysisRate / sampleRate) + 4;
}

MonoAnalysisBuffer::Ptr MonoAnalysisBuffer::build(const juce::AudioBuffer<float>& source, int numSamples,
                                                  double sampleRate)
{
    const int numChannels = source.getNumChannels();
    // Negative counts and counts past the end of the buffer are pulled into range.
    numSamples = std::clamp(numSamples, 0, source.getNumSamples());
    return build(
        [&source, numChannels](int start, int, const float*& left, const float*& right)
        {
            left = source.getReadPointer(0, start);
            // A one-channel buffer gives the same pointer twice; the block count is unused because
            // the buffer already holds every sample.
            right = numChannels >= 2 ? source.getReadPointer(1, start) : left;
            return true;
        },
        numChannels, numSamples, sampleRate);
}

MonoAnalysisBuffer::Ptr MonoAnalysisBuffer::build(const BlockSource& source, int numChannels, int numSamples,
                                                  double sampleRate)
{
    if (numChannels < 1 || sampleRate < 1.0)
        return {};
    numSamples = std::max(numSamples, 0);

    auto result = std::make_shared<std::vector<double>>(static_cast<size_t>(bufferLength(numSamples, sampleRate)));
    // This is the rounded target count without the slack. room() never lets more than this be
    // written, so written never passes it. With 0 samples it is 0, and the four zeros come back at
    // once.
    auto expected = static_cast<int64_t>(result->size()) - 4;
    if (expected <= 0)
        return result;

    // A rate that is a whole multiple of the analysis rate (44100 Hz) takes the
    // faster decimator, which gives speexdsp's samples bit for bit.
    const auto inputRate = static_cast<uint32_t>(sampleRate);
    const auto outputRate = static_cast<uint32_t>(analysisRate);
    const auto decimator = SpeexDecimator::create(inputRate, outputRate, resamplerQuality);
    std::optional<SpeexResampler> speex;
    if (decimator == nullptr)
        speex.emplace(inputRate, outputRate, resamplerQuality);
    auto resample = [&](const float* input, uint32_t numInput, float* output, uint32_t maxOutput)
    {
        return decimator != nullptr ? decimator->process(input, numInput, output, maxOutput)
                                    : speex->process(input, numInput, output, maxOutput);
    };
    const int latency = decimator != nullptr ? decimator->getInputLatency() : speex->getInputLatency();
    constexpr int chunk = blockSamples;
    std::vector<float> mono(chunk);
    // Room for everything one chunk can give, so no call is cut short by it.
    const auto perChunk = std::llround(static_cast<double>(chunk) * analysisRate / sampleRate) + 64;
    std::vector<float> scratch(static_cast<size_t>(std::min<int64_t>(expected, perChunk)));
    size_t written = 0;

    auto append = [&](const SpeexResampler::Result& r)
    {
        std::copy_n(scratch.begin(), r.produced, result->begin() + static_cast<std::ptrdiff_t>(written));
        written += r.produced;
        expected -= r.produced;
    };
    auto room
        = [&] { return static_cast<uint32_t>(std::min<int64_t>(expected, static_cast<int64_t>(scratch.size()))); };

    int position = 0;
    while (expected > 0 && position < numSamples)
    {
        const int n = std::min(chunk, numSamples - position);
        const float* left = nullptr;
        const float* right = nullptr;
        // A failed read returns null, unlike silence, which returns a zero-filled buffer.
        if (!source(position, n, left, right))
            return {};
        const float* in = left;
        if (numChannels >= 2)
        {
            for (int i = 0; i < n; ++i)
                mono[static_cast<size_t>(i)] = (left[i] + right[i]) * 0.5f;
            in = mono.data();
        }
        // The resampler may take only part of the chunk when the output room runs out.
        int offset = 0;
        while (offset < n && expected > 0)
        {
            const auto r = resample(in + offset, static_cast<uint32_t>(n - offset), scratch.data(), room());
            // A call that neither takes nor gives anything would loop forever, so the chunk is
            // abandoned.
            if (r.consumed == 0 && r.produced == 0)
                break;
            append(r);
            offset += static_cast<int>(r.consumed);
        }
        // A chunk that was not fully taken means the target count was reached or the resampler
        // stalled, so reading further blocks would be wasted.
        if (offset < n)
            break;
        position += n;
    }
    // Input used up: push zeros through so the filter's held-back tail comes out.
    if (expected > 0)
        append(resample(nullptr, static_cast<uint32_t>(latency), scratch.data(), room()));

    // Silence has no peak to scale to; it stays zero instead of dividing by zero.
    double peak = 0.0;
    for (double v : *result)
        peak = std::max(peak, std::abs(v));
    if (peak > 0.0)
    {
        // Example: a peak of 0.5 gives a gain of 1.98.
        const double gain = 0.99 / peak;
        for (double& v : *result)
            v *= gain;
    }
    return result;
}
