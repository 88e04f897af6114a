#pragma once

#include "audio/AudioMinMaxSupplier.h"
#include "audio/ReferenceCountedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** Plays one channel (or a pair) of a shared decoded buffer as a track of a mixer: a file with
    more than two channels becomes a mixer of one-channel tracks over the same buffer.

    Only the decoded part (the buffer's samplesLoaded) is played; beyond it the block is silent.
    getNextAudioBlock runs on the audio thread without locks or allocation; the read position is
    an atomic, and a seek made during a block wins over the block's advance.
*/
class AudioBufferChannelAsAudioSource : public juce::PositionableAudioSource, public AudioMinMaxSupplier<float>
{
public:
    // secondChannel -1 plays sourceChannel on both output sides.
    AudioBufferChannelAsAudioSource(ReferenceCountedBuffer::Ptr buffer, int sourceChannel, int secondChannel = -1);

    // Rewinds to the start.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    // Clamped to 0 ... the buffer's length.
    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping(bool) override { }

    // The buffer's full length.
    int64_t getNumSamples() const override;
    // Channel counts from sourceChannel; (0, 0) for a clear buffer, a count below 1 or a channel
    // outside the buffer. The range is cut at the buffer's end.
    std::pair<float, float> getMinMax(int channel, int64_t startSample, int64_t numSamples) const override;

    int getSourceChannel() const { return m_sourceChannel; }
    int getSecondChannel() const { return m_secondChannel; }
    const ReferenceCountedBuffer::Ptr& getBuffer() const { return m_buffer; }

private:
    const ReferenceCountedBuffer::Ptr m_buffer;
    const int m_sourceChannel;
    const int m_secondChannel;
    std::atomic<int> m_readPosition { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioBufferChannelAsAudioSource)
};
