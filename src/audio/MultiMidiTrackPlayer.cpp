/*
 * Plays named note tracks on their instruments in step with the transport. The message thread adds
 * tracks, installs notes and enables tracks. Enabling puts a shared pointer into the enabled list
 * under a spin flag, and each audio block tries that flag once and copies raw pointers. Each track
 * keeps two cursors into its notes, sorted by start and by end, and a block emits the events up to
 * a target sample. The cursors are found again by binary search after a seek, a new list or a
 * change to the list. A track that leaves is kept, tagged with the count of begun blocks, until
 * the finished count shows no block can still hold it.
 */
#include "audio/MultiMidiTrackPlayer.h"

#include "core/Identifiers.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// Notes with non-finite times or a pitch outside 0..127 are skipped by the render loops without
// stopping the scan.
bool isPlayable(const NoteEvent& note)
{
    return std::isfinite(note.startTime) && std::isfinite(note.endTime) && note.pitch >= 0 && note.pitch <= 127;
}

juce::uint8 velocityOf(const NoteEvent& note)
{
    // Scales a 0..1 volume: 0.5 gives 63.5, which rounds to 64; values above 1 clamp to 127 and
    // negative values clamp to 0.
    return static_cast<juce::uint8>(juce::jlimit(0, 127, static_cast<int>(std::lround(note.volume * 127.0f))));
}
} // namespace

MultiMidiTrackPlayer::MultiMidiTrackPlayer()
    : m_tree(IDs::MultiMidiTrackPlayer)
{
    m_tree.addListener(this);
    // setTrackEnabled refuses more than maxEnabledTracks, so this capacity is never exceeded and
    // the list never outgrows m_blockTracks.
    m_enabled.reserve(maxEnabledTracks);
    m_events.ensureSize(SynthBase::midiBufferBytes);
}

MultiMidiTrackPlayer::~MultiMidiTrackPlayer()
{
    // The timer stops first, so collectGarbage cannot run while the members it uses are destroyed.
    m_garbageTimer.stopTimer();
    if (m_transportModel != nullptr)
        m_transportModel->removeListener(this);
    if (m_pitchModel != nullptr)
        m_pitchModel->removeListener(this);
    m_tree.removeListener(this);
}

void MultiMidiTrackPlayer::lockList()
{
    // A spin is enough here because the audio thread holds the flag only while it copies pointers.
    while (m_listBusy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

double MultiMidiTrackPlayer::processorSeconds() const
{
    return m_processorSeconds ? m_processorSeconds() : 0.0;
}

bool MultiMidiTrackPlayer::isTransportPlaying() const
{
    return m_transportModel != nullptr && m_transportModel->GetPlayState() == TransportModel::PlayState::Playing;
}

void MultiMidiTrackPlayer::prepareTrack(MidiTrack& track)
{
    // Before prepareToPlay m_sampleRate is 0, so tracks are prepared at 44100 until then.
    const double rate = m_sampleRate > 0.0 ? m_sampleRate : 44100.0;
    track.sampleRate = rate;
    track.preparedRate = rate;
    track.blockSize = m_expectedBlockSize;
    if (track.instrument != nullptr)
        track.instrument->prepareToPlay(m_expectedBlockSize, rate);
    // The buffer is resized only when its shape differs, which avoids needless reallocation.
    if (track.renderBuffer.getNumChannels() != 2 || track.renderBuffer.getNumSamples() != m_expectedBlockSize)
        track.renderBuffer.setSize(2, m_expectedBlockSize);
}

void MultiMidiTrackPlayer::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    m_expectedBlockSize = samplesPerBlockExpected;
    m_sampleRate = sampleRate;
    // Room for the busiest block: every voice of every track switched twice.
    m_events.ensureSize(std::max(SynthBase::midiBufferBytes, samplesPerBlockExpected * 16));
    for (auto& [name, track] : m_tracks)
        prepareTrack(*track);
}

void MultiMidiTrackPlayer::releaseResources()
{
    for (auto& [name, track] : m_tracks)
        if (track->instrument != nullptr)
            track->instrument->releaseResources();
}

std::shared_ptr<MidiTrack>
MultiMidiTrackPlayer::addTrack(const juce::String& name, std::unique_ptr<SynthBase> instrument, float volume, float pan)
{
    auto track = std::make_shared<MidiTrack>();
    track->instrument = std::move(instrument);
    track->volume.store(volume);
    track->setPan(pan);
    prepareTrack(*track);
    // A replaced track is disabled first, so later blocks stop picking it up, and then retired,
    // because a block in flight may still hold its raw pointer. The new track is not enabled.
    if (auto existing = m_tracks.find(name); existing != m_tracks.end())
    {
        setTrackEnabled(name, false);
        retire(std::move(existing->second));
    }
    m_tracks[name] = track;
    return track;
}

std::shared_ptr<MidiTrack> MultiMidiTrackPlayer::getTrack(const juce::String& name) const
{
    const auto found = m_tracks.find(name);
    return found != m_tracks.end() ? found->second : nullptr;
}

void MultiMidiTrackPlayer::setTrackNotes(MidiTrack& track, std::shared_ptr<NoteEventList> notes, double timeOffset)
{
    if (track.instrument != nullptr)
        track.instrument->allNotesOffAllChannels();
    // While busy is held, the audio thread's tryLockBusy fails and that block emits no events for
    // this track, so it never sees half-reset cursors.
    track.lockBusy();
    track.timeOffset = timeOffset;
    // If mapTimeToTrack below cannot lock the list, resync makes the next rendered block re-anchor
    // the cursors.
    track.resync.store(true);
    track.nextNoteOn.store(0);
    track.nextNoteOff.store(0);
    auto previous = std::exchange(track.notes, std::move(notes));
    track.listChanges = 0;
    track.unlockBusy();
    // The previous list may still be read by a block in flight; it goes with the track's next retirement.
    if (previous != nullptr)
    {
        // A holder track reuses the retirement queue to keep the old list alive.
        auto holder = std::make_shared<MidiTrack>();
        holder->notes = std::move(previous);
        retire(std::move(holder));
    }
    // The player's sample position becomes seconds, so 88200 at 44100 Hz is 2 s.
    mapTimeToTrack(track, m_position.load() / track.sampleRate);
}

void MultiMidiTrackPlayer::reanchor(MidiTrack& track, const NoteEventList& notes, double seconds)
{
    // d is in list time: at song second 10 with an offset of 4, d is 6.
    const auto d = static_cast<float>(seconds - track.timeOffset);
    const auto& byStart = notes.byStart();
    const auto& byEnd = notes.byEnd();
    // partition_point needs both lists sorted by the compared time. Notes that started before d
    // get no note-on, but if they end at or after d their note-off is still pending.
    const auto on = std::partition_point(byStart.begin(), byStart.end(),
                                         [d](const std::unique_ptr<NoteEvent>& note) { return note->startTime < d; });
    const auto off
        = std::partition_point(byEnd.begin(), byEnd.end(), [d](const NoteEvent* note) { return note->endTime < d; });
    track.nextNoteOn.store(static_cast<int>(on - byStart.begin()));
    track.nextNoteOff.store(static_cast<int>(off - byEnd.begin()));
}

void MultiMidiTrackPlayer::mapTimeToTrack(MidiTrack& track, double seconds)
{
    if (track.notes == nullptr)
        return;
    auto& notes = *track.notes;
    const int position = static_cast<int>(track.sampleRate * seconds);
    // If another user holds the list, only the position moves; the cursors are left as they are.
    if (!notes.tryLock())
    {
        track.position.store(position);
        return;
    }
    track.lockBusy();
    reanchor(track, notes, seconds);
    // Recording the count stops the next block from re-anchoring the same list state again.
    track.listChanges = notes.getModificationCount();
    track.resync.store(false);
    track.position.store(position);
    track.unlockBusy();
    notes.unlock();
}

void MultiMidiTrackPlayer::setTrackEnabled(const juce::String& name, bool enable)
{
    const auto track = getTrack(name);
    if (track == nullptr || isTrackEnabled(name) == enable)
        return;
    if (enable)
    {
        // A request beyond the cap is dropped silently.
        if (m_enabled.size() >= static_cast<size_t>(maxEnabledTracks))
            return;
        // When no track is enabled, the player's position is taken afresh from the processor's
        // read position.
        if (m_enabled.empty())
            m_position.store(static_cast<int>(processorSeconds() * (m_sampleRate > 0.0 ? m_sampleRate : 44100.0)));
        mapTimeToTrack(*track, m_position.load() / track->sampleRate);
        // While the transport is stopped, the track is silenced and marked stopped, so it emits
        // nothing until play starts.
        if (!isTransportPlaying() && track->instrument != nullptr)
            track->instrument->allNotesOffAllChannels();
        track->state.store(isTransportPlaying() ? MidiTrack::playing : MidiTrack::stopped);
        lockList();
        m_enabled.push_back(track);
        unlockList();
    }
    else
    {
        if (track->instrument != nullptr)
            track->instrument->allNotesOffAllChannels();
        track->state.store(MidiTrack::stopped);
        lockList();
        m_enabled.erase(std::remove(m_enabled.begin(), m_enabled.end(), track), m_enabled.end());
        unlockList();
        // The audio thread may hold it in the block under way.
        retire(track);
    }
    collectGarbage();
}

bool MultiMidiTrackPlayer::isTrackEnabled(const juce::String& name) const
{
    const auto track = getTrack(name);
    return track != nullptr && std::find(m_enabled.begin(), m_enabled.end(), track) != m_enabled.end();
}

void MultiMidiTrackPlayer::retire(std::shared_ptr<MidiTrack> track)
{
    // The entry is tagged with the begun count. With 10 begun and 9 done, block 10 may still hold
    // the track, so it is freed once done reaches 10.
    m_retired.emplace_back(m_blocksBegun.load(std::memory_order_acquire), std::move(track));
    // Without a message manager no timer starts, and entries are freed only by explicit
    // collectGarbage calls.
    if (!m_garbageTimer.isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        m_garbageTimer.startTimer(200);
}

void MultiMidiTrackPlayer::collectGarbage()
{
    // Done is read before begun. If they are equal, no block was running between the two loads,
    // and any later block reads an enabled list that no longer contains retired tracks. Reading
    // them in the other order could match while a block is still running.
    const auto done = m_blocksDone.load(std::memory_order_acquire);
    const auto begun = m_blocksBegun.load(std::memory_order_acquire);
    // Between blocks (begun == done) every block that could have seen a retired track is over.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [done, begun](const auto& entry) { return done >= entry.first || done == begun; }),
                    m_retired.end());
    // The timer stops when the queue is empty; retire restarts it.
    if (m_retired.empty())
        m_garbageTimer.stopTimer();

    // The lock-out count is logged only when it has changed since the last log.
    const int lockOuts = m_lockOuts.load();
    if (lockOuts != m_lockOutsLogged)
    {
        m_lockOutsLogged = lockOuts;
        juce::Logger::writeToLog("!!!getNextMidiEvents LOCKED OUT : cnt = " + juce::String(lockOuts));
    }
}

void MultiMidiTrackPlayer::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    // The begun and done counts bracket the block, including the moment the enabled list is read.
    m_blocksBegun.fetch_add(1, std::memory_order_acq_rel);
    int count = 0;
    // The flag is tried only once; if the message thread holds it, this block renders no tracks,
    // but the position still advances.
    if (!m_listBusy.exchange(true, std::memory_order_acquire))
    {
        // Raw pointers are copied, so no reference count changes and no track can be freed on the
        // audio thread.
        for (const auto& track : m_enabled)
            m_blockTracks[static_cast<size_t>(count++)] = track.get();
        unlockList();
    }
    for (int i = 0; i < count; ++i)
        renderTrack(*m_blockTracks[static_cast<size_t>(i)], info);
    // The position advances by output samples, without speed scaling.
    m_position.fetch_add(info.numSamples);
    m_blocksDone.fetch_add(1, std::memory_order_acq_rel);
}

void MultiMidiTrackPlayer::renderTrack(MidiTrack& track, const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    const double speed = m_speed > 0.0 ? m_speed : 1.0;
    // m_events is shared, so it is cleared for each track, and each instrument gets only its own
    // events.
    m_events.clear();
    if (track.state.load() == MidiTrack::playing && track.notes != nullptr)
    {
        const int position = track.position.load();
        // The target is the song sample reached at the end of the block: position 1000, speed 1.5
        // and n 512 give 1000 + 768 = 1768.
        const int target = position + static_cast<int>(static_cast<float>(speed) * static_cast<float>(n) + 0.5f);
        auto& notes = *track.notes;
        if (!notes.tryLock())
        {
            // The block emits nothing, but the position still moves to the target. The skipped
            // events come out in the next block at offset 0, because offsetOf clamps to 0.
            m_lockOuts.fetch_add(1);
        }
        else
        {
            if (notes.size() > 0 && track.tryLockBusy())
            {
                const auto changes = notes.getModificationCount();
                // The cursors are re-anchored when the list was modified or when a resync was
                // requested.
                if (track.listChanges != changes || track.resync.exchange(false))
                {
                    track.listChanges = changes;
                    reanchor(track, notes, position / track.sampleRate);
                }
                // Maps a song sample to a block offset: with position 1000 and speed 1.5, sample
                // 1384 gives 256. The result is clamped to 0..n-1.
                const auto offsetOf = [&](int sample)
                { return juce::jlimit(0, n - 1, static_cast<int>((sample - position) * (1.0 / speed))); };
                // A list time of 6 s with a 4 s offset at 44100 Hz gives sample 441000.
                const auto sampleOf
                    = [&](float seconds) { return static_cast<int>((track.timeOffset + seconds) * track.sampleRate); };

                // Note-offs are added before note-ons, so at a shared offset a repeated pitch is
                // released before it starts again.
                const auto& byEnd = notes.byEnd();
                int off = track.nextNoteOff.load();
                for (; off < static_cast<int>(byEnd.size()); ++off)
                {
                    const auto& note = *byEnd[static_cast<size_t>(off)];
                    if (!isPlayable(note))
                        continue;
                    const int s = sampleOf(note.endTime);
                    // The list is sorted, so the first note past the target ends the scan and the
                    // cursor stays on it.
                    if (s > target)
                        break;
                    m_events.addEvent(juce::MidiMessage::noteOff(1, note.pitch & 0x7F, velocityOf(note)), offsetOf(s));
                }
                track.nextNoteOff.store(off);

                const auto& byStart = notes.byStart();
                int on = track.nextNoteOn.load();
                for (; on < static_cast<int>(byStart.size()); ++on)
                {
                    const auto& note = *byStart[static_cast<size_t>(on)];
                    if (!isPlayable(note))
                        continue;
                    const int s = sampleOf(note.startTime);
                    if (s > target)
                        break;
                    m_events.addEvent(juce::MidiMessage::noteOn(1, note.pitch & 0x7F, velocityOf(note)), offsetOf(s));
                }
                track.nextNoteOn.store(on);
                track.unlockBusy();
            }
            notes.unlock();
        }
        track.position.store(target);
    }

    const float master = m_masterVolume.load();
    const float volume = track.volume.load();
    const bool mono = info.buffer->getNumChannels() == 1;
    // For mono output the pan gain is dropped, and only channel 0 is written.
    const float left = master * volume * (mono ? 1.0f : track.leftGain.load());
    const float right = master * volume * track.rightGain.load();

    // Without an instrument the events are dropped, although the position has already advanced.
    if (track.instrument == nullptr)
        return;
    auto& buffer = track.renderBuffer;
    // A block longer than the prepared size renders only the first length samples.
    const int length = std::min(info.numSamples, buffer.getNumSamples());
    if (!buffer.hasBeenCleared())
        buffer.clear();
    track.instrument->getSynth().renderNextBlock(buffer, m_events, 0, length);
    // Mixing is skipped when the synth produced nothing.
    if (length <= 0 || buffer.hasBeenCleared())
        return;
    const int channels = std::min(info.buffer->getNumChannels(), buffer.getNumChannels());
    for (int i = 0; i < channels; ++i)
        info.buffer->addFrom(i, info.startSample, buffer, 0, 0, length, i == 0 ? left : right);
}

void MultiMidiTrackPlayer::playheadJumpedToTimeChanged(bool, double time)
{
    m_position.store(static_cast<int>((m_sampleRate > 0.0 ? m_sampleRate : 44100.0) * time));
    // Each enabled instrument is silenced and its cursors are re-anchored at the jump time.
    for (auto& track : m_enabled)
    {
        if (track->instrument != nullptr)
            track->instrument->allNotesOffAllChannels();
        mapTimeToTrack(*track, time);
    }
}

void MultiMidiTrackPlayer::playStateChanged(TransportModel::PlayState state)
{
    // A play-state change re-reads the processor's position and re-anchors every enabled track
    // there.
    const double t = processorSeconds();
    m_position.store(static_cast<int>(t * (m_sampleRate > 0.0 ? m_sampleRate : 44100.0)));
    for (auto& track : m_enabled)
    {
        mapTimeToTrack(*track, t);
        if (state == TransportModel::PlayState::Playing)
        {
            track->state.store(MidiTrack::playing);
        }
        else
        {
            if (track->instrument != nullptr)
                track->instrument->allNotesOffAllChannels();
            track->state.store(MidiTrack::stopped);
        }
    }
}

void MultiMidiTrackPlayer::pitchGroupsCleared()
{
    // The emptied list gets its capacity back under the flag. Entries from both the enabled list
    // and the map are retired separately, so a track is freed only when its last entry is
    // collected.
    lockList();
    auto dropped = std::move(m_enabled);
    m_enabled = {};
    m_enabled.reserve(maxEnabledTracks);
    unlockList();
    for (auto& track : dropped)
        retire(std::move(track));
    for (auto& [name, track] : m_tracks)
        retire(std::move(track));
    m_tracks.clear();
}

void MultiMidiTrackPlayer::dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::masterVolume)
        m_masterVolume.store(static_cast<float>(static_cast<double>(tree.getProperty(property, 1.0))));
}
