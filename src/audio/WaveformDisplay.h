#pragma once

#include "audio/AudioMinMaxSupplier.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The compact peak summary of one piece of audio: per channel and per block of
// blockSize samples one (minimum, maximum) pair of signed 8-bit values, where v
// stands for the level v / 127. Sized once for the whole audio, all pairs (0, 0),
// and filled front to back while the audio is decoded. Message thread only.
class WaveformDisplayData
{
public:
    static constexpr int maxChannels = 40;

    struct PeakPair
    {
        int8_t min = 0;
        int8_t max = 0;

        bool operator==(const PeakPair& other) const { return min == other.min && max == other.max; }
    };

    // The channel count is capped at maxChannels (negative counts as 0); a block
    // size below 1 counts as 1, so empty audio still has one block per channel.
    WaveformDisplayData(int blockSize, int64_t numSamples, double sampleRate, int numChannels);

    // Summarises numSamples samples of every summarised channel, read from
    // channels[ch] from startIndex on, continuing at the write position. A null
    // channel pointer leaves that channel's pairs alone. Samples beyond the size
    // the summary was made for advance the write position but are not stored.
    void addBlock(const float* const* channels, int startIndex, int numSamples);

    int getBlockSize() const { return m_blockSize; }
    int64_t getNumSamples() const { return m_numSamples; }
    int getSampleRate() const { return m_sampleRate; }
    int getNumChannels() const { return m_numChannels; }
    int64_t getNumBlocks() const { return m_numBlocks; }
    int64_t getNumSamplesAdded() const { return m_numSamplesAdded; }

    // The first of the channel's getNumBlocks() pairs; null for a channel not summarised.
    const PeakPair* getChannelPairs(int channel) const;
    // (0, 0) outside the summary.
    PeakPair getPair(int channel, int64_t block) const;

    // The stored value of a sample level: round(level x 127), clamped to -128..127.
    static int8_t quantise(float level);

private:
    int m_blockSize;
    int64_t m_numSamples;
    int m_sampleRate;
    int m_numChannels;
    int64_t m_numBlocks;
    int64_t m_numSamplesAdded = 0;
    // Channel after channel, m_numBlocks pairs each.
    std::vector<PeakPair> m_peakPairs;
    std::array<PeakPair*, maxChannels> m_channelStarts {};

    JUCE_DECLARE_NON_COPYABLE(WaveformDisplayData)
};

// The drawable waveform summary of one piece of audio, shared by the audio model
// that feeds it and the views that draw it. Every fed block ends in an
// asynchronous change message (several feeds before delivery give one), which
// the views answer with a repaint. Message thread only.
class WaveformDisplay : public juce::ChangeBroadcaster
{
public:
    using MinMaxSupplier = AudioMinMaxSupplier<float>;

    // The one object that draws this display's summary (its renderer) hears
    // about new data and a new sample source straight away, before any repaint.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveformDataAdded() { }
        virtual void minMaxSupplierChanged(MinMaxSupplier* supplier) { }
    };

    // A mix-to-mono display summarises one channel whatever numChannels says.
    WaveformDisplay(int blockSize, int64_t numSamples, double sampleRate, int numChannels, bool mixToMono);
    ~WaveformDisplay() override;

    // Adds numSamples samples of the buffer from startSample on (cut to the
    // buffer's end) to the summary, mixing them to mono first when the display
    // does that, then tells the listener and posts a change message.
    void addBlock(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Exact sample extremes for drawing zoomed in (the song's decoded source or
    // the stem mixer); not owned, null allowed.
    void setMinMaxSupplier(MinMaxSupplier* supplier);
    MinMaxSupplier* getMinMaxSupplier() const { return m_minMaxSupplier; }

    void setListener(Listener* listener) { m_listener = listener; }
    Listener* getListener() const { return m_listener; }

    const std::shared_ptr<WaveformDisplayData>& getData() const { return m_data; }
    bool isMono() const { return m_isMono; }
    // Length in seconds, 0 without a sample rate.
    double getLengthInSeconds() const;

    // Mono mixes and feeds work through the samples in chunks of at most this many.
    static constexpr int monoChunkSize = 65536;

private:
    std::shared_ptr<WaveformDisplayData> m_data;
    const bool m_isMono;
    MinMaxSupplier* m_minMaxSupplier = nullptr;
    Listener* m_listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE(WaveformDisplay)
};
