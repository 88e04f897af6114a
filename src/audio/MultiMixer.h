#pragma once

#include "audio/AudioMinMaxSupplier.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Plays a song's stems together: each track (a shared positionable source with a channel count)
    is rendered into a scratch buffer, given its gain and pan unless it is muted, and summed into
    the output, which then gets the master gain. It also answers min/max queries per mixer channel
    by handing them to the track that owns the channel.

    Threads: setTracks, prepareToPlay and releaseResources take the mixer's lock (and may wait).
    copyTrackAudio and copyMixAudio never take it: they read the tracks' decoded buffers in place,
    so a summary or analysis pass neither stalls playback nor moves a track. getNextAudioBlock runs
    on the audio thread: it only tries the lock and plays a silent block when the lock is busy, and
    it never allocates, frees or waits (prepareToPlay sizes its scratch). Gains, pans and mute flags
    are atomics written by their owners on the message thread without the lock; a change is heard
    from the next block.
    Positions go to the tracks under the mixer's lock, so that no track is moved while it is being
    swapped or released: setNextReadPosition only tries the lock and, when it is busy, leaves the
    position pending for the next block (or the next call that gets the lock), so the audio thread
    never waits for it.

    The track list is filled by setTracks, before the mixer is shared; afterwards a track's source
    may be taken out (removeTrackSource) or swapped (replaceTrackSource) on the message thread while
    the mixer plays: the track keeps its place, so track indices stay valid. releaseResources
    empties the list for good.
*/
class MultiMixer : public juce::PositionableAudioSource, public AudioMinMaxSupplier<float>
{
public:
    using Track = std::shared_ptr<juce::PositionableAudioSource>;
    using TrackList = std::vector<Track>;

    // One entry per channel of all tracks, in track order.
    struct ChannelMapEntry
    {
        AudioMinMaxSupplier<float>* supplier = nullptr; // the owning track's, null when it has none
        int firstChannel = 0; // index of the owning track's first channel in the map
    };

    // The rate is the one the mixer's tracks were decoded at; the mixer starts empty.
    explicit MultiMixer(double sampleRate);
    ~MultiMixer() override;

    /** Replaces all tracks (null entries allowed: a stem that was not loaded). channelCounts has
        one entry per source. Names become "Trk_1", "Trk_2", ...; gains 1, pans 0, nothing muted;
        the mixer is unprepared afterwards. */
    void setTracks(const TrackList& sources, const std::vector<int>& channelCounts);

    // juce::PositionableAudioSource
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    // Releases and drops every track: the mixer is empty for good afterwards.
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(juce::int64 newPosition) override;
    // The first non-null track's, 0 without one.
    juce::int64 getNextReadPosition() const override;
    // The first non-null track's, 0 without one. Never waits: while the lock is busy elsewhere it
    // answers the length it last read.
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping(bool) override { }

    // AudioMinMaxSupplier<float>: channels are mixer channels (all tracks' channels in order).
    int64_t getNumSamples() const override;
    std::pair<float, float> getMinMax(int channel, int64_t startSample, int64_t numSamples) const override;

    /** Takes the track's source out under the lock (the track stays, silent, without a source) and
        rebuilds the channel map; the old source is released after unlocking. Message thread. */
    void removeTrackSource(int track);
    /** Puts a source into an existing track (with its channel count). The source is prepared like
        the mixer outside the lock; under the lock it is moved to the mixer's read position and
        swapped in, so it joins sample-aligned with the other tracks. The old source is released
        after unlocking. False for a null source or a track that does not exist. Message thread. */
    bool replaceTrackSource(int track, Track source, int channels);

    // Track controls, index n for track n; out-of-range indices are ignored (getters: defaults).
    int getNumTracks() const { return static_cast<int>(m_tracks.size()); }
    void setTrackGain(int track, float linearGain);
    float getTrackGain(int track) const;
    // -1 (left) ... +1 (right); clamped when applied.
    void setTrackPan(int track, float pan);
    float getTrackPan(int track) const;
    void setTrackMuted(int track, bool muted);
    bool isTrackMuted(int track) const;
    // Bit n = track n muted; bits beyond the tracks are ignored, missing bits count as clear.
    void setMuteBits(const juce::BigInteger& bits);
    juce::BigInteger getMuteBits() const;

    // Linear gain reached by the end of the next block (ramped from the previous block's).
    void setMasterGain(float gain) { m_masterGain.store(gain, std::memory_order_relaxed); }
    float getMasterGain() const { return m_masterGain.load(std::memory_order_relaxed); }

    const TrackList& getTracks() const { return m_tracks; }
    const Track& getTrack(int track) const;
    const std::vector<juce::String>& getTrackNames() const { return m_trackNames; }
    // Replaces a default "Trk_n" name (the stem loader names tracks after their files).
    void setTrackName(int track, const juce::String& name);
    // The counts given to setTracks, one per track (also for null tracks).
    const std::vector<int>& getChannelsPerTrack() const { return m_channelsPerTrack; }
    // Sum of the per-track channel counts, negative counts taken as 0.
    int getTotalChannelCount() const;
    // Sum of the channel counts of the non-null tracks (2 for a new mixer).
    int getActiveChannelCount() const { return m_activeChannelCount; }
    const std::vector<ChannelMapEntry>& getChannelMap() const { return m_channelMap; }

    bool isPrepared() const { return m_prepared.load(std::memory_order_acquire); }
    // The rate given to the last prepareToPlay; 0 until the mixer is prepared after setTracks.
    double getPreparedSampleRate() const { return m_preparedSampleRate; }
    // The block size given to the last prepareToPlay, 0 before.
    double getBlockSize() const { return m_blockSize; }
    // The rate the mixer was made for.
    double getSampleRate() const { return m_sampleRate; }

    /** The mixer's lock. Holding it keeps the track list and the per-track buffers stable and
        makes the audio thread skip mixing (silent blocks) meanwhile. Recursive. */
    const juce::CriticalSection& getLock() const { return m_lock; }

    /** Copies numSamples samples of track n's own audio (no gain, pan or mute) from sample start on
        into destination channels destChannel... (one per channel the track was given) from
        destination sample 0: the samples the track plays from that position, read straight from
        the decoded buffer it plays, so that neither the track's position nor the audio thread is
        disturbed. Samples not decoded yet, beyond the track's end or beyond the destination's
        channels stay silent. Returns false, leaving the destination alone, for a bad index, a null
        track, a channel count below 1 or a track that is not a decoded buffer. Takes no lock: call
        it where the track list cannot change (the message thread, which owns setTracks and
        releaseResources). */
    bool copyTrackAudio(int track, juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination,
                        int destChannel) const;

    /** Writes numSamples samples of the stereo mix the mixer plays from sample start on into
        destination channels 0 and 1 from destination sample 0: each track that is not muted, its
        own audio read as copyTrackAudio reads it, given its gain and pan, summed, then the master
        gain. Like copyTrackAudio it takes no lock and moves no track (same threading rules);
        tracks that are not decoded buffers are left out. Returns false, leaving the destination
        alone, when it has fewer than two channels. */
    bool copyMixAudio(juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination) const;

private:
    struct TrackControl
    {
        std::atomic<float> gain { 1.0f };
        std::atomic<float> pan { 0.0f };
        std::atomic<bool> muted { false };
    };

    void releaseTracks();
    // Recounts the channel map and the active channel count from the tracks; the lock is held.
    void rebuildChannelMap();
    // The read position the tracks are at (or are about to be moved to); the lock is held.
    juce::int64 currentPositionLocked() const;
    // Moves every track to a pending position, if one is left; the lock is held.
    void applyPendingSeek();
    // copyTrackAudio for `lanes` output channels of the track, whatever its channel count.
    bool copyTrackLanes(int track, juce::int64 start, int numSamples, juce::AudioBuffer<float>& destination,
                        int destChannel, int lanes) const;
    // Mixes one stretch of at most the scratch capacity; the lock is held.
    void mixChunk(juce::AudioBuffer<float>& destination, int startSample, int numSamples);
    void ensureScratchCapacity(int numChannels, int numSamples);

    juce::CriticalSection m_lock;

    // Audio-thread scratch, sized (never shrunk) on the message thread by prepareToPlay.
    juce::AudioBuffer<float> m_scratch;
    int m_scratchChannels = 0;
    int m_scratchSamples = 0;

    TrackList m_tracks;
    std::vector<juce::String> m_trackNames;
    std::unique_ptr<TrackControl[]> m_controls;
    int m_numControls = 0;
    std::vector<int> m_channelsPerTrack;
    std::vector<ChannelMapEntry> m_channelMap;

    std::atomic<bool> m_prepared { false };
    std::atomic<float> m_masterGain { 1.0f };
    float m_lastMasterGain = 1.0f; // audio thread only
    double m_blockSize = 0.0;
    double m_preparedSampleRate = 0.0;
    const double m_sampleRate;
    int m_activeChannelCount = 2;
    mutable std::atomic<juce::int64> m_lastTotalLength { 0 };
    // A position asked for while the lock was busy; -1 for none.
    std::atomic<juce::int64> m_pendingSeek { -1 };
    // The position last set or read under the lock, answered while the lock is busy.
    mutable std::atomic<juce::int64> m_lastPosition { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiMixer)
};
