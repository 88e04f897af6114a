/*
 * Builds and feeds the 8-bit peak summary that waveform views draw. WaveformDisplayData allocates
 * one flat array of (min, max) pairs for all channels at construction and fills it in write order
 * as addBlock is called, merging pieces that land in the same block. WaveformDisplay wraps it and,
 * when set to mono, mixes buffers down to one channel in bounded chunks first. After every feed it
 * tells its listener directly and then broadcasts a change message.
 */
#include "audio/WaveformDisplay.h"

#include "document/WaveformBlockLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Inputs are sanitised before the block count is taken: a non-finite or non-positive rate becomes
// 0 and any other rate is truncated, so 44100.7 is kept as 44100.
WaveformDisplayData::WaveformDisplayData(int blockSize, int64_t numSamples, double sampleRate, int numChannels)
    : m_blockSize(std::max(blockSize, 1))
    , m_numSamples(std::max<int64_t>(numSamples, 0))
    , m_sampleRate(sampleRate > 0.0 && std::isfinite(sampleRate) ? static_cast<int>(sampleRate) : 0)
    , m_numChannels(std::clamp(numChannels, 0, maxChannels))
    , m_numBlocks(WaveformBlockLayout::numBlocks(m_numSamples, m_blockSize))
{
    if (m_numChannels == 0)
        return;
    // One allocation serves all channels; each channel's start pointer is taken after the resize,
    // since resizing would move the storage.
    m_peakPairs.resize(static_cast<size_t>(m_numChannels * m_numBlocks));
    for (int ch = 0; ch < m_numChannels; ++ch)
        m_channelStarts[static_cast<size_t>(ch)] = m_peakPairs.data() + ch * m_numBlocks;
}

int8_t WaveformDisplayData::quantise(float level)
{
    // Example: 0.5 scales to 63.5 and rounds to 64, and -1.0 gives -127; only levels below about
    // -1.0079 reach -128, and NaN is stored as 0.
    const double scaled = static_cast<double>(level) * 127.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled <= -128.0)
        return -128;
    if (scaled >= 127.0)
        return 127;
    return static_cast<int8_t>(std::lround(scaled));
}

const WaveformDisplayData::PeakPair* WaveformDisplayData::getChannelPairs(int channel) const
{
    if (channel < 0 || channel >= m_numChannels)
        return nullptr;
    return m_channelStarts[static_cast<size_t>(channel)];
}

WaveformDisplayData::PeakPair WaveformDisplayData::getPair(int channel, int64_t block) const
{
    const auto* pairs = getChannelPairs(channel);
    if (pairs == nullptr || block < 0 || block >= m_numBlocks)
        return {};
    return pairs[block];
}

void WaveformDisplayData::addBlock(const float* const* channels, int startIndex, int numSamples)
{
    if (numSamples <= 0)
        return;
    // The write position advances even when nothing is stored, so feeds with no channels still
    // keep later samples aligned to their blocks.
    const int64_t first = m_numSamplesAdded;
    const int64_t end = first + numSamples;
    m_numSamplesAdded = end;
    if (m_numChannels == 0 || channels == nullptr)
        return;

    // Only the blocks the summary was sized for are written: a longer feed must not
    // run past the array.
    const int64_t storedEnd = std::min(end, m_numBlocks * m_blockSize);
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        const float* samples = channels[ch];
        if (samples == nullptr)
            continue;
        PeakPair* pairs = m_channelStarts[static_cast<size_t>(ch)];

        // Each pass covers the part of the feed inside one block. Example: block size 256, write
        // position 200 and 100 samples: samples 200..255 finish block 0 and samples 256..299 start
        // block 1.
        for (int64_t pos = first; pos < storedEnd;)
        {
            const int64_t block = WaveformBlockLayout::blockOf(pos, m_blockSize);
            const int64_t blockStart = block * m_blockSize;
            const int64_t pieceEnd = std::min(storedEnd, blockStart + m_blockSize);

            // NaNs fail both comparisons and so are skipped.
            float lowest = std::numeric_limits<float>::infinity();
            float highest = -std::numeric_limits<float>::infinity();
            const float* piece = samples + startIndex + (pos - first);
            for (int64_t i = 0, n = pieceEnd - pos; i < n; ++i)
            {
                const float v = piece[i];
                if (v < lowest)
                    lowest = v;
                if (v > highest)
                    highest = v;
            }
            if (lowest > highest)
                lowest = highest = 0.0f; // nothing but NaNs

            PeakPair found { quantise(lowest), quantise(highest) };
            PeakPair& stored = pairs[block];
            // A piece starting at its block's first sample replaces the pair; a later piece widens
            // the pair that earlier feeds stored.
            if (pos == blockStart)
                stored = found;
            else
                stored = { std::min(stored.min, found.min), std::max(stored.max, found.max) };

            // A flat block still draws a line one step high.
            if (stored.min == stored.max)
            {
                if (stored.max == 127)
                    stored.min = 126;
                else
                    ++stored.max;
            }
            pos = pieceEnd;
        }
    }
}

WaveformDisplay::WaveformDisplay(int blockSize, int64_t numSamples, double sampleRate, int numChannels, bool mixToMono)
    : m_data(std::make_shared<WaveformDisplayData>(blockSize, numSamples, sampleRate, mixToMono ? 1 : numChannels))
    , m_isMono(mixToMono)
{
}

WaveformDisplay::~WaveformDisplay() = default;

double WaveformDisplay::getLengthInSeconds() const
{
    if (m_data->getSampleRate() <= 0)
        return 0.0;
    return static_cast<double>(m_data->getNumSamples()) / m_data->getSampleRate();
}

void WaveformDisplay::setMinMaxSupplier(MinMaxSupplier* supplier)
{
    m_minMaxSupplier = supplier;
    if (m_listener != nullptr)
        m_listener->minMaxSupplierChanged(supplier);
}

void WaveformDisplay::addBlock(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // A negative start counts as 0 and the count is cut to the buffer's end; when no samples
    // remain nothing is done, not even notification.
    startSample = std::max(startSample, 0);
    numSamples = std::min(numSamples, buffer.getNumSamples() - startSample);
    if (numSamples <= 0)
        return;

    const int bufferChannels = buffer.getNumChannels();
    if (!m_isMono)
    {
        // Channels the buffer lacks stay as they are (null pointers).
        std::array<const float*, WaveformDisplayData::maxChannels> channels {};
        // Buffer channels past maxChannels are ignored.
        for (int ch = 0; ch < std::min(bufferChannels, WaveformDisplayData::maxChannels); ++ch)
            channels[static_cast<size_t>(ch)] = buffer.getReadPointer(ch);
        m_data->addBlock(channels.data(), startSample, numSamples);
    }
    else if (bufferChannels == 0)
    {
        // With no channels to mix, only the write position moves.
        m_data->addBlock(nullptr, 0, numSamples);
    }
    else
    {
        // Two channels are averaged; any other count is summed and scaled by 0.70710677.
        const float gain = bufferChannels == 2 ? 0.5f : 0.70710677f;
        juce::AudioBuffer<float> mono(1, std::min(numSamples, monoChunkSize));
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min(monoChunkSize, numSamples - done);
            mono.copyFrom(0, 0, buffer, 0, startSample + done, n);
            // A buffer marked as cleared is silent, so copying channel 0 alone is enough.
            if (bufferChannels > 1 && !buffer.hasBeenCleared())
                for (int ch = 1; ch < bufferChannels; ++ch)
                    mono.addFrom(0, 0, buffer, ch, startSample + done, n);
            mono.applyGain(0, 0, n, gain);
            const float* channel = mono.getReadPointer(0);
            m_data->addBlock(&channel, 0, n);
            done += n;
        }
    }

    // The listener hears first and synchronously; views get the change message later.
    if (m_listener != nullptr)
        m_listener->waveformDataAdded();
    sendChangeMessage();
}
