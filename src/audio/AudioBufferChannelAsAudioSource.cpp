/*
 * Plays one channel of a shared, possibly still-loading sample buffer as an audio source,
 * optionally with a second channel on output 1, and answers length and min/max queries over that
 * buffer. The read position is atomic: setNextReadPosition stores a clamped value, and
 * getNextAudioBlock only advances it when no seek arrived meanwhile.
 */
#include "audio/AudioBufferChannelAsAudioSource.h"

#include <algorithm>

AudioBufferChannelAsAudioSource::AudioBufferChannelAsAudioSource(ReferenceCountedBuffer::Ptr buffer, int sourceChannel,
                                                                 int secondChannel)
    : m_buffer(std::move(buffer))
    , m_sourceChannel(sourceChannel)
    , m_secondChannel(secondChannel)
{
    jassert(m_buffer != nullptr);
}

void AudioBufferChannelAsAudioSource::prepareToPlay(int, double)
{
    m_readPosition.store(0, std::memory_order_release);
}

void AudioBufferChannelAsAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    auto& dest = *info.buffer;
    const int requested = info.numSamples;
    if (requested <= 0 || dest.getNumChannels() == 0)
        return;

    const auto& source = m_buffer->buffer;
    // Only samples already decoded are played. For example, with 1000 loaded, position 900 and 512
    // requested, n is 100 and the remaining 412 are silence.
    const int decoded = std::min(m_buffer->getNumSamplesLoaded(), source.getNumSamples());
    int position = m_readPosition.load(std::memory_order_acquire);
    const int n = std::clamp(decoded - position, 0, requested);

    const auto copyChannel = [&](int sourceChannel, int destChannel)
    {
        if (destChannel >= dest.getNumChannels())
            return;
        // A missing source channel or a cleared buffer writes silence instead of copying.
        if (sourceChannel < 0 || sourceChannel >= source.getNumChannels() || source.hasBeenCleared())
            dest.clear(destChannel, info.startSample, n);
        else
            dest.copyFrom(destChannel, info.startSample, source, sourceChannel, position, n);
    };
    if (n > 0)
    {
        copyChannel(m_sourceChannel, 0);
        if (m_secondChannel >= 0)
            copyChannel(m_secondChannel, 1);
    }
    // A seek that came in during the block wins over the advance.
    m_readPosition.compare_exchange_strong(position, position + n, std::memory_order_acq_rel);

    // Past the decoded end, every output channel is zero-filled for the rest of the block, and the
    // position stops at the decoded count.
    if (n < requested)
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.clear(ch, info.startSample + n, requested - n);

    // Without a second channel, mono output is mirrored to channel 1; channels from 2 upward are
    // always silent.
    if (m_secondChannel < 0 && dest.getNumChannels() > 1)
        dest.copyFrom(1, info.startSample, dest, 0, info.startSample, requested);
    for (int ch = 2; ch < dest.getNumChannels(); ++ch)
        dest.clear(ch, info.startSample, requested);
}

void AudioBufferChannelAsAudioSource::setNextReadPosition(juce::int64 newPosition)
{
    // Clamps to the buffer's full size, not to the decoded count, so a seek may land past what is
    // loaded yet and then plays silence.
    m_readPosition.store(static_cast<int>(std::clamp<juce::int64>(newPosition, 0, getTotalLength())),
                         std::memory_order_release);
}

juce::int64 AudioBufferChannelAsAudioSource::getNextReadPosition() const
{
    return m_readPosition.load(std::memory_order_acquire);
}

juce::int64 AudioBufferChannelAsAudioSource::getTotalLength() const
{
    return m_buffer->buffer.getNumSamples();
}

int64_t AudioBufferChannelAsAudioSource::getNumSamples() const
{
    return getTotalLength();
}

std::pair<float, float> AudioBufferChannelAsAudioSource::getMinMax(int channel, int64_t startSample,
                                                                   int64_t numSamples) const
{
    const auto& source = m_buffer->buffer;
    // The channel is an offset from the source channel, so 1 reads the channel after it, not
    // m_secondChannel.
    const int sourceChannel = m_sourceChannel + channel;
    if (startSample < 0 || sourceChannel < 0 || sourceChannel >= source.getNumChannels() || source.hasBeenCleared())
        return { 0.0f, 0.0f };
    // Trimmed to the buffer's end. For example, 100 samples from 950 in a 1000-sample buffer
    // become 50.
    numSamples = std::min<int64_t>(numSamples, source.getNumSamples() - startSample);
    if (numSamples < 1)
        return { 0.0f, 0.0f };
    const auto range = juce::FloatVectorOperations::findMinAndMax(source.getReadPointer(sourceChannel) + startSample,
                                                                  static_cast<int>(numSamples));
    return { range.getStart(), range.getEnd() };
}
