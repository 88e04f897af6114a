/*
 * Wraps a one-channel speexdsp resampler state, owned from construction to destruction, and builds
 * whole-signal resampling on top of it. resampleBuffer clamps the sample count, sizes its result
 * with resampledLength and hands each channel to resampleSignal. resampleSignal makes a fresh
 * resampler per channel, skips the filter delay, feeds the input in chunks and then drains the
 * tail with zeros.
 */
#include "audio/SpeexResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

SpeexResampler::SpeexResampler(uint32_t inputRate, uint32_t outputRate, int quality)
{
    int error = 0;
    m_state = speex_resampler_init(1, inputRate, outputRate, quality, &error);
    // Init reports failure through error; throwing means no object ever holds a null state.
    if (m_state == nullptr)
        throw std::invalid_argument(std::string("cannot make a resampler: ") + speex_resampler_strerror(error));
}

SpeexResampler::~SpeexResampler()
{
    speex_resampler_destroy(m_state);
}

SpeexResampler::Result SpeexResampler::process(const float* input, uint32_t numInput, float* output, uint32_t maxOutput)
{
    spx_uint32_t inLength = numInput;
    spx_uint32_t outLength = maxOutput;
    // Uses channel index 0 of the one-channel state; speexdsp rewrites both lengths to what it
    // actually consumed and produced.
    speex_resampler_process_float(m_state, 0, input, &inLength, output, &outLength);
    return { inLength, outLength };
}

int SpeexResampler::getInputLatency() const
{
    return speex_resampler_get_input_latency(m_state);
}

void SpeexResampler::skipZeros()
{
    speex_resampler_skip_zeros(m_state);
}

void SpeexResampler::reset()
{
    speex_resampler_reset_mem(m_state);
}

juce::AudioBuffer<float> SpeexResampler::resampleBuffer(const juce::AudioBuffer<float>& source, int numSamples,
                                                        uint32_t inputRate, uint32_t outputRate, int quality)
{
    numSamples = std::clamp(numSamples, 0, source.getNumSamples());
    // For example, 1000 samples from 48000 to 44100 Hz give 1000 * 44100 / 48000 = 918 samples,
    // rounded down.
    const auto outLength = static_cast<int>(resampledLength(numSamples, inputRate, outputRate));
    juce::AudioBuffer<float> result(source.getNumChannels(), outLength);
    // Cleared so that any samples the drain does not reach stay silent.
    result.clear();
    if (outLength == 0)
        return result;

    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        resampleSignal(source.getReadPointer(ch), static_cast<uint32_t>(numSamples), result.getWritePointer(ch),
                       static_cast<uint32_t>(outLength), inputRate, outputRate, quality);
    return result;
}

void SpeexResampler::resampleSignal(const float* input, uint32_t numInput, float* output, uint32_t numOutput,
                                    uint32_t inputRate, uint32_t outputRate, int quality)
{
    SpeexResampler resampler(inputRate, outputRate, quality);
    resampler.skipZeros();
    constexpr uint32_t chunk = 32768;
    while (numInput > 0 && numOutput > 0)
    {
        const auto r = resampler.process(input, std::min(chunk, numInput), output, numOutput);
        // No progress on either side ends the loop instead of spinning.
        if (r.consumed == 0 && r.produced == 0)
            break;
        input += r.consumed;
        numInput -= r.consumed;
        output += r.produced;
        numOutput -= r.produced;
    }
    // Skipping the delay leaves the last samples in the filter: push zeros through.
    for (int guard = 0; numOutput > 0 && guard < 4; ++guard)
    {
        // Each pass feeds one latency plus one sample of zeros; after at most four passes, any
        // output still unfilled is left as the caller had it.
        const auto r
            = resampler.process(nullptr, static_cast<uint32_t>(resampler.getInputLatency()) + 1, output, numOutput);
        output += r.produced;
        numOutput -= r.produced;
    }
}
