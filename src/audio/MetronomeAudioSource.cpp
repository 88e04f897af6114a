/*
 * Renders metronome clicks by sending MIDI note-on events to a juce::Synthesiser with one
 * SamplerVoice, whose sounds are built-in WAV clicks mapped one to each note number from 1 to
 * numSounds. renderBlock cuts each block into pieces no longer than the click buffer. Each piece
 * schedules clicks either free-running from a tempo and m_phase, or along the bar list using
 * m_cursor and m_expectedPosition. The cursor is found again whenever the song position does not
 * continue where the previous piece ended. The mono click buffer is then mixed into the first two
 * output channels, and ticks reach the message thread through m_tickFifo.
 */
#include "audio/MetronomeAudioSource.h"

#include "audio/SamplerZones.h"

#include <cmath>

namespace
{
// Indexed by sound number minus one, so the order must match the numbers given to builtInClick.
const char* const soundNames[MetronomeAudioSource::numSounds]
    = { "clave lo", "clave hi", "snap",    "tambourine", "stick lo", "stick hi", "block",
        "thud",     "blip lo",  "blip hi", "pop lo",     "pop hi",   "click",    "soft click" };
}

MetronomeAudioSource::MetronomeAudioSource()
{
    m_formats.registerFormat(new juce::WavAudioFormat(), true);
    m_sounds.reserve(numSounds);
    // Numbering starts at 1 because addClick treats 0 or less as no click.
    for (int number = 1; number <= numSounds; ++number)
    {
        const auto click = builtInClick(number);
        m_sounds.push_back({ soundNames[number - 1], number, click.data, click.size });
    }
    // With one voice and stealing enabled, a new click cuts off the one still sounding instead of
    // being dropped.
    m_synth.addVoice(new juce::SamplerVoice());
    m_synth.setNoteStealingEnabled(true);
    for (const auto& sound : m_sounds)
    {
        if (sound.data == nullptr)
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader;
        for (auto* format : m_formats)
        {
            auto stream = std::make_unique<juce::MemoryInputStream>(sound.data, static_cast<size_t>(sound.size), false);
            reader.reset(format->createReaderFor(stream.get(), true));
            if (reader != nullptr)
            {
                // On success the reader owns the stream, so the unique_ptr lets go of it.
                stream.release();
                break;
            }
        }
        if (reader == nullptr)
            continue;
        juce::BigInteger notes;
        notes.setBit(sound.number);
        // Each sound answers only its own note number and keeps at most the first second of its
        // sample, with no attack or release.
        m_synth.addSound(new juce::SamplerSound(sound.name, *reader, notes, 0, 0.0, 0.0, 1.0));
    }
    // Reserves 2048 bytes of event storage ahead of use, and a one-channel click buffer that
    // prepareToPlay resizes.
    m_events.ensureSize(2048);
    m_clickBuffer.setSize(1, 1024);
    // Ticks reach the message thread through a timer; without a message loop nobody listens.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        m_tickTimer.startTimer(10);
}

MetronomeAudioSource::~MetronomeAudioSource()
{
    m_tickTimer.stopTimer();
}

void MetronomeAudioSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    // The click buffer holds twice the expected block; longer blocks are split by renderBlock.
    const int length = std::max(1, 2 * samplesPerBlockExpected);
    if (m_clickBuffer.getNumChannels() != 1 || m_clickBuffer.getNumSamples() != length)
        m_clickBuffer.setSize(1, length);
    m_synth.setCurrentPlaybackSampleRate(sampleRate);
    m_sampleRate = sampleRate;
}

void MetronomeAudioSource::swapBarList(std::shared_ptr<const BeatTimings>& bars)
{
    // The previous list goes back to the caller through the argument. An expected position of -1
    // makes the next piece search the new list for its cursor.
    std::swap(m_bars, bars);
    m_cursor = 0;
    m_expectedPosition = -1;
}

void MetronomeAudioSource::swapTimeSignatures(std::unique_ptr<std::vector<TimeSignature>>& signatures)
{
    std::swap(m_timeSignatures, signatures);
    m_expectedPosition = -1;
}

void MetronomeAudioSource::notifyFgThread(int tick)
{
    if (m_tickCallback.load() == nullptr)
        return;
    // When the fifo is full, blockSize1 is 0 and the tick is dropped.
    const auto scope = m_tickFifo.write(1);
    if (scope.blockSize1 > 0)
        m_ticks[static_cast<size_t>(scope.startIndex1)] = tick;
}

void MetronomeAudioSource::deliverTicks()
{
    // Takes every ready tick; the second range covers the part that wrapped round the end of the
    // ring.
    const auto scope = m_tickFifo.read(m_tickFifo.getNumReady());
    auto* callback = m_tickCallback.load();
    const auto deliver = [&](int start, int count)
    {
        for (int i = 0; i < count; ++i)
            if (callback != nullptr && *callback)
                (*callback)(m_ticks[static_cast<size_t>(start + i)]);
    };
    deliver(scope.startIndex1, scope.blockSize1);
    deliver(scope.startIndex2, scope.blockSize2);
}

void MetronomeAudioSource::addClick(int sound, int offset)
{
    if (sound <= 0)
        return;
    // Note-on on the 1-based m_channel, note number masked to 7 bits, full velocity.
    const auto status = static_cast<juce::uint8>(0x90 | (m_channel - 1));
    const juce::uint8 bytes[] = { status, static_cast<juce::uint8>(sound & 0x7F), 127 };
    m_events.addEvent(bytes, 3, offset);
}

int MetronomeAudioSource::numeratorAt(double time) const
{
    // Without a time signature the bar takes the beats per bar set for the metronome.
    if (m_timeSignatures == nullptr || m_timeSignatures->empty())
        return beatsPerBar.load();
    const auto& list = *m_timeSignatures;
    // The last signature starting at or before the time wins, with a small tolerance; a time
    // before the first signature uses the first.
    const TimeSignature* found = &list.front();
    for (const auto& signature : list)
    {
        if (signature.startTime <= time + 0.00001)
            found = &signature;
        else
            break;
    }
    return found->numerator;
}

void MetronomeAudioSource::addDivisions(const BarBeat& from, const BarBeat& to, int n, double speed, int pos)
{
    const int s = subdivisions.load();
    const int beats = numeratorAt(from.time);
    if (beats < 1 || s < 1)
        return;
    // Integer samples per subdivision; a bar of 88200 samples in 4/4 with 2 subdivisions gives
    // 11025. A step of zero adds nothing.
    const int step = ((to.samplePosition - from.samplePosition) / beats) / s;
    if (step < 1)
        return;
    // j starts at 1 because the bar's own start gets the accent elsewhere. Multiples of s get the
    // beat sound and the rest the subdivision sound, and song samples are divided by speed to give
    // output offsets.
    for (int j = 1; j < beats * s; ++j)
    {
        const int offset = static_cast<int>((from.samplePosition + j * step - pos) / speed);
        if (offset >= 0 && offset < n)
            addClick(j % s == 0 ? beatSound.load() : subdivisionSound.load(), offset);
    }
}

void MetronomeAudioSource::scheduleFreeRunning(int n)
{
    if (m_phaseResetRequested.exchange(false))
        m_phase = 0;
    const int s = std::max(1, subdivisions.load());
    const int beats = std::max(1, beatsPerBar.load());
    const float bpm = freeRunningBpm.load();
    if (!(bpm > 0.0f))
        return;
    // Samples per beat: 48000 Hz at 120 bpm gives 24000. The loop covers two bars of subdivisions,
    // so a piece crossing the bar line still gets its clicks.
    const double p = m_sampleRate * 60.0 / bpm;
    for (int i = 0; i < 2 * s * beats; ++i)
    {
        const int t = static_cast<int>(p * i / s - m_phase);
        if (t > n)
            break;
        if (t >= 0 && t < n)
        {
            const int sound = i % (beats * s) == 0 ? accentSound.load()
                : i % s == 0                       ? beatSound.load()
                                                   : subdivisionSound.load();
            addClick(sound, t);
            notifyFgThread(i);
        }
    }
    const int barLength = std::max(1, static_cast<int>(p * beats));
    // The phase wraps at the bar length, 96000 samples for four beats in that example, so i counts
    // from the bar start.
    m_phase = (m_phase + n) % barLength;
}

void MetronomeAudioSource::scheduleGrid(int n, double speed)
{
    if (m_bars == nullptr)
        return;
    const auto& bars = *m_bars;
    const int pos = m_expectedPosition;
    const double span = speed * n;
    // Inside a bar, its divisions falling in this piece are added first; its accent is replayed
    // only when the bar starts less than one output sample before the piece.
    if (m_cursor < bars.size() && m_cursor > 0)
    {
        const auto& previous = bars[m_cursor - 1];
        addDivisions(previous, bars[m_cursor], n, speed, pos);
        const int beats = numeratorAt(previous.time);
        const int s = subdivisions.load();
        const bool hasStep
            = beats >= 1 && s >= 1 && ((bars[m_cursor].samplePosition - previous.samplePosition) / beats) / s >= 1;
        if (hasStep && static_cast<int>((previous.samplePosition - pos) / speed) == 0)
            addClick(accentSound.load(), 0);
    }
    // Each bar starting before the end of the span gets an accent, then its divisions up to the
    // next bar.
    while (m_cursor < bars.size() && bars[m_cursor].samplePosition < pos + span)
    {
        const auto& bar = bars[m_cursor];
        const int offset = static_cast<int>((bar.samplePosition - pos) / speed);
        if (offset >= 0 && offset < n)
            addClick(accentSound.load(), offset);
        ++m_cursor;
        if (m_cursor < bars.size())
            addDivisions(bar, bars[m_cursor], n, speed, pos);
    }
    // The next piece is expected to start where this span ends; any other position triggers a new
    // search.
    m_expectedPosition = pos + static_cast<int>(span);
}

void MetronomeAudioSource::renderPiece(juce::AudioBuffer<float>& output, int start, int n, int songPosition,
                                       double speed)
{
    if (m_bars != nullptr && (m_expectedPosition == -1 || m_expectedPosition != songPosition))
    {
        m_expectedPosition = songPosition;
        m_cursor = 0;
        // The cursor ends at the first bar after the song position, so the bar being played is at
        // cursor minus one.
        while (m_cursor < m_bars->size() && (*m_bars)[m_cursor].samplePosition <= songPosition)
            ++m_cursor;
    }
    m_events.clear();
    if (freeRunning.load())
        scheduleFreeRunning(n);
    else
        scheduleGrid(n, speed > 0.0 ? speed : 1.0);

    if (!m_clickBuffer.hasBeenCleared())
        m_clickBuffer.clear();
    m_synth.renderNextBlock(m_clickBuffer, m_events, 0, n);
    // Volume is clamped to 0..2 and then doubled, so the gain reaches at most 4 before the side
    // gains.
    const float level = juce::jlimit(0.0f, 2.0f, volume.load()) * 2.0f;
    output.addFrom(0, start, m_clickBuffer, 0, 0, n, level * leftGain.load());
    if (output.getNumChannels() > 1)
        output.addFrom(1, start, m_clickBuffer, 0, 0, n, level * rightGain.load());
}

void MetronomeAudioSource::renderBlock(const juce::AudioSourceChannelInfo& info, int songPosition, double speed)
{
    // A block longer than the click buffer is rendered in pieces of its length.
    const int pieceLength = m_clickBuffer.getNumSamples();
    for (int done = 0; done < info.numSamples;)
    {
        const int n = std::min(pieceLength, info.numSamples - done);
        // Each piece starts at the song position advanced by the samples already played times the
        // speed.
        const int position = songPosition + static_cast<int>(done * speed);
        renderPiece(*info.buffer, info.startSample + done, n, position, speed);
        done += n;
    }
}
