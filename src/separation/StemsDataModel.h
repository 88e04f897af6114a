#pragma once

#include "core/LambdaTimer.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class AudioDataModel;
class MarkerLabelSet;
class MultiMixer;
class ProgressMonitoredThreadPool;
class ProgressMonitorTask;

// The stem tracks of the current song and their mix: the model's own "Stems"
// tree (one "StemTrack" child per track, filled from the song when it is
// activated and copied back when it is saved), whether stems are switched on,
// and the separation back end that makes new stems. Message thread only.
class StemsDataModel
{
public:
    using MixerPtr = std::shared_ptr<MultiMixer>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // setupStemTracks took another mixer (none when the stems went); the
        // flag tells whether the song has a full mix besides the stems.
        virtual void stemMixerChanged(const MixerPtr& mixer, bool mixerInUse) { }
        // A load of the song's stem files: loadStarted, then loadFinished or loadFailed.
        virtual void stemsLoadingChanged(int state) { }
        // The song's stem files have been loaded into a mixer.
        virtual void onStemsLoaded(const MixerPtr& mixer) { }
        virtual void stemsEnabledChanged(bool available, bool on) { }
        virtual void generationStateChanged(int state) { }
        virtual void stemsSavedChanged(bool saved) { }
        virtual void trackListChanged(int track, const juce::String& name) { }
        virtual void trackVolumeChanged(int track, float volume) { }
        virtual void trackPanChanged(int track, float pan) { }
        virtual void trackMuteChanged(int track, bool muted) { }
        virtual void soloTrackChanged(int track, bool solo) { }
        // The audio of a track that was ignored has been loaded.
        virtual void ignoredTrackLoaded(int track) { }
        // The tracks' StemOrder was renumbered.
        virtual void trackOrderChanged() { }
        // New stem files were written for the song.
        virtual void stemFilesChanged() { }
        // A track's StemDisplayName was set.
        virtual void stemDisplayNameChanged(int track, const juce::String& stemName, const juce::String& displayName) {
        }
    };

    // What the model needs of the application: where the current song's
    // stems are, and the player.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The current song's stem files, one per stem track in track order
        // (see findStemFiles); none without a song.
        virtual juce::Array<juce::File> findSongStemFiles() = 0;
        // Playback takes the stem mixer (true) or the song's full mix.
        virtual void selectPlaybackSource(bool stems) = 0;
        // The folder that holds (or would hold) the current song's stems; none
        // without a song.
        virtual juce::File getSongStemFolder() { return {}; }
    };

    // Whether a file is audio the application can read.
    using AudioFileCheck = std::function<bool(const juce::File&)>;

    static constexpr int noSoloTrack = -1;

    // States of stemsLoadingChanged.
    enum LoadingState
    {
        loadStarted = 0,
        loadFinished = 1,
        loadFailed = 2,
    };

    StemsDataModel();
    ~StemsDataModel();

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<bool>& stemsEnabled() { return m_stemsEnabled; }

    int getNumTracks() const { return m_numTracks; }
    int getSoloTrack() const { return m_soloTrack; }
    bool areStemsAvailable() const { return m_stemsAvailable; }
    bool areStemsSaved() const { return m_stemsSaved; }
    bool isLoadingStems() const { return m_loadingStems; }
    bool songHasMixAudio() const { return m_songHasMixAudio; }
    // The current stem mixer; none while the song has no stems loaded.
    const MixerPtr& getMixer() const { return m_mixer; }

    // Not owned; start-up hands them over. Without a host the song has no stem
    // files and the player is never told anything.
    void setHost(Host* host) { m_host = host; }
    Host* getHost() const { return m_host; }
    void setAudioModel(AudioDataModel* audioModel) { m_audioModel = audioModel; }
    // The services stem file loads run on (not owned); without them no load starts.
    void setLoaderServices(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats);

    // ---- Song activation
    // Takes over the song's saved stem tracks (its "Stems" tree), each setting
    // with its default; the track count; the solo track (the one unmuted track
    // when exactly one is, else none); a new track order when the saved one is
    // no numbering; and StemsEnabled, which also counts as the stems being
    // available until the audio has loaded. Tells the listeners
    // stemsEnabledChanged.
    void RestoreTracksFromSong(const juce::ValueTree& songStems);

    // Renumbers StemOrder: tracks whose display name the stem label set knows
    // come first, in the set's order, then the others in track order. Tells
    // the listeners trackOrderChanged.
    void applyTrackOrder();
    void setStemLabelSet(std::shared_ptr<MarkerLabelSet> labelSet) { m_labelSet = std::move(labelSet); }

    // For each track in order, the first file directly in the folder that is
    // audio and whose name without extension is the track's StemName (letter
    // case counts); tracks without a file give nothing.
    juce::Array<juce::File> findStemFiles(const juce::File& folder, const AudioFileCheck& isAudioFile) const;
    // The song's folder in the stem cache: the cache root, the song's folder
    // relative to the song folder (or that folder's own name when the song
    // lies elsewhere), then the song's name and ".stems". A song inside its
    // project folder keeps the cache folder it had as a lone song file.
    static juce::File getStemCacheFolder(const juce::File& songFile, const juce::File& stemCacheRoot,
                                         const juce::File& songDir);
    // The number of the current song's stem files; 0 for a song whose own
    // audio is a set of stems.
    int countStemFiles() const;
    // Whether the song's stem folder holds stem files.
    bool hasStemFiles() const;
    // The StemName and StemDisplayName of every track, in track order.
    juce::StringArray getStemNames() const;
    juce::StringArray getStemDisplayNames() const;

    // ---- The stem mixer
    // The audio model tells, each time it installs a source, whether the song's
    // audio is a full mix (a decoded file) rather than a set of stems.
    void setSongHasMixAudio(bool hasMixAudio) { m_songHasMixAudio = hasMixAudio; }
    // Makes the mixer the current one. A new mixer rebuilds the tracks from its
    // track names, carrying each saved setting over by stem name; the same
    // mixer again, or a mixer of the song's own stem files with the restored
    // track count, keeps every setting and refreshes only the names. The
    // tracks' settings then go into the mixer, the stems are switched on or off
    // as the song allows, and the listeners hear stemMixerChanged.
    void setupStemTracks(const MixerPtr& mixer, bool hasMixAudio);
    // Every track's volume, pan and mute into the current mixer; a mixer track
    // without a stem track is silenced.
    void applyMixSettingsToMixer();
    // Switches playback between the stems and the full mix as far as the song
    // allows: stems are available when the audio model holds a stem mixer next
    // to the full mix, or the song has stem files. Stores the outcome in
    // StemsEnabled; with stems wanted but not loaded it starts loading the
    // song's stem files, and the load's end switches the player and reports.
    // Otherwise it tells the player (when switchPlayer) and the listeners.
    // Unless forced, a call that changes nothing does nothing.
    void enableStems(bool enable, bool force, bool switchPlayer);
    // Starts loading the song's stem files into a new stem mixer, which then
    // goes to the audio model; ignored tracks are not loaded. True when a load
    // runs, also one that was already running; false without stem files or
    // loader services. notifyEnabled: the end of the load also sends
    // stemsEnabledChanged.
    bool LoadGeneratedStems(bool notifyEnabled);
    // Stores whether the current stems are in files and tells the listeners,
    // also when nothing changed.
    void setStemsSaved(bool saved);
    // Only for an existing track.
    void setStemDisplayName(int track, const juce::String& name);

    // ---- Stem generation and saving
    bool isGeneratingStems() const { return m_generatingStems; }
    bool isSavingStems() const { return m_savingStems; }
    // Starts separating the song's audio into the named stems with the 4- or
    // 6-stem model. Without a separation engine it only logs the request.
    void GenerateStems(const juce::StringArray& stemNames, int model);
    // Writes the current stems into the song's stem folder. Without a
    // separation engine there are no generated stems to write: it logs.
    void SaveStems();
    // The folder of the current song's stems (see Host::getSongStemFolder),
    // which need not exist.
    juce::File getStemFolder() const;

    // Extension of the stem files this model writes.
    const juce::String& getStemFileExtension() const { return m_stemFileExtension; }

    // Takes ownership; a back end already held is destroyed first.
    void setBackend(std::unique_ptr<SourceSeparation_Backend> backend);
    SourceSeparation_Backend* getBackend() const { return m_backend.get(); }

private:
    // The loader's report on the load with the given request number.
    void stemFilesLoaded(const MixerPtr& mixer, int status, bool notifyEnabled, int requestId);
    // A new song's tracks arrive: a load of the previous song's stems must not deliver.
    void abandonStemLoad();
    void sendStemsEnabledChanged();

    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_stemsEnabled;
    int m_numTracks = 0;
    int m_soloTrack = noSoloTrack;
    bool m_stemsAvailable = false;
    bool m_songHasMixAudio = false;
    bool m_stemsSaved = false;
    bool m_loadingStems = false;
    bool m_generatingStems = false;
    bool m_savingStems = false;
    std::shared_ptr<ProgressMonitorTask> m_loadTask;
    int m_loadRequestId = 0;
    MixerPtr m_mixer;
    Host* m_host = nullptr;
    AudioDataModel* m_audioModel = nullptr;
    ProgressMonitoredThreadPool* m_pool = nullptr;
    juce::AudioFormatManager* m_formats = nullptr;
    std::shared_ptr<MarkerLabelSet> m_labelSet;
    juce::String m_stemFileExtension { ".ogg" };
    std::unique_ptr<SourceSeparation_Backend> m_backend;
    juce::ListenerList<Listener> m_listeners;

    // Deferred actions of the stem mixer (sending OSC state again, redrawing
    // the stem waveforms). Stopped until the mixer schedules them.
    LambdaTimer m_reenbleOsc;
    LambdaTimer m_deferredStemThumbnailRefresh;

    JUCE_DECLARE_WEAK_REFERENCEABLE(StemsDataModel)
    JUCE_DECLARE_NON_COPYABLE(StemsDataModel)
};
