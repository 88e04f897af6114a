#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

struct SpeexResamplerState_;

/** Converts another source's output from one sample rate to another with the speexdsp resampler.

    Every channel is resampled from its own FIFO; all channels read the same input blocks, so they
    stay aligned. A released converter is never prepared again: build a new one instead.

    Threads: getNextAudioBlock on the audio thread, where it neither allocates nor locks as long
    as the blocks are no longer than the one it was prepared for; the rest while nothing renders.
*/
class SpeexResamplingSource : public juce::AudioSource
{
public:
    static constexpr int quality = 4;

    /** ratio = input samples per output sample (input rate / output rate). */
    SpeexResamplingSource(juce::AudioSource* input, int numChannels, double inputRate, double outputRate);
    ~SpeexResamplingSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void releaseResources() override;

    double getRatio() const { return m_ratio; }
    int getNumChannels() const { return m_numChannels; }

private:
    int halfFilterLength() const;
    int inputSamplesFor(int outputSamples) const;

    juce::AudioBuffer<float> m_fifo;
    SpeexResamplerState_* m_state = nullptr;
    juce::AudioSource* m_input = nullptr;
    bool m_ownsInput = false;
    double m_ratio = 1.0;
    int m_numChannels = 0;
    int m_readOffset = 0;
    int m_buffered = 0;

    JUCE_DECLARE_NON_COPYABLE(SpeexResamplingSource)
};
