/*
 * Keeps one lock discipline throughout: members that change the track list or the scratch take the
 * lock outright, while the audio-thread block, seeks and position or length queries only try it
 * and fall back to the atomics m_pendingSeek, m_lastPosition and m_lastTotalLength. setTracks
 * builds the per-track vectors and the channel map. prepareToPlay sizes the scratch that
 * getNextAudioBlock cuts into chunks for mixChunk. removeTrackSource and replaceTrackSource edit
 * one slot and rebuild the map. The copy members bypass playback and read each track's decoded
 * buffer, mapping output lanes to buffer channels as the two handled source types play them.
 */
#include "audio/MultiMixer.h"

#include "audio/AudioBufferChannelAsAudioSource.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/StereoBalance.h"

#include <algorithm>
#include <array>
#include <utility>

namespace
{
// A buffer that refers to the scratch memory keeps its channel pointers in place (no heap) only
// below this many channels, so the audio thread never mixes more.
constexpr int maxMixChannels = 31;
} // namespace

// The scratch starts with no samples, so getNextAudioBlock mixes nothing until prepareToPlay gives
// it room.
MultiMixer::MultiMixer(double sampleRate)
    : m_scratch(2, 0)
    , m_sampleRate(sampleRate)
{
}

MultiMixer::~MultiMixer()
{
    releaseResources();
}

void MultiMixer::setTracks(const TrackList& sources, const std::vector<int>& channelCounts)
{
    // Releasing first drops the previous tracks and empties the channel map and scratch, so the
    // push_backs below start from empty vectors; the mixer stays unprepared until prepareToPlay
    // runs again.
    releaseResources();

    const juce::ScopedLock sl(m_lock);
    m_trackNames.clear();
    m_channelsPerTrack.clear();
    m_activeChannelCount = 0;
    m_prepared.store(false, std::memory_order_release);
    m_masterGain.store(1.0f, std::memory_order_relaxed);
    m_lastMasterGain = 1.0f;
    m_blockSize = 0.0;
    m_preparedSampleRate = 0.0;

    int channelSum = 0;
    for (size_t n = 0; n < sources.size(); ++n)
    {
        const auto& source = sources[n];
        // A missing count is taken as 0: the track still gets a name and a control but no
        // channel-map entries.
        const int channels = n < channelCounts.size() ? channelCounts[n] : 0;
        m_tracks.push_back(source);
        m_trackNames.push_back("Trk_" + juce::String(static_cast<int>(n) + 1));
        m_channelsPerTrack.push_back(channels);

        // Null when the track is null or supplies no min/max; getMinMax then answers zeros for its
        // channels.
        auto* supplier = dynamic_cast<AudioMinMaxSupplier<float>*>(source.get());
        const int firstChannel = static_cast<int>(m_channelMap.size());
        for (int c = 0; c < channels; ++c)
            m_channelMap.push_back({ supplier, firstChannel });

        channelSum += channels;
        if (source != nullptr)
            m_activeChannelCount += std::max(channels, 0);
    }
    // A negative count lowers channelSum without removing entries, e.g. counts {2, -1} push 2
    // entries against a sum of 1; the whole map is then dropped and getMinMax answers zeros for
    // every channel.
    if (static_cast<int>(m_channelMap.size()) != channelSum)
        m_channelMap.clear();

    m_numControls = static_cast<int>(m_tracks.size());
    // Fresh controls put every gain at 1, pan at 0 and mute off, one control per track index.
    m_controls = std::make_unique<TrackControl[]>(static_cast<size_t>(m_numControls));
    m_lastTotalLength.store(0, std::memory_order_relaxed);
    m_pendingSeek.store(-1, std::memory_order_relaxed);
    m_lastPosition.store(0, std::memory_order_relaxed);
    // The lock is recursive, so this call gets it inside the locked scope and stores the first
    // non-null track's length in m_lastTotalLength.
    getTotalLength(); // refreshes the cached length
}

void MultiMixer::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    const juce::ScopedLock sl(m_lock);

    // At least stereo; e.g. tracks of 1, 6 and (null) 8 channels give 6, capped at maxMixChannels
    // so mixChunk's pointer array never overflows.
    int channels = 2;
    for (size_t n = 0; n < m_tracks.size(); ++n)
        if (m_tracks[n] != nullptr)
            channels = std::max(channels, m_channelsPerTrack[n]);
    // Allocates here, off the audio thread, so getNextAudioBlock never has to.
    ensureScratchCapacity(std::min(channels, maxMixChannels), samplesPerBlockExpected);

    m_blockSize = samplesPerBlockExpected;
    m_preparedSampleRate = sampleRate;
    for (auto& track : m_tracks)
        if (track != nullptr)
            track->prepareToPlay(samplesPerBlockExpected, sampleRate);
    // Set only after every track is prepared, so replaceTrackSource never sees prepared without a
    // valid block size and rate.
    m_prepared.store(true, std::memory_order_release);
}

void MultiMixer::ensureScratchCapacity(int numChannels, int numSamples)
{
    // Never shrinks: the waveform pass prepares for long blocks between the player's short ones,
    // and a later short prepare must not take the room the audio thread may still be using.
    numChannels = std::max(numChannels, m_scratchChannels);
    numSamples = std::max(numSamples, m_scratchSamples);
    if (numChannels != m_scratchChannels || numSamples != m_scratchSamples)
    {
        m_scratch.setSize(numChannels, numSamples);
        m_scratchChannels = numChannels;
        m_scratchSamples = numSamples;
    }
}

void MultiMixer::releaseResources()
{
    const juce::ScopedLock sl(m_lock);
    releaseTracks();
    m_channelMap.clear();
    // Keeps two channels but no samples, so getNextAudioBlock mixes nothing until the next
    // prepareToPlay.
    m_scratch.setSize(2, 0);
    m_scratchChannels = 0;
    m_scratchSamples = 0;
    m_prepared.store(false, std::memory_order_release);
    m_lastTotalLength.store(0, std::memory_order_relaxed);
}

void MultiMixer::releaseTracks()
{
    for (auto& track : m_tracks)
        if (track != nullptr)
            track->releaseResources();
    m_tracks.clear();
}

void MultiMixer::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    auto& destination = *info.buffer;
    const juce::ScopedTryLock sl(m_lock);
    if (!sl.isLocked() || m_tracks.empty())
    {
        // Busy (the message thread is rebuilding or summarising the tracks) or empty: a silent
        // block, and no track moves.
        if (!destination.hasBeenCleared())
            info.clearActiveBufferRegion();
        return;
    }

    if (!destination.hasBeenCleared())
        info.clearActiveBufferRegion();

    // A seek left pending while the lock was busy reaches the tracks before any of them renders,
    // so this block already plays from the new position.
    applyPendingSeek();
    if (m_scratchSamples > 0 && m_scratchChannels > 0)
        for (int done = 0; done < info.numSamples;)
        {
            // Pieces no longer than the scratch; e.g. 1000 samples with a 512-sample scratch mix
            // as 512, then 488.
            const int n = std::min(info.numSamples - done, m_scratchSamples);
            mixChunk(destination, info.startSample + done, n);
            done += n;
        }

    const float target = m_masterGain.load(std::memory_order_relaxed);
    // Skipped when nothing was added to the block or the gain stays at unity; going from 1 to 0.5
    // ramps linearly across this block, and the next one starts at 0.5.
    if (destination.getNumChannels() > 0 && !destination.hasBeenCleared() && info.numSamples >= 1
        && !(m_lastMasterGain == 1.0f && target == 1.0f))
    {
        for (int ch = 0; ch < destination.getNumChannels(); ++ch)
            destination.applyGainRamp(ch, info.startSample, info.numSamples, m_lastMasterGain, target);
    }
    // Stored even when no ramp ran, so a change made during silence is simply in force from the
    // next block.
    m_lastMasterGain = target;
}

void MultiMixer::mixChunk(juce::AudioBuffer<float>& destination, int startSample, int numSamples)
{
    // The destination's channel count (at least one), capped by the scratch and maxMixChannels;
    // e.g. a stereo output with an 8-channel scratch renders 2.
    const int numChannels = std::min({ std::max(destination.getNumChannels(), 1), m_scratchChannels, maxMixChannels });
    // Stack pointers into the scratch, so each per-track view is built without allocating.
    float* channels[maxMixChannels + 1] = {};
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = m_scratch.getWritePointer(ch);

    // Only channels the destination has are summed; higher rendered channels are dropped.
    const int destinationChannels = std::min(destination.getNumChannels(), numChannels);
    for (size_t n = 0; n < m_tracks.size(); ++n)
    {
        auto* track = m_tracks[n].get();
        if (track == nullptr)
            continue;

        // A fresh view per track: a track that clears its block flags only its own view silent.
        juce::AudioBuffer<float> view(channels, numChannels, numSamples);
        track->getNextAudioBlock(juce::AudioSourceChannelInfo(&view, 0, numSamples));

        const auto& control = m_controls[static_cast<ptrdiff_t>(n)];
        if (control.muted.load(std::memory_order_relaxed))
            continue; // rendered all the same, so that every track stays in step

        const float gain = control.gain.load(std::memory_order_relaxed);
        // With two or more channels, pan and gain go through applyStereoBalance together; a mono
        // render takes only the gain, skipped when silent or at unity.
        if (numChannels >= 2)
            applyStereoBalance(view, control.pan.load(std::memory_order_relaxed), gain);
        else if (!view.hasBeenCleared() && gain != 1.0f)
            view.applyGain(gain);

        if (view.hasBeenCleared() || numSamples == 0)
            continue;
        for (int ch = 0; ch < destinationChannels; ++ch)
            destination.addFrom(ch, startSample, view, ch, 0, numSamples);
    }
}

void MultiMixer::setNextReadPosition(juce::int64 newPosition)
{
    newPosition = std::max<juce::int64>(newPosition, 0);
    // Recorded before trying the lock, so getNextReadPosition answers the new position even while
    // the lock is busy.
    m_lastPosition.store(newPosition, std::memory_order_relaxed);
    const juce::ScopedTryLock sl(m_lock);
    if (!sl.isLocked())
    {
        // The holder of the lock (or the next block) moves the tracks.
        m_pendingSeek.store(newPosition, std::memory_order_release);
        return;
    }
    // A direct seek supersedes an older pending one, which the next block would otherwise apply
    // and move the tracks back.
    m_pendingSeek.store(-1, std::memory_order_relaxed);
    for (auto& track : m_tracks)
        if (track != nullptr)
            track->setNextReadPosition(newPosition);
}

void MultiMixer::applyPendingSeek()
{
    // Taking and clearing in one step applies each pending seek at most once, even when a newer
    // one is stored concurrently.
    const auto pending = m_pendingSeek.exchange(-1, std::memory_order_acq_rel);
    if (pending < 0)
        return;
    for (auto& track : m_tracks)
        if (track != nullptr)
            track->setNextReadPosition(pending);
}

juce::int64 MultiMixer::currentPositionLocked() const
{
    // A pending seek wins because the tracks have not been moved to it yet.
    if (const auto pending = m_pendingSeek.load(std::memory_order_acquire); pending >= 0)
        return pending;
    // The first non-null track stands for the mixer, since all tracks are seeked together.
    for (const auto& track : m_tracks)
        if (track != nullptr)
            return track->getNextReadPosition();
    return 0;
}

juce::int64 MultiMixer::getNextReadPosition() const
{
    const juce::ScopedTryLock sl(m_lock);
    if (!sl.isLocked())
    {
        const auto pending = m_pendingSeek.load(std::memory_order_acquire);
        // Without the lock: the pending seek, else the last position seen under the lock, which
        // may trail the tracks by a block or more.
        return pending >= 0 ? pending : m_lastPosition.load(std::memory_order_relaxed);
    }
    bool any = false;
    for (const auto& track : m_tracks)
        any = any || track != nullptr;
    if (!any)
        return 0;
    const auto position = currentPositionLocked();
    m_lastPosition.store(position, std::memory_order_relaxed);
    return position;
}

void MultiMixer::removeTrackSource(int track)
{
    Track old;
    {
        const juce::ScopedLock sl(m_lock);
        if (track < 0 || track >= getNumTracks() || m_tracks[static_cast<size_t>(track)] == nullptr)
            return;
        // Kept past the locked scope so the source is released only after unlocking, leaving the
        // audio thread's try-lock free meanwhile.
        old = std::move(m_tracks[static_cast<size_t>(track)]);
        m_tracks[static_cast<size_t>(track)] = nullptr;
        // The track's channel count stays, so its entries remain with a null supplier and later
        // tracks' mixer channel numbers do not shift.
        rebuildChannelMap();
    }
    old->releaseResources();
}

bool MultiMixer::replaceTrackSource(int track, Track source, int channels)
{
    if (source == nullptr)
        return false;

    bool prepared = false;
    int blockSize = 0;
    double rate = 0.0;
    {
        const juce::ScopedLock sl(m_lock);
        if (track < 0 || track >= getNumTracks() || track >= static_cast<int>(m_channelsPerTrack.size()))
            return false;
        // Snapshots taken under the lock, used after it is released.
        prepared = m_prepared.load(std::memory_order_acquire);
        blockSize = static_cast<int>(m_blockSize);
        rate = m_preparedSampleRate;
    }
    if (prepared && blockSize > 0 && rate > 0.0)
        source->prepareToPlay(blockSize, rate);

    Track old;
    bool swapped = false;
    {
        const juce::ScopedLock sl(m_lock);
        // Checked again because the lock was dropped in between; if the track list shrank
        // meanwhile, the new source is not swapped in but released as old.
        if (track < getNumTracks() && track < static_cast<int>(m_channelsPerTrack.size()))
        {
            // Seeked here, under the lock, so that no block plays between reading the position
            // and joining the other tracks.
            source->setNextReadPosition(currentPositionLocked());
            old = std::exchange(m_tracks[static_cast<size_t>(track)], source);
            // Putting back the source already in the slot must not release it.
            if (old == source)
                old = nullptr;
            m_channelsPerTrack[static_cast<size_t>(track)] = channels;
            if (prepared && blockSize > 0)
                ensureScratchCapacity(std::min(std::max(channels, 2), maxMixChannels), blockSize);
            rebuildChannelMap();
            swapped = true;
        }
        else
        {
            old = std::move(source);
        }
    }
    if (old != nullptr)
        old->releaseResources();
    return swapped;
}

void MultiMixer::rebuildChannelMap()
{
    // Unlike setTracks, non-positive counts are skipped here, so the map gets exactly one entry
    // per channel of every positive count.
    m_channelMap.clear();
    m_activeChannelCount = 0;
    for (size_t n = 0; n < m_tracks.size(); ++n)
    {
        const int channels = n < m_channelsPerTrack.size() ? m_channelsPerTrack[n] : 0;
        if (channels <= 0)
            continue;
        const auto& source = m_tracks[n];
        auto* supplier = dynamic_cast<AudioMinMaxSupplier<float>*>(source.get());
        const int firstChannel = static_cast<int>(m_channelMap.size());
        for (int c = 0; c < channels; ++c)
            m_channelMap.push_back({ supplier, firstChannel });
        // Null tracks keep their entries but add nothing to the active count.
        if (source != nullptr)
            m_activeChannelCount += channels;
    }
}

juce::int64 MultiMixer::getTotalLength() const
{
    const juce::ScopedTryLock sl(m_lock);
    if (!sl.isLocked())
        return m_lastTotalLength.load(std::memory_order_relaxed);

    juce::int64 length = 0;
    for (const auto& track : m_tracks)
        if (track != nullptr)
        {
            // Only the first non-null track's length is read; later tracks are not consulted.
            length = track->getTotalLength();
            break;
        }
    m_lastTotalLength.store(length, std::memory_order_relaxed);
    return length;
}

int64_t MultiMixer::getNumSamples() const
{
    return getTotalLength();
}

std::pair<float, float> MultiMixer::getMinMax(int channel, int64_t startSample, int64_t numSamples) const
{
    if (channel < 0 || channel >= static_cast<int>(m_channelMap.size()))
        return { 0.0f, 0.0f };
    // Entries repeat their track's first mixer channel; e.g. tracks of 2 and 1 channels map mixer
    // channel 2 to an entry with firstChannel 2, so the second track is asked for its channel 0.
    const auto& entry = m_channelMap[static_cast<size_t>(channel)];
    if (entry.supplier == nullptr)
        return { 0.0f, 0.0f };
    return entry.supplier->getMinMax(channel - entry.firstChannel, startSample, numSamples);
}

void MultiMixer::setTrackGain(int track, float linearGain)
{
    // No lock: the controls are atomics and the array is only replaced by setTracks.
    if (track >= 0 && track < m_numControls)
        m_controls[track].gain.store(linearGain, std::memory_order_relaxed);
}

float MultiMixer::getTrackGain(int track) const
{
    return track >= 0 && track < m_numControls ? m_controls[track].gain.load(std::memory_order_relaxed) : 1.0f;
}

void MultiMixer::setTrackPan(int track, float pan)
{
    if (track >= 0 && track < m_numControls)
        m_controls[track].pan.store(pan, std::memory_order_relaxed);
}

float MultiMixer::getTrackPan(int track) const
{
    return track >= 0 && track < m_numControls ? m_controls[track].pan.load(std::memory_order_relaxed) : 0.0f;
}

void MultiMixer::setTrackMuted(int track, bool muted)
{
    if (track >= 0 && track < m_numControls)
        m_controls[track].muted.store(muted, std::memory_order_relaxed);
}

bool MultiMixer::isTrackMuted(int track) const
{
    return track >= 0 && track < m_numControls && m_controls[track].muted.load(std::memory_order_relaxed);
}

void MultiMixer::setMuteBits(const juce::BigInteger& bits)
{
    for (int n = 0; n < m_numControls; ++n)
        m_controls[n].muted.store(bits[n], std::memory_order_relaxed);
}

juce::BigInteger MultiMixer::getMuteBits() const
{
    juce::BigInteger bits;
    for (int n = 0; n < m_numControls; ++n)
        if (isTrackMuted(n))
            bits.setBit(n);
    return bits;
}

void MultiMixer::setTrackName(int track, const juce::String& name)
{
    if (track >= 0 && track < static_cast<int>(m_trackNames.size()))
        m_trackNames[static_cast<size_t>(track)] = name;
}

const MultiMixer::Track& MultiMixer::getTrack(int track) const
{
    // A function-local null, so an out-of-range index still gets a valid reference.
    static const Track none;
    return track >= 0 && track < getNumTracks() ? m_tracks[static_cast<size_t>(track)] : none;
}

int MultiMixer::getTotalChannelCount() const
{
    int sum = 0;
    for (int channels : m_channelsPerTrack)
        sum += std::max(channels, 0);
    return sum;
}

bool MultiMixer::copyTrackAudio(int track, juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination,
                                int destChannel) const
{
    if (track < 0 || track >= getNumTracks())
        return false;
    const int channels = m_channelsPerTrack[static_cast<size_t>(track)];
    // The count the track was given decides how many destination channels are written.
    return channels >= 1 && copyTrackLanes(track, start, numSamples, destination, destChannel, channels);
}

bool MultiMixer::copyMixAudio(juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination) const
{
    if (destination.getNumChannels() < 2)
        return false;
    // E.g. 4096 samples asked into a 1024-sample destination write 1024.
    numSamples = std::clamp(numSamples, 0, destination.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        destination.clear(ch, 0, numSamples);

    // Every track plays into a stereo block of its own, as getNextAudioBlock mixes a stereo output.
    juce::AudioBuffer<float> trackBlock(2, numSamples);
    for (int n = 0; n < getNumTracks(); ++n)
    {
        // Always two lanes: a mono buffer fills both sides, a wider one gives its first two
        // channels; tracks that are null or not decoded buffers return false and are skipped.
        if (isTrackMuted(n) || !copyTrackLanes(n, start, numSamples, trackBlock, 0, 2))
            continue;
        applyStereoBalance(trackBlock, getTrackPan(n), getTrackGain(n));
        for (int ch = 0; ch < 2; ++ch)
            destination.addFrom(ch, 0, trackBlock, ch, 0, numSamples);
    }
    // Applied flat, as the played block settles to once its ramp is done.
    if (const float master = getMasterGain(); master != 1.0f)
        for (int ch = 0; ch < 2; ++ch)
            destination.applyGain(ch, 0, numSamples, master);
    return true;
}

bool MultiMixer::copyTrackLanes(int track, juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination,
                                int destChannel, int lanes) const
{
    const auto* source = m_tracks[static_cast<size_t>(track)].get();
    if (source == nullptr)
        return false;

    // Which buffer channel each of the track's output channels plays (-1: silence), as the
    // track's own getNextAudioBlock lays them out.
    const ReferenceCountedBuffer* buffer = nullptr;
    std::array<int, 2> firstTwo { -1, -1 };
    int straightChannels = 0; // output channels below this play the buffer channel of the same number
    if (const auto* memory = dynamic_cast<const ProgressableMemoryAudioSource*>(source))
    {
        buffer = memory->getBuffer().get();
        // Output channel n plays buffer channel n for every channel the buffer has.
        straightChannels = buffer->buffer.getNumChannels();
        if (straightChannels == 1)
            firstTwo = { 0, 0 }; // a mono buffer plays on both sides
    }
    else if (const auto* channel = dynamic_cast<const AudioBufferChannelAsAudioSource*>(source))
    {
        buffer = channel->getBuffer().get();
        const int second = channel->getSecondChannel();
        // Without a second channel the source channel plays on both sides; straightChannels stays
        // 0, so lanes from 2 upward are silent.
        firstTwo = { channel->getSourceChannel(), second >= 0 ? second : channel->getSourceChannel() };
    }
    if (buffer == nullptr)
        return false;

    const auto& samples = buffer->buffer;
    numSamples = std::clamp(numSamples, 0, destination.getNumSamples());
    // Only samples already decoded count, never more than the buffer holds.
    const auto decoded = std::min<juce::int64>(buffer->getNumSamplesLoaded(), samples.getNumSamples());
    const int available
        = static_cast<int>(std::clamp<juce::int64>(decoded - std::max<juce::int64>(start, 0), 0, numSamples));
    const int lastChannel = std::min(destChannel + lanes, destination.getNumChannels());
    for (int out = std::max(destChannel, 0); out < lastChannel; ++out)
    {
        const int lane = out - destChannel;
        int from = lane < straightChannels ? lane : -1;
        // The first two lanes follow firstTwo, which overrides the straight mapping.
        if (lane < 2 && firstTwo[static_cast<size_t>(lane)] >= 0)
            from = firstTwo[static_cast<size_t>(lane)];
        // A negative start or a lane with no source channel leaves the whole lane silent.
        const bool audible = start >= 0 && from >= 0 && from < samples.getNumChannels() && !samples.hasBeenCleared();
        const int copied = audible ? available : 0;
        if (copied > 0)
            destination.copyFrom(out, 0, samples.getReadPointer(from, static_cast<int>(start)), copied);
        if (copied < numSamples)
            destination.clear(out, copied, numSamples - copied);
    }
    return true;
}
