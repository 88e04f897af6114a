/*
 * Converts a pulled source's audio to another sample rate with the speexdsp resampler.
 * prepareToPlay starts the input at the input rate and sizes a FIFO that all channels share. Each
 * getNextAudioBlock tops that FIFO up, resamples every channel from it into the output, and moves
 * the unread rest to the front. Without a resampler state or an input, every block comes out
 * silent.
 */
#include "audio/SpeexResamplingSource.h"

#include <speex/speex_resampler.h>

#include <cmath>

SpeexResamplingSource::SpeexResamplingSource(juce::AudioSource* input, int numChannels, double inputRate,
                                             double outputRate)
    : m_input(input)
    , m_ratio(inputRate / outputRate)
    , m_numChannels(juce::jmax(1, numChannels))
{
    int error = 0;
    // A failed init leaves m_state null, which every other method checks; skip_zeros drops the
    // filter's start-up latency from the first output samples.
    m_state = speex_resampler_init(static_cast<spx_uint32_t>(m_numChannels), static_cast<spx_uint32_t>(inputRate),
                                   static_cast<spx_uint32_t>(outputRate), quality, &error);
    if (m_state != nullptr)
        speex_resampler_skip_zeros(m_state);
}

SpeexResamplingSource::~SpeexResamplingSource()
{
    if (m_state != nullptr)
        speex_resampler_destroy(m_state);
}

int SpeexResamplingSource::halfFilterLength() const
{
    return m_state != nullptr ? speex_resampler_get_input_latency(m_state) : 0;
}

int SpeexResamplingSource::inputSamplesFor(int outputSamples) const
{
    // Rounds up so enough input is always requested: with 48000 in and 44100 out the ratio is
    // about 1.088, so 512 output samples need 558 input samples.
    return static_cast<int>(std::ceil(m_ratio * outputSamples));
}

void SpeexResamplingSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    const int inputBlock = inputSamplesFor(samplesPerBlockExpected);
    if (m_input != nullptr)
        m_input->prepareToPlay(inputBlock, sampleRate * m_ratio);
    // Room for one block of input, plus the filter's input latency and 32 spare samples.
    m_fifo.setSize(m_numChannels, inputBlock + halfFilterLength() + 32);
    m_fifo.clear();
    if (m_state != nullptr)
    {
        // Clears the filter history so a restart does not play leftovers of the previous run.
        speex_resampler_reset_mem(m_state);
        speex_resampler_skip_zeros(m_state);
    }
    m_readOffset = 0;
    m_buffered = 0;
}

void SpeexResamplingSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    if (m_state == nullptr || m_input == nullptr || n <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }
    // Only a block longer than the prepared one grows the FIFO (the device changed its mind).
    if (m_fifo.getNumSamples() < inputSamplesFor(n))
        m_fifo.setSize(m_numChannels, inputSamplesFor(n) + halfFilterLength() + 32, true, true, false);

    const int k = juce::jmin(info.buffer->getNumChannels(), m_numChannels);
    const int fifoLength = m_fifo.getNumSamples();
    int produced = 0;
    while (produced < n)
    {
        const int want = juce::jmax(1, inputSamplesFor(n - produced));
        // Counts the samples already buffered and is capped by the FIFO length; zero or less means
        // the FIFO already holds enough and nothing is read.
        const int toRead = juce::jmin(fifoLength, want) - m_buffered;
        if (toRead > 0)
        {
            m_readOffset = m_buffered;
            m_input->getNextAudioBlock(juce::AudioSourceChannelInfo(&m_fifo, m_buffered, toRead));
            m_buffered += toRead;
        }

        spx_uint32_t consumed = 0;
        spx_uint32_t made = 0;
        for (int ch = 0; ch < k; ++ch)
        {
            // Both counts are reset for each channel because the resampler overwrites them with
            // what it actually consumed and made; the last channel's counts drive the shift and
            // the progress below.
            consumed = static_cast<spx_uint32_t>(m_buffered);
            made = static_cast<spx_uint32_t>(n - produced);
            speex_resampler_process_float(m_state, static_cast<spx_uint32_t>(ch), m_fifo.getReadPointer(ch), &consumed,
                                          info.buffer->getWritePointer(ch, info.startSample + produced), &made);
        }
        m_buffered -= static_cast<int>(consumed);
        // Every channel keeps the same unread input, so the channels stay aligned.
        for (int ch = 0; ch < m_numChannels; ++ch)
            if (m_buffered > 0)
                std::memmove(m_fifo.getWritePointer(ch), m_fifo.getReadPointer(ch, static_cast<int>(consumed)),
                             sizeof(float) * static_cast<size_t>(m_buffered));
        produced += static_cast<int>(made);
        if (made == 0 && consumed == 0 && toRead <= 0)
            break; // cannot happen with a working resampler; never spin on the audio thread
    }
    // Output channels beyond those the resampler handles are silenced.
    for (int ch = k; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->clear(ch, info.startSample, n);
}

void SpeexResamplingSource::releaseResources()
{
    if (m_input != nullptr)
        m_input->releaseResources();
    m_fifo.setSize(m_numChannels, 0);
    if (m_state != nullptr)
    {
        speex_resampler_destroy(m_state);
        m_state = nullptr;
    }
}
