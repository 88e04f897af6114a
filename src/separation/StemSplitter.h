#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OnnxRuntimeEngine;
class OnnxRuntimeRunContext;

// Runs a separation network with a fixed window over a recording of any length:
// pads the recording at both ends by mirroring, cuts it into overlapping
// chunks, runs the loaded network on each, and overlap-adds every chunk's
// stems with a linear cross-fade window into one accumulator per stem while
// summing the window weights per sample. The caller divides by the weight sum
// and cuts the padding off. Holds no state; runs on the calling thread.
class StemSplitter
{
public:
    struct Config
    {
        int32_t sampleRate = 44100;
        int32_t channels = 2;
        // Used when the model does not fix its chunk length.
        int32_t chunkSamples = 352800;
        double overlapSeconds = 4.0;
        // The network's outputs in output order; their number is the stem count.
        std::vector<std::string> stemNames { "bass", "drums", "other", "vocals", "guitar", "piano" };
    };

    // Planar audio: channel c at samples[c * numSamples ...].
    struct SourceView
    {
        const std::vector<float>* samples = nullptr;
        int32_t channels = 0;
        int32_t numSamples = 0;
        double sampleRate = 0.0;
    };

    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        juce::String message;
        // One accumulator per stem in output order: channel c, padded sample t at c * P + t.
        std::vector<std::vector<float>> stemAudio;
        // The summed window weights per padded sample.
        std::vector<float> weightSum;
        int32_t channels = 0;
        int32_t sourceSamples = 0;
        int32_t paddedSamples = 0;
        int32_t padOffset = 0;
        int32_t outputSamples = 0;
        int32_t chunks = 0;
        double elapsedMs = 0.0;
    };

    // The sizes of one run.
    struct Plan
    {
        int64_t chunk = 0; // N
        int64_t overlap = 0; // O
        int64_t hop = 0; // H
        int64_t fade = 0; // F
        int64_t padded = 0; // P
        int64_t padOffset = 0;
        int64_t chunks = 0; // K
    };

    // Longest chunk a model may fix: a longer one would need more memory per
    // run than the whole point of chunking allows.
    static constexpr double maxChunkSeconds = 60.0;

    using Progress = std::function<void(const juce::String& stage, int32_t percent)>;
    using ShouldCancel = std::function<bool()>;

    Config config;

    // The sizes for a model whose first input's third dimension is modelChunk
    // (0 or negative: not fixed) and a source of numSamples samples per channel.
    Plan makePlan(int64_t modelChunk, int64_t numSamples) const;

    // The window of a middle chunk: N entries rising over the first F and falling over the last F.
    static std::vector<float> makeWindow(int64_t chunk, int64_t fade);

    // progress gets "Processing" after each chunk and "Aborted" on cancellation;
    // shouldCancel and runContext are polled before, during and after each
    // chunk. Every failure comes back in the result; none throws.
    Result separateSourceToResult(OnnxRuntimeEngine& engine, const SourceView& source, const Progress& progress,
                                  const ShouldCancel& shouldCancel, OnnxRuntimeRunContext* runContext) const;
};
