#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Reads a song source for the playback processor as one stream that wraps at the end of the
    loop: with looping on, the samples after the loop end are never read into the stream, and the
    loop start follows the loop end directly. The processor feeds this stream to its time-stretcher
    (or plays it as it is at normal speed and pitch), so the wrap happens in the audio itself, ahead
    of the processor's read position by the stretcher's look-ahead. Each wrap is remembered until
    the read position reaches it, so that the position jumps when the heard audio does.

    At a wrap the audio that would have followed the loop end is faded out over the first samples
    of the loop start, which hides the jump between two unrelated points of the song. The fade
    keeps the level steady whether the two sides are alike (a loop of whole bars of a steady
    tone: a plain linear fade) or unrelated (an equal-power fade), by their correlation.

    Audio thread only, once prepared: nothing here allocates, frees or locks.
*/
class LoopingSourceReader
{
public:
    /** Where the stream jumped: when the song position `from` is reached, it goes on at `to`;
        `count` times in a row for a loop so short that it wraps again before that is reached. */
    struct Wrap
    {
        int64_t from = 0;
        int64_t to = 0;
        int count = 1;
    };

    static constexpr int fadeLength = 512;
    static constexpr int maxPendingWraps = 16;

    LoopingSourceReader();

    /** Not real-time: sizes the fade buffers for up to `numChannels` channels. */
    void prepare(int numChannels);

    /** The source read from; not owned. Null makes every read silent. */
    void setSource(juce::PositionableAudioSource* source) { m_source = source; }

    /** Loop bounds in song samples; end is above start. Takes effect at the next read. */
    void setLoop(bool looping, int64_t start, int64_t end);

    /** Positions the source; forgets pending wraps and any fade in progress. */
    void setPosition(int64_t position);
    /** The song position of the next sample of the stream. */
    int64_t getPosition() const;

    /** Reads `count` samples of the stream into `dest` from `startSample`, wrapping at the loop end. */
    void read(juce::AudioBuffer<float>& dest, int startSample, int count);

    /** Reads `count` samples straight from the source, ignoring the loop. */
    void readRaw(juce::AudioBuffer<float>& dest, int startSample, int count);

    bool hasPendingWrap() const { return m_numWraps > 0; }
    const Wrap& getNextWrap() const { return m_wraps[static_cast<size_t>(m_firstWrap)]; }
    void popWrap();
    void clearWraps();

private:
    void wrap(int64_t position);
    void recordWrap(int64_t from, int64_t to);
    void fadeIntoLoopStart(int length);

    juce::PositionableAudioSource* m_source = nullptr;
    bool m_looping = false;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = 0;

    // The start of the loop with the continuation after its end faded into it, read at the wrap
    // and handed out before the source is read again.
    juce::AudioBuffer<float> m_fadeTail;
    juce::AudioBuffer<float> m_fadedStart;
    int m_fadedLength = 0;
    int m_fadedPosition = 0;

    std::array<Wrap, maxPendingWraps> m_wraps {};
    int m_firstWrap = 0;
    int m_numWraps = 0;

    JUCE_DECLARE_NON_COPYABLE(LoopingSourceReader)
};
