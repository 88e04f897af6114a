#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

struct SpeexResamplerState_;

// A one-channel speexdsp resampler, plus whole-buffer resampling for loaded songs.
class SpeexResampler
{
public:
    // Rates are whole numbers of Hz; quality 0..10 (speexdsp's scale).
    SpeexResampler(uint32_t inputRate, uint32_t outputRate, int quality);
    ~SpeexResampler();

    struct Result
    {
        uint32_t consumed = 0;
        uint32_t produced = 0;
    };

    // Consumes up to numInput samples and writes up to maxOutput samples. A null
    // input feeds zeros (used to drain the filter at the end).
    Result process(const float* input, uint32_t numInput, float* output, uint32_t maxOutput);

    // Samples the filter holds back before its output lines up with the input.
    int getInputLatency() const;
    // Drops the leading latency so that output sample 0 lines up with input sample 0.
    void skipZeros();
    // Forgets the filter history and the phase, as if newly made (the filter table is kept).
    void reset();

    // Every channel of the first numSamples of `source`, resampled to outputRate at
    // the given quality. The result is exactly floor(numSamples * outputRate / inputRate)
    // samples long and aligned with the input (the filter delay is removed).
    // One channel of numInput samples resampled into numOutput samples, aligned
    // with the input (the filter delay removed and the filter's tail drained).
    static void resampleSignal(const float* input, uint32_t numInput, float* output, uint32_t numOutput,
                               uint32_t inputRate, uint32_t outputRate, int quality);
    static juce::AudioBuffer<float> resampleBuffer(const juce::AudioBuffer<float>& source, int numSamples,
                                                   uint32_t inputRate, uint32_t outputRate, int quality);

    static int64_t resampledLength(int64_t numSamples, uint32_t inputRate, uint32_t outputRate)
    {
        return numSamples * static_cast<int64_t>(outputRate) / static_cast<int64_t>(inputRate);
    }

private:
    SpeexResamplerState_* m_state = nullptr;

    JUCE_DECLARE_NON_COPYABLE(SpeexResampler)
};
