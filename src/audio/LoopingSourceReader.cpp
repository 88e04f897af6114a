#include "audio/LoopingSourceReader.h"

#include <algorithm>
#include <cmath>

LoopingSourceReader::LoopingSourceReader() = default;

void LoopingSourceReader::prepare(int numChannels)
{
    m_fadeTail.setSize(std::max(numChannels, 1), fadeLength, false, true, true);
    m_fadedStart.setSize(std::max(numChannels, 1), fadeLength, false, true, true);
    m_fadedLength = 0;
    m_fadedPosition = 0;
}

void LoopingSourceReader::setLoop(bool looping, int64_t start, int64_t end)
{
    m_looping = looping && end > start;
    m_loopStart = start;
    m_loopEnd = end;
}

void LoopingSourceReader::setPosition(int64_t position)
{
    if (m_source != nullptr)
        m_source->setNextReadPosition(std::max<int64_t>(position, 0));
    m_fadedLength = 0;
    m_fadedPosition = 0;
    clearWraps();
}

int64_t LoopingSourceReader::getPosition() const
{
    if (m_source == nullptr)
        return 0;
    return m_source->getNextReadPosition() - (m_fadedLength - m_fadedPosition);
}

void LoopingSourceReader::readRaw(juce::AudioBuffer<float>& dest, int startSample, int count)
{
    if (count <= 0)
        return;
    if (m_source == nullptr)
    {
        for (int channel = 0; channel < dest.getNumChannels(); ++channel)
            dest.clear(channel, startSample, count);
        return;
    }
    m_source->getNextAudioBlock(juce::AudioSourceChannelInfo(&dest, startSample, count));
}

void LoopingSourceReader::read(juce::AudioBuffer<float>& dest, int startSample, int count)
{
    if (m_source == nullptr)
    {
        readRaw(dest, startSample, count);
        return;
    }

    int done = 0;
    // Every pass hands out faded samples, reads at least one sample or wraps, and a wrap lands
    // before the loop end; the bound only guards against a source that refuses to move.
    for (int pass = 0; done < count && pass < 3 * count + 3; ++pass)
    {
        if (m_fadedPosition < m_fadedLength)
        {
            const int length = std::min(count - done, m_fadedLength - m_fadedPosition);
            for (int channel = 0; channel < dest.getNumChannels(); ++channel)
                dest.copyFrom(channel, startSample + done, m_fadedStart,
                              std::min(channel, m_fadedStart.getNumChannels() - 1), m_fadedPosition, length);
            m_fadedPosition += length;
            done += length;
            continue;
        }

        const int64_t position = m_source->getNextReadPosition();
        if (m_looping && position >= m_loopEnd)
        {
            wrap(position);
            continue;
        }
        int chunk = count - done;
        if (m_looping)
            chunk = static_cast<int>(std::min<int64_t>(chunk, m_loopEnd - position));
        readRaw(dest, startSample + done, chunk);
        done += chunk;

        // Wrap as soon as the loop end is reached, so that the wrap is known even when a read ends
        // exactly there.
        if (m_looping && m_source->getNextReadPosition() >= m_loopEnd)
            wrap(m_source->getNextReadPosition());
    }
    if (done < count)
        for (int channel = 0; channel < dest.getNumChannels(); ++channel)
            dest.clear(channel, startSample + done, count - done);
}

void LoopingSourceReader::wrap(int64_t position)
{
    const int length = static_cast<int>(std::min<int64_t>(fadeLength, m_loopEnd - m_loopStart));
    readRaw(m_fadeTail, 0, length); // what would have followed the loop end
    m_source->setNextReadPosition(m_loopStart);
    readRaw(m_fadedStart, 0, length);
    fadeIntoLoopStart(length);
    recordWrap(position, m_loopStart);
}

void LoopingSourceReader::fadeIntoLoopStart(int length)
{
    m_fadedLength = length;
    m_fadedPosition = 0;
    if (length <= 0)
        return;

    // Correlation of the two sides over the fade: 1 for the same signal (a linear fade keeps the
    // level), 0 for unrelated ones (they add in power, so the gains are raised to keep it).
    const int channels = std::min(m_fadeTail.getNumChannels(), m_fadedStart.getNumChannels());
    double product = 0.0, tailEnergy = 0.0, startEnergy = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* tail = m_fadeTail.getReadPointer(channel);
        const float* start = m_fadedStart.getReadPointer(channel);
        for (int i = 0; i < length; ++i)
        {
            product += static_cast<double>(tail[i]) * start[i];
            tailEnergy += static_cast<double>(tail[i]) * tail[i];
            startEnergy += static_cast<double>(start[i]) * start[i];
        }
    }
    const double energies = tailEnergy * startEnergy;
    const float correlation
        = energies > 0.0 ? static_cast<float>(std::clamp(product / std::sqrt(energies), 0.0, 1.0)) : 1.0f;

    const float step = 1.0f / static_cast<float>(length + 1);
    for (int channel = 0; channel < channels; ++channel)
    {
        float* start = m_fadedStart.getWritePointer(channel);
        const float* tail = m_fadeTail.getReadPointer(channel);
        for (int i = 0; i < length; ++i)
        {
            const float in = static_cast<float>(i + 1) * step;
            const float out = 1.0f - in;
            const float keepLevel = 1.0f / std::sqrt(in * in + out * out + 2.0f * correlation * in * out);
            start[i] = keepLevel * (in * start[i] + out * tail[i]);
        }
    }
}

void LoopingSourceReader::recordWrap(int64_t from, int64_t to)
{
    if (m_numWraps > 0)
    {
        auto& last = m_wraps[static_cast<size_t>((m_firstWrap + m_numWraps - 1) % maxPendingWraps)];
        if (last.from == from && last.to == to)
        {
            ++last.count;
            return;
        }
    }
    // The list fills up only when the loop keeps moving faster than it is played; the processor
    // then finds its position beyond the loop end and jumps back itself.
    if (m_numWraps < maxPendingWraps)
    {
        m_wraps[static_cast<size_t>((m_firstWrap + m_numWraps) % maxPendingWraps)] = { from, to, 1 };
        ++m_numWraps;
    }
}

void LoopingSourceReader::popWrap()
{
    if (m_numWraps == 0)
        return;
    auto& first = m_wraps[static_cast<size_t>(m_firstWrap)];
    if (--first.count > 0)
        return;
    m_firstWrap = (m_firstWrap + 1) % maxPendingWraps;
    --m_numWraps;
}

void LoopingSourceReader::clearWraps()
{
    m_firstWrap = 0;
    m_numWraps = 0;
}
