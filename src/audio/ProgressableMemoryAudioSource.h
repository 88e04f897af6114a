#pragma once

#include "audio/AudioMinMaxSupplier.h"
#include "audio/ProgressableAudioSource.h"
#include "audio/ReferenceCountedBuffer.h"

#include <atomic>
#include <cstdint>

// The playable form of a decoded song or stem. It can be played while the
// loading job is still filling the buffer: it reads only what has been decoded
// and plays silence beyond it.
//
// getNextAudioBlock runs on the audio thread and takes no lock: the decoded
// count comes from the buffer's atomic samplesLoaded, and the read position is
// an atomic that the audio thread advances by compare-and-swap, so a seek from
// another thread during a block is never overwritten by the block's advance.
class ProgressableMemoryAudioSource : public ProgressableAudioSource, public AudioMinMaxSupplier<float>
{
public:
    // A sample rate of 0 takes the buffer's.
    explicit ProgressableMemoryAudioSource(ReferenceCountedBuffer::Ptr buffer, double sampleRate = 0.0);

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    // Clamped to 0 ... total length.
    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    // The full length, including the part not decoded yet.
    juce::int64 getTotalLength() const override;
    // Never loops; looping is the playback processor's job.
    bool isLooping() const override { return false; }
    void setLooping(bool) override { }

    // The whole buffer counts as available: reads beyond the decoded part are
    // silent rather than refused. getNumSamplesDecoded tells how far decoding is.
    int64_t getAvailableLength() const override;
    bool isFullyAvailable() const override;
    double getSampleRate() const override { return m_sampleRate; }
    int getNumChannels() const override;
    float getLengthInSeconds() const override;

    int64_t getNumSamplesDecoded() const;
    const ReferenceCountedBuffer::Ptr& getBuffer() const { return m_buffer; }

    int64_t getNumSamples() const override;
    // Cut at the end of the buffer; (0, 0) for an empty range. Callers ask for
    // decoded ranges: the samples beyond samplesLoaded are not valid yet.
    std::pair<float, float> getMinMax(int channel, int64_t startSample, int64_t numSamples) const override;

private:
    const ReferenceCountedBuffer::Ptr m_buffer;
    std::atomic<int64_t> m_readPosition { 0 };
    const double m_sampleRate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressableMemoryAudioSource)
};
