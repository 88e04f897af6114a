#include "audio/DspProcessor.h"

#include "audio/MetronomeAudioSource.h"

#include "audio/StereoBalance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// A buffer that refers to outside channels keeps up to 31 channel pointers without allocating.
constexpr int maxChannels = 31;

// Bounds the stretcher's feeding loop in one block, against a stretcher that never has enough.
constexpr int maxFeedPasses = 256;

// How far the heard audio may lie from the read position after speed changes: the stretcher
// switches speed only as the audio it has buffered comes out, up to about 2,500 samples later.
constexpr int alignRange = 3072;

// The stretcher's pitch for the processor's pitch scale. At exactly 1 the engine switches its
// resampler off, and on again for any other value; either switch makes the audio jump by the
// resampler's delay, a click in the middle of playback. Just above 1 it stays on, inaudibly.
float stretcherPitch(float pitchScale)
{
    return pitchScale == 1.0f ? std::nextafter(1.0f, 2.0f) : pitchScale;
}

int64_t roundToSample(double position)
{
    return static_cast<int64_t>(std::nearbyint(position)); // ties to even
}

void clearRange(juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (numSamples <= 0)
        return;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, start, numSamples);
}
} // namespace

DspProcessor::DspProcessor(AudioEngine* engine)
    : m_engine(engine)
{
    if (m_engine != nullptr)
    {
        m_engine->addListener(this);
        OnAudioDeviceChanged(m_engine->getCurrentDevice());
    }
}

DspProcessor::~DspProcessor()
{
    if (m_engine != nullptr)
        m_engine->removeListener(this);
}

void DspProcessor::OnAudioDeviceChanged(juce::AudioIODevice* device)
{
    if (device != nullptr)
        m_outputLatency.store(device->getOutputLatencyInSamples(), std::memory_order_relaxed);
    m_device = device;
}

void DspProcessor::setChannelIndices(std::vector<int> mainChannels, std::vector<int> metronomeChannels)
{
    m_mainChannels = std::move(mainChannels);
    m_metronomeChannels = std::move(metronomeChannels);
}

void DspProcessor::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    if (m_engine != nullptr)
    {
        if (m_engine->getCurrentDevice() != m_device)
            OnAudioDeviceChanged(m_engine->getCurrentDevice());
        if (const auto* manager = m_engine->getDeviceManager())
            setChannelIndices(manager->getMainChannelIndices(), manager->getMetronomeChannelIndices());
    }
    prepare({ sampleRate, static_cast<juce::uint32>(std::max(samplesPerBlockExpected, 1)), 2 });
    if (m_metronomeSource != nullptr)
        m_metronomeSource->prepareToPlay(std::max(samplesPerBlockExpected, 1), sampleRate);
}

void DspProcessor::prepare(const juce::dsp::ProcessSpec& spec)
{
    m_sampleRate.store(spec.sampleRate, std::memory_order_relaxed);
    m_blockSize = std::max(static_cast<int>(spec.maximumBlockSize), 1);

    // The stretcher takes a stereo pair, whatever the main channel count.
    const int channels = std::max(2, static_cast<int>(m_mainChannels.size()));
    if (m_scratch.getNumChannels() != channels || m_scratch.getNumSamples() != 2 * m_blockSize)
        m_scratch.setSize(channels, 2 * m_blockSize);
    m_crossFadeBuffer.setSize(2, m_blockSize);
    m_alignBuffer.setSize(2, m_blockSize + 2 * alignRange);
    m_reader.prepare(2);

    m_stretcher.prepare({ spec.sampleRate, static_cast<juce::uint32>(m_blockSize), 2 });
    if (spec.sampleRate != m_extraStartDelayRate)
    {
        measureExtraStartDelay();
        m_extraStartDelayRate = spec.sampleRate;
    }
    m_stretcher.setSpeed(static_cast<float>(m_speed));
    m_stretcher.setPitchScale(stretcherPitch(m_pitchScale));

    reset();
    m_readPosition.store(roundToSample(m_position), std::memory_order_release);
}

void DspProcessor::measureExtraStartDelay()
{
    // Once its resampler has been sized for the largest transpositions, the stretcher's audio
    // comes out about a hundred samples later than its start delay says. Measured here on noise,
    // so that a primed stretcher is in step with the read position, and with the song itself
    // when the processor fades between the two.
    m_extraStartDelay = 0;
    m_stretcher.setSpeed(1.0f);
    m_stretcher.setPitchScale(stretcherPitch(1.0f));
    m_stretcher.reset();

    constexpr int length = 12288;
    constexpr int maxExtra = 1024;
    std::vector<float> noise(static_cast<size_t>(length));
    juce::Random random(1);
    for (auto& sample : noise)
        sample = random.nextFloat() - 0.5f;

    const int piece = m_scratch.getNumSamples();
    juce::AudioBuffer<float> feed(m_scratch.getArrayOfWritePointers(), 2, piece);
    feed.clear();
    for (int fed = 0, pad = std::max(m_stretcher.getPreferredStartPad(), 0); fed < pad; fed += piece)
        m_stretcher.process(feed.getArrayOfReadPointers(), std::min(piece, pad - fed));
    int toDrop = std::max(m_stretcher.getStartDelay(), 0);

    std::vector<float> output;
    output.reserve(static_cast<size_t>(length));
    for (int fed = 0; fed < length; fed += piece)
    {
        const int count = std::min(piece, length - fed);
        for (int channel = 0; channel < 2; ++channel)
            feed.copyFrom(channel, 0, noise.data() + fed, count);
        m_stretcher.process(feed.getArrayOfReadPointers(), count);
        for (int ready = m_stretcher.available(); ready > 0; ready = m_stretcher.available())
        {
            const int got = m_stretcher.retrieve(feed.getArrayOfWritePointers(), std::min(ready, piece));
            const int dropped = std::min(toDrop, got);
            toDrop -= dropped;
            output.insert(output.end(), feed.getReadPointer(0) + dropped, feed.getReadPointer(0) + got);
        }
    }

    // Output sample i + extra is input sample i.
    double bestScore = 0.0;
    const int compared = length / 3;
    for (int extra = 0; extra <= maxExtra && extra + compared <= static_cast<int>(output.size()); ++extra)
    {
        double score = 0.0;
        for (int i = 0; i < compared; ++i)
            score += static_cast<double>(output[static_cast<size_t>(i + extra)]) * noise[static_cast<size_t>(i)];
        if (score > bestScore)
        {
            bestScore = score;
            m_extraStartDelay = extra;
        }
    }
    m_stretcher.reset();
}

void DspProcessor::reset()
{
    if (m_stretcher.isPrepared())
        m_stretcher.reset();
    m_startPadState = -1;
    m_pendingStartDelay = 0;
    m_primeWithHistory = false;
    m_path = Path::none;
    m_scratch.clear();
    m_crossFadeBuffer.clear();
    // The stretcher starts again from the read position, so the source does too, and wraps that
    // were read ahead no longer lie ahead.
    m_reader.setPosition(roundToSample(m_position));
    setLevelMetersToZero();
}

void DspProcessor::setLevelMetersToZero()
{
    for (auto& level : m_levels)
        level.store(0.0f, std::memory_order_relaxed);
}

juce::int64 DspProcessor::getNextReadPosition() const
{
    return getReadPosition() - getOutputLatency();
}

void DspProcessor::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr)
        return;
    const int channels = std::min(info.buffer->getNumChannels(), maxChannels);
    std::array<float*, maxChannels> pointers {};
    for (int channel = 0; channel < channels; ++channel)
        pointers[static_cast<size_t>(channel)] = info.buffer->getWritePointer(channel, info.startSample);
    render(pointers.data(), channels, info.numSamples);
}

void DspProcessor::render(float* const* channels, int numChannels, int numSamples)
{
    numChannels = std::min(numChannels, maxChannels);
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
    {
        setLevelMetersToZero();
        return;
    }
    juce::AudioBuffer<float> buffer(channels, numChannels, numSamples);

    // Commands wait for the first preparation: the stretcher does not exist before it.
    if (!isPrepared())
    {
        buffer.clear();
        setLevelMetersToZero();
        return;
    }

    m_channel.receiveCommands([this](DspCommand& command) { applyCommand(command); });

    if (m_source == nullptr)
    {
        // The block is cleared rather than left as the caller gave it, which could be
        // anything (a resampler's or an exporter's buffer).
        buffer.clear();
        setLevelMetersToZero();
        m_previousMasterGain = m_masterGainTarget;
        return;
    }

    // A device may ask for more than it announced; the stretcher is sized for the announced block.
    for (int start = 0; start < numSamples; start += m_blockSize)
        renderBlock(buffer, start, std::min(m_blockSize, numSamples - start));

    m_readPosition.store(roundToSample(m_position), std::memory_order_release);
    applyMasterGain(buffer);
    measureLevels(buffer);
    m_previousMasterGain = m_masterGainTarget;
}

void DspProcessor::renderBlock(juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    clearRange(buffer, start, numSamples);

    const bool songPlays = m_playState == playing
        && (isLoopActive() || m_reader.hasPendingWrap() || m_position < static_cast<double>(m_sourceLength));
    if (!songPlays)
    {
        // Stopped, or past the end of a song that does not loop: the metronome may still run.
        renderMetronome(roundToSample(m_position), start, numSamples, buffer);
        return;
    }

    // A loop placed behind the read position starts at once.
    if (isLoopActive() && m_position >= static_cast<double>(m_loopEnd))
        seekTo(m_loopStart);

    // Every sample of the block is the song or silence, never what the caller left in it; a
    // loop shorter than a block wraps as often as it needs to.
    renderStretched(start, numSamples, buffer);
    advancePosition(buffer, start, numSamples);
}

bool DspProcessor::hasMainPair(const juce::AudioBuffer<float>& buffer) const
{
    if (m_mainChannels.size() < 2)
        return false;
    const int channels = buffer.getNumChannels();
    return juce::isPositiveAndBelow(m_mainChannels[0], channels)
        && juce::isPositiveAndBelow(m_mainChannels[1], channels);
}

void DspProcessor::renderStretched(int start, int numSamples, juce::AudioBuffer<float>& buffer)
{
    m_blockSpeed = m_speed;
    if (numSamples <= 0)
        return;
    if (!hasMainPair(buffer) || !isPrepared())
    {
        clearRange(buffer, start, numSamples);
        return;
    }

    float* pairChannels[]
        = { buffer.getWritePointer(m_mainChannels[0], start), buffer.getWritePointer(m_mainChannels[1], start) };
    for (int done = 0; done < numSamples; done += m_blockSize)
    {
        const int length = std::min(m_blockSize, numSamples - done);
        juce::AudioBuffer<float> piece(pairChannels, 2, done, length);
        renderSong(piece, length);
    }

    juce::AudioBuffer<float> pair(pairChannels, 2, numSamples);
    if (m_songMuted)
        pair.clear();
    else if (m_balance == 0.0f)
        pair.applyGain(m_songGain);
    else
        applyStereoBalance(pair, m_balance, m_songGain);
}

bool DspProcessor::wantsDirectPath() const
{
    return m_speed == 1.0 && m_pitchScale == 1.0f;
}

void DspProcessor::renderSong(juce::AudioBuffer<float>& pair, int numSamples)
{
    // At normal speed and pitch the song plays as it is: the stretcher would only colour it.
    // Between the two paths one block fades from one into the other, with both in step.
    m_blockSpeed = m_speed;
    const bool direct = wantsDirectPath();
    if (m_path == Path::none)
        m_path = direct ? Path::direct : Path::stretched;

    if (direct && m_path == Path::stretched)
    {
        if (tryLeaveStretcher(pair, numSamples))
            return;
        stretchInto(pair, numSamples);
        m_samplesAtNormal += numSamples;
        return;
    }
    if (!direct && m_path == Path::direct)
    {
        // The stretcher starts at the read position, warmed up with the song just before it, and
        // for this block at the speed the song had, so that both paths stay in step while they
        // fade; the new speed follows from the next block. (The engine takes its timing from the
        // speed it has when it is reset, so the speed is set first.)
        m_reader.read(m_crossFadeBuffer, 0, numSamples);
        m_reader.setPosition(roundToSample(m_position));
        m_stretcher.setSpeed(1.0f);
        m_stretcher.reset();
        m_startPadState = -1;
        m_primeWithHistory = true;
        m_blockSpeed = 1.0;
        stretchInto(pair, numSamples);
        m_stretcher.setSpeed(static_cast<float>(m_speed));
        crossFade(pair, m_crossFadeBuffer, 0, numSamples, true);
        m_path = Path::stretched;
        return;
    }

    if (m_path == Path::direct)
        m_reader.read(pair, 0, numSamples);
    else
        stretchInto(pair, numSamples);
}

bool DspProcessor::tryLeaveStretcher(juce::AudioBuffer<float>& pair, int numSamples)
{
    // The stretcher goes on with what it has buffered at the old speed for a while; wait until
    // everything it gives is at normal speed.
    if (m_samplesAtNormal < 2 * std::max(m_stretcher.getStartDelay(), m_blockSize))
        return false;
    // The search must not reach over a loop boundary, where the song around the read position is
    // not what was heard.
    const int64_t position = roundToSample(m_position);
    const int64_t searchStart = position - alignRange;
    const int64_t searchEnd = position + numSamples + alignRange;
    if (m_reader.hasPendingWrap()
        || (isLoopActive()
            && ((searchStart < m_loopStart && m_loopStart < searchEnd)
                || (searchStart < m_loopEnd && m_loopEnd < searchEnd))))
        return false;

    // Where the stretcher's audio lies in the song is known only roughly after speed changes;
    // the song read directly goes on from exactly there, and the read position moves with it.
    stretchInto(pair, numSamples);
    const int offset = findHeardOffset(pair, numSamples, position);
    crossFade(pair, m_alignBuffer, alignRange + offset, numSamples, false);
    m_position += offset;
    m_reader.setPosition(position + offset + numSamples);
    m_stretcher.reset();
    m_startPadState = -1;
    m_path = Path::direct;
    return true;
}

int DspProcessor::findHeardOffset(const juce::AudioBuffer<float>& pair, int numSamples, int64_t position)
{
    // The song from position - range to position + n + range, with silence before its start.
    const int length = numSamples + 2 * alignRange;
    const int64_t first = position - alignRange;
    const int silent = static_cast<int>(std::clamp<int64_t>(-first, 0, length));
    if (silent > 0)
        clearRange(m_alignBuffer, 0, silent);
    m_reader.setPosition(std::max<int64_t>(first, 0));
    m_reader.readRaw(m_alignBuffer, silent, length - silent);

    // The offset whose stretch of song matches the block best, by normalised cross-correlation
    // of the channel sums.
    const float* left = pair.getReadPointer(0);
    const float* right = pair.getReadPointer(1);
    const float* songLeft = m_alignBuffer.getReadPointer(0);
    const float* songRight = m_alignBuffer.getReadPointer(1);
    auto songAt = [&](int i) { return songLeft[i] + songRight[i]; };

    double energy = 0.0;
    for (int i = 0; i < numSamples; ++i)
        energy += static_cast<double>(songAt(i)) * songAt(i);

    int best = 0;
    double bestScore = 0.0;
    for (int lag = -alignRange; lag <= alignRange; ++lag)
    {
        const int start = lag + alignRange;
        if (lag > -alignRange)
        {
            const double leaving = songAt(start - 1);
            const double entering = songAt(start + numSamples - 1);
            energy = std::max(0.0, energy - leaving * leaving + entering * entering);
        }
        float product = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            product += (left[i] + right[i]) * songAt(start + i);
        if (energy > 1e-9)
        {
            const double score = product / std::sqrt(energy);
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
    }
    return best;
}

void DspProcessor::primeStretcher()
{
    // Fed before the read position: the stretcher's start pad; twice that, of the song itself,
    // when it takes over from the direct path, so that even its longest analysis windows are full
    // and its first block comes out at full level. The output for the extra lead is dropped with
    // the start delay.
    const int pad = std::max(m_stretcher.getPreferredStartPad(), 0);
    const int lead = m_primeWithHistory ? 2 * pad : pad;
    // With a pitch shift the start delay can be longer than the pad: it is dropped as output
    // comes, until all of it has gone.
    m_pendingStartDelay = std::max(m_stretcher.getStartDelay(), 0) + m_extraStartDelay + (lead - pad);

    // Silence for the part of the lead that the song cannot fill; all of it after a reset.
    int silent = lead;
    int64_t historyStart = 0;
    if (m_primeWithHistory)
    {
        const int64_t now = m_reader.getPosition();
        historyStart = std::max<int64_t>(now - lead, 0);
        silent = static_cast<int>(lead - (now - historyStart));
        m_reader.setPosition(historyStart);
    }

    const int piece = m_blockSize;
    juce::AudioBuffer<float> feed(m_scratch.getArrayOfWritePointers(), 2, piece);
    for (int fed = 0; fed < lead; fed += piece)
    {
        const int count = std::min(piece, lead - fed);
        const int zeros = juce::jlimit(0, count, silent - fed);
        clearRange(feed, 0, zeros);
        m_reader.readRaw(feed, zeros, count - zeros);
        m_stretcher.process(feed.getArrayOfReadPointers(), count);
        dropStartDelay();
    }
    m_startPadState = pad;
    m_primeWithHistory = false;
}

void DspProcessor::dropStartDelay()
{
    while (m_pendingStartDelay > 0)
    {
        const int count = std::min({ m_pendingStartDelay, m_scratch.getNumSamples(), m_stretcher.available() });
        if (count <= 0)
            return;
        m_stretcher.retrieve(m_scratch.getArrayOfWritePointers(), count);
        m_pendingStartDelay -= count;
    }
}

void DspProcessor::stretchInto(juce::AudioBuffer<float>& pair, int numSamples)
{
    if (m_startPadState < 0)
        primeStretcher();

    const int chunk
        = juce::jlimit(1, m_scratch.getNumSamples(), static_cast<int>(std::ceil(m_blockSpeed * numSamples)));
    juce::AudioBuffer<float> feed(m_scratch.getArrayOfWritePointers(), 2, chunk);
    for (int pass = 0; pass < maxFeedPasses; ++pass)
    {
        dropStartDelay();
        if (m_pendingStartDelay == 0 && m_stretcher.available() >= numSamples)
            break;
        m_reader.read(feed, 0, chunk);
        m_stretcher.process(feed.getArrayOfReadPointers(), chunk);
    }
    if (m_pendingStartDelay == 0)
        m_startPadState = 0;

    const int ready = m_pendingStartDelay == 0 ? std::clamp(m_stretcher.available(), 0, numSamples) : 0;
    const int got = ready > 0 ? m_stretcher.retrieve(pair.getArrayOfWritePointers(), ready) : 0;
    clearRange(pair, got, numSamples - got);
}

void DspProcessor::crossFade(juce::AudioBuffer<float>& pair, const juce::AudioBuffer<float>& other, int otherStart,
                             int numSamples, bool pairFadesIn)
{
    const float step = 1.0f / static_cast<float>(numSamples + 1);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* samples = pair.getWritePointer(channel);
        const float* others = other.getReadPointer(channel, otherStart);
        for (int i = 0; i < numSamples; ++i)
        {
            const float rising = static_cast<float>(i + 1) * step;
            const float weight = pairFadesIn ? rising : 1.0f - rising;
            samples[i] = weight * samples[i] + (1.0f - weight) * others[i];
        }
    }
}

void DspProcessor::advancePosition(juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // The block is cut where the heard audio wrapped to the loop start: the read position jumps
    // there, and the parts on either side get their own silence and clicks.
    double position = m_position;
    const double speed = m_blockSpeed;
    for (int done = 0; done < numSamples;)
    {
        const int remaining = numSamples - done;
        int length = remaining;
        bool wraps = false;
        if (m_reader.hasPendingWrap())
        {
            const double distance = static_cast<double>(m_reader.getNextWrap().from) - position;
            if (distance <= speed * remaining)
            {
                length = juce::jlimit(0, remaining, static_cast<int>(std::ceil(distance / speed - 1e-9)));
                wraps = true;
            }
        }

        silenceOutsideInnerRegion(buffer, start + done, length, position);
        renderMetronome(roundToSample(position), start + done, length, buffer);

        position += speed * length;
        if (wraps)
        {
            const auto wrap = m_reader.getNextWrap();
            m_reader.popWrap();
            position = static_cast<double>(wrap.to) + (position - static_cast<double>(wrap.from));
        }
        done += length;
    }
    m_position = position;
}

void DspProcessor::silenceOutsideInnerRegion(juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                             double position)
{
    if (!isLoopActive() || numSamples <= 0)
        return;
    // Output sample i plays the song at position + speed * i.
    auto silence = [&](int64_t from, int64_t to)
    {
        if (to <= from)
            return;
        const auto firstAt = [&](int64_t songPosition)
        {
            return juce::jlimit(
                0, numSamples,
                static_cast<int>(std::ceil((static_cast<double>(songPosition) - position) / m_blockSpeed)));
        };
        const int first = firstAt(from);
        clearRange(buffer, start + first, firstAt(to) - first);
    };
    silence(m_loopStart, std::min(m_innerStart, m_loopEnd));
    silence(std::max(m_innerEnd, m_loopStart), m_loopEnd);
}

void DspProcessor::renderMetronome(int64_t position, int start, int numSamples, juce::AudioBuffer<float>& buffer)
{
    if (numSamples <= 0)
        return;
    // On a plain stereo output the clicks join the song's pair; otherwise they go to channels of
    // their own (one or two), which are cleared whether or not the metronome is enabled.
    const bool ownChannels = !m_metronomeChannels.empty() && buffer.getNumChannels() != 2;
    std::array<float*, 2> targets {};
    int count = 0;
    if (ownChannels)
    {
        for (size_t i = 0; i < std::min<size_t>(m_metronomeChannels.size(), 2); ++i)
            if (juce::isPositiveAndBelow(m_metronomeChannels[i], buffer.getNumChannels()))
            {
                buffer.clear(m_metronomeChannels[i], start, numSamples);
                targets[static_cast<size_t>(count++)] = buffer.getWritePointer(m_metronomeChannels[i]);
            }
    }
    else if (hasMainPair(buffer))
    {
        targets = { buffer.getWritePointer(m_mainChannels[0]), buffer.getWritePointer(m_mainChannels[1]) };
        count = 2;
    }
    if (m_metronomeSource == nullptr || count == 0 || !m_metronomeSource->enabled.load())
        return;
    juce::AudioBuffer<float> view(targets.data(), count, start, numSamples);
    m_metronomeSource->renderBlock(juce::AudioSourceChannelInfo(&view, 0, numSamples), static_cast<int>(position),
                                   m_blockSpeed);
}

void DspProcessor::applyMasterGain(juce::AudioBuffer<float>& buffer)
{
    if (m_previousMasterGain == 1.0f && m_masterGainTarget == 1.0f)
        return;
    // A change ramps linearly over this block: sample i gets previous + i * (target - previous) / n.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.applyGainRamp(channel, 0, buffer.getNumSamples(), m_previousMasterGain, m_masterGainTarget);
}

void DspProcessor::measureLevels(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (channels == 0 || numSamples == 0)
    {
        setLevelMetersToZero();
        return;
    }
    int channelA = m_mainChannels.empty() ? 0 : m_mainChannels[0];
    if (!juce::isPositiveAndBelow(channelA, channels))
        channelA = 0;
    int channelB = m_mainChannels.size() < 2 ? 1 : m_mainChannels[1];
    if (!juce::isPositiveAndBelow(channelB, channels))
        channelB = channels < 2 ? channelA : 1;

    const float peakA = buffer.getMagnitude(channelA, 0, numSamples);
    const float peakB = buffer.getMagnitude(channelB, 0, numSamples);
    m_levels[0].store(peakA, std::memory_order_relaxed);
    m_levels[1].store(peakB, std::memory_order_relaxed);
    m_levels[2].store(buffer.getRMSLevel(channelA, 0, numSamples), std::memory_order_relaxed);
    m_levels[3].store(buffer.getRMSLevel(channelB, 0, numSamples), std::memory_order_relaxed);
    if (peakA >= clipLevel || peakB >= clipLevel)
        m_clipCount.fetch_add(1, std::memory_order_relaxed);
}

// ---- commands --------------------------------------------------------------------------------

void DspProcessor::applyCommand(DspCommand& command)
{
    switch (command.kind)
    {
    case DspCommand::setSource:
        setSource(command);
        break;
    case DspCommand::reset:
        reset();
        break;
    case DspCommand::setParameter:
        applyParameter(command);
        break;
    default:
        break;
    }
}

void DspProcessor::setSource(DspCommand& command)
{
    // The previous source is not released here: it trades places with the new one and goes
    // back to the message thread inside the command, to be released there with it.
    const bool hadSource = m_source != nullptr;
    const int64_t continueAt = hadSource ? m_reader.getPosition() : roundToSample(m_position);
    std::swap(m_source, command.source);
    m_reader.setSource(m_source.get());

    if (m_source == nullptr)
    {
        m_sourceLength = 0;
        setLevelMetersToZero();
        return;
    }
    m_sourceLength = std::max<int64_t>(m_source->getTotalLength(), 0);
    // A swap between the full mix and the stems goes on where the stretcher was reading, so the
    // song does not jump by the stretcher's look-ahead.
    if (hadSource)
        m_source->setNextReadPosition(continueAt);
    else
        m_reader.setPosition(continueAt);
}

int64_t DspProcessor::toSamples(float seconds) const
{
    return static_cast<int64_t>(std::nearbyint(getSampleRate() * static_cast<double>(std::max(seconds, 0.0f))));
}

void DspProcessor::storeRegion(const DspCommand& command, int64_t& start, int64_t& end) const
{
    const float first = command.value1;
    const float last = std::max(command.value1, command.value2);
    start = toSamples(first);
    end = toSamples(last);
    if (end <= start)
        end = start + 1;
}

void DspProcessor::seekTo(int64_t position)
{
    m_position = static_cast<double>(position);
    reset(); // also positions the source
}

void DspProcessor::applyParameter(DspCommand& command)
{
    const float value = command.value1;
    // A value that is not a number would poison every later sample; such a command does nothing.
    if (!std::isfinite(value) || !std::isfinite(command.value2))
        return;

    switch (command.code)
    {
    case DspCommand::songVolume:
        m_songGain = value;
        break;
    case DspCommand::masterVolume:
        m_masterGainTarget = value;
        break;
    case DspCommand::speed:
        if (value > 0.0f && value != m_speed)
        {
            m_stretcher.setSpeed(value);
            m_speed = value;
            m_samplesAtNormal = 0;
        }
        break;
    case DspCommand::pitch_scale:
        if (value > 0.0f && value != m_pitchScale)
        {
            m_pitchScale = value;
            m_stretcher.setPitchScale(stretcherPitch(value));
            m_samplesAtNormal = 0;
        }
        break;
    case DspCommand::seek:
    {
        const auto target = static_cast<int64_t>(getSampleRate() * std::max(static_cast<double>(value), 0.0) + 0.5);
        if (target != roundToSample(m_position))
            seekTo(target);
        break;
    }
    case DspCommand::isoPan:
        m_balance = std::abs(value) < 0.01f ? 0.0f : value;
        break;
    case DspCommand::playState:
        m_playState = static_cast<int>(value);
        break;
    case DspCommand::isLooping:
        m_looping = value == 1.0f;
        m_reader.setLoop(m_looping, m_loopStart, m_loopEnd);
        break;
    case DspCommand::loopRegion:
        storeRegion(command, m_loopStart, m_loopEnd);
        m_reader.setLoop(m_looping, m_loopStart, m_loopEnd);
        break;
    case DspCommand::loopInnerRegion:
        storeRegion(command, m_innerStart, m_innerEnd);
        break;
    // The source trades places with the lists it holds: those go back inside the command and
    // are freed on the message thread, never here.
    case DspCommand::metronomeBarList:
        if (m_metronomeSource != nullptr)
            m_metronomeSource->swapBarList(command.barList);
        break;
    case DspCommand::metronomeTimeSignatures:
        if (m_metronomeSource != nullptr)
            m_metronomeSource->swapTimeSignatures(command.timeSignatures);
        break;
    case DspCommand::songMuted:
        m_songMuted = value != 0.0f;
        break;
    default:
        break;
    }
}
