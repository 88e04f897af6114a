/*
 * Plays a shared decoded buffer while the loader is still filling it. getNextAudioBlock copies
 * what lies below the published loaded count and pads the rest of the block with silence. It also
 * widens a mono source onto a second output channel. The read position is one atomic shared by the
 * audio thread and by seeks from other threads. Length queries report the whole allocated buffer,
 * and getNumSamplesDecoded tells how far decoding has got. getMinMax scans the buffer directly for
 * waveform views.
 */
#include "audio/ProgressableMemoryAudioSource.h"

#include <algorithm>

ProgressableMemoryAudioSource::ProgressableMemoryAudioSource(ReferenceCountedBuffer::Ptr buffer, double sampleRate)
    : m_buffer(std::move(buffer))
    , m_sampleRate(sampleRate != 0.0 ? sampleRate : (m_buffer != nullptr ? m_buffer->sampleRate : 0.0))
{
    jassert(m_buffer != nullptr);
}

void ProgressableMemoryAudioSource::prepareToPlay(int, double) { }

void ProgressableMemoryAudioSource::releaseResources() { }

void ProgressableMemoryAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    auto& dest = *info.buffer;
    const auto& source = m_buffer->buffer;
    const int requested = info.numSamples;
    if (requested <= 0)
        return;

    const int64_t decoded = m_buffer->getNumSamplesLoaded();
    int64_t position = m_readPosition.load(std::memory_order_acquire);
    // n is negative when the position lies beyond the decoded part. With 1000 decoded, position
    // 1200 and 512 requested, n is -200: nothing is copied and the swap below moves the position
    // to 1000. With position 800 instead, 200 samples are copied and 312 are silent.
    const int64_t n = std::min<int64_t>(decoded - position, requested);

    // The samples are read through their pointers only: the buffer's "cleared" flag is written
    // by the loader at every write and is no part of what the published count guards.
    const int channelsToCopy = std::min(source.getNumChannels(), dest.getNumChannels());
    if (n > 0)
        for (int ch = 0; ch < channelsToCopy; ++ch)
            dest.copyFrom(ch, info.startSample, source.getReadPointer(ch, static_cast<int>(position)),
                          static_cast<int>(n));

    // A position beyond the decoded part moves back to its end. If a seek came
    // in meanwhile, the seek wins.
    m_readPosition.compare_exchange_strong(position, position + n, std::memory_order_acq_rel);

    // A negative n counts as nothing filled, so the whole request is cleared.
    const int filled = static_cast<int>(std::max<int64_t>(n, 0));
    if (filled < requested)
    {
        const int restStart = info.startSample + filled;
        const int restLength = requested - filled;
        // When the gap covers the entire destination, one call clears all of it.
        if (restStart == 0 && restLength == dest.getNumSamples())
            dest.clear();
        else
            for (int ch = 0; ch < dest.getNumChannels(); ++ch)
                dest.clear(ch, restStart, restLength);
    }

    // A mono source plays on both sides; further channels stay silent.
    for (int ch = source.getNumChannels(); ch < dest.getNumChannels(); ++ch)
    {
        // Channel 0 is copied after the padding, so the silence is duplicated along with the
        // audio.
        if (ch == 1 && source.getNumChannels() == 1)
            dest.copyFrom(1, info.startSample, dest, 0, info.startSample, requested);
        else
            dest.clear(ch, info.startSample, requested);
    }
}

void ProgressableMemoryAudioSource::setNextReadPosition(juce::int64 newPosition)
{
    // The clamp uses the full length, not the decoded count. A seek past the decoded part is
    // pulled back by the next block.
    m_readPosition.store(std::clamp<int64_t>(newPosition, 0, getTotalLength()), std::memory_order_release);
}

juce::int64 ProgressableMemoryAudioSource::getNextReadPosition() const
{
    return m_readPosition.load(std::memory_order_acquire);
}

juce::int64 ProgressableMemoryAudioSource::getTotalLength() const
{
    return m_buffer->buffer.getNumSamples();
}

int64_t ProgressableMemoryAudioSource::getAvailableLength() const
{
    return getTotalLength();
}

bool ProgressableMemoryAudioSource::isFullyAvailable() const
{
    // Available length returns the total length, so this is always true.
    return getAvailableLength() == getTotalLength();
}

int ProgressableMemoryAudioSource::getNumChannels() const
{
    return m_buffer->buffer.getNumChannels();
}

float ProgressableMemoryAudioSource::getLengthInSeconds() const
{
    return m_sampleRate > 0.0 ? static_cast<float>(static_cast<double>(getTotalLength()) / m_sampleRate) : 0.0f;
}

int64_t ProgressableMemoryAudioSource::getNumSamplesDecoded() const
{
    return m_buffer->getNumSamplesLoaded();
}

int64_t ProgressableMemoryAudioSource::getNumSamples() const
{
    return getAvailableLength();
}

std::pair<float, float> ProgressableMemoryAudioSource::getMinMax(int channel, int64_t startSample,
                                                                 int64_t numSamples) const
{
    const auto& source = m_buffer->buffer;
    // Bad channels and negative starts give (0, 0) rather than reading outside the buffer.
    if (channel < 0 || channel >= source.getNumChannels() || startSample < 0)
        return { 0.0f, 0.0f };

    // The count is cut at the buffer's end. For example, a start of 900 with 200 requested on a
    // 1000-sample buffer scans 100.
    const int64_t count = std::min<int64_t>(numSamples, source.getNumSamples() - startSample);
    if (count <= 0)
        return { 0.0f, 0.0f };

    const auto range = juce::FloatVectorOperations::findMinAndMax(
        source.getReadPointer(channel, static_cast<int>(startSample)), static_cast<int>(count));
    return { range.getStart(), range.getEnd() };
}
