#pragma once

#include "audio/AudioStemFilesLoader.h"
#include "core/LambdaTimer.h"
#include "separation/SourceSeparationJob.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class AudioDataModel;
class MarkerLabelSet;
class MultiMixer;
class ProgressMonitoredThreadPool;
class ProgressMonitorTask;
class ProgressableMemoryAudioSource;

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
        virtual void stemNameChanged(int track, const juce::String& stemName, const juce::String& displayName) { }
        virtual void trackVolumeChanged(int track, float volume) { }
        virtual void trackPanChanged(int track, float pan) { }
        virtual void trackMuteChanged(int track, bool muted) { }
        virtual void trackSoloChanged(int track, bool solo) { }
        // The tracks' StemOrder was renumbered.
        virtual void trackOrderChanged() { }
        // New stem files were written for the song.
        virtual void stemFilesChanged() { }
        // A track was dropped from the mix (its audio released) or its audio is back.
        virtual void trackIgnoredChanged(int track, bool ignored) { }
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

        // The current song's file and audio file (or folder of stems); none without a song.
        virtual juce::File getSongFile() { return {}; }
        virtual juce::File getAudioFile() { return {}; }
        // The song's own audio is a folder of stem files.
        virtual bool isExternalStemSong() { return false; }
        // The song's title, artist and album, for the tags of saved stems.
        virtual juce::StringArray getSongTitleArtistAlbum() { return { {}, {}, {} }; }
        // The transport plays.
        virtual bool isPlaying() { return false; }
        // The metronome's count-in runs; the stem mixer commands are disabled meanwhile.
        virtual bool isCountInRunning() { return false; }
        // Remote-control state feedback is held back while solos change.
        virtual void setRemoteFeedbackPaused(bool paused) { }
        // The playback chain drops what it buffered of the old mix and reads again.
        virtual void resetPlayback() { }
        // The stem waveform summaries are built again from the current mixer.
        virtual void rebuildStemWaveforms() { }
    };

    // Ids of the stem mixer commands.
    enum CommandIDs : int
    {
        enableStemMixer = 0x305000,
        disableStemMixer = 0x305001,
        firstTrackSolo = 0x305014, // .. 0x305019: tracks 1 .. 6
        firstTrackMute = 0x30501D, // .. 0x305022
        toggleStemMixer = 0x305028,
    };
    static constexpr int numCommandTracks = 6;
    // The invocation method of commands invoked remotely with a state (in the key-down flag).
    static constexpr int remoteInvocationMethod = 99;

    // What the command target shows of a command (a plain copy of the framework's record, which
    // the application's target fills from it).
    struct CommandInfo
    {
        juce::String shortName;
        juce::String description;
        juce::String category;
        bool disabled = false;
    };
    // What the command target hands over of an invocation.
    struct CommandInvocation
    {
        int commandID = 0;
        int invocationMethod = 0;
        bool isKeyDown = false;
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
    // Where the stem loader's warnings (title, text) go; without it they are only logged.
    void setStemLoaderWarning(std::function<void(const juce::String&, const juce::String&)> warning)
    {
        m_loaderWarning = std::move(warning);
    }
    // The stem loader's services for this model's tracks: their names and ignore flags, and the
    // warning sink.
    AudioStemFilesLoader::Services makeLoaderServices(ProgressMonitoredThreadPool& pool,
                                                      juce::AudioFormatManager& formats) const;

    // ---- Settings and folders
    // The application settings tree (SaveStemsToSongFolder, StemCacheDir, SongDir,
    // StemAudioFormat) and the test for audio files the application reads.
    void setSettingsTree(const juce::ValueTree& settings) { m_settings = settings; }
    void setAudioFileCheck(AudioFileCheck check) { m_isAudioFile = std::move(check); }
    bool isReadableAudioFile(const juce::File& file) const { return m_isAudioFile != nullptr && m_isAudioFile(file); }

    // Where the current song's stems are: with preferExisting false the folder new stems go to
    // (the project's "stems" folder when SaveStemsToSongFolder is on, else the stem cache); with
    // true the folder to read them from (the project's "stems" folder when it holds audio files,
    // else the stem cache). Never creates a folder.
    juce::File getStemFolder(bool preferExisting) const;
    // The song's folder in the stem cache (see the static overload); with tryOlderLayout, a folder
    // of the older layout (cache root / audio folder name / audio name) wins when it holds audio.
    // Without a song file the cache root.
    juce::File getStemCacheFolder(bool tryOlderLayout, const juce::File& songFile = {}) const;
    // "flac" unless the settings name another format.
    static juce::String getStemAudioFormat(const juce::ValueTree& settings);
    // "." and the stem audio format.
    juce::String getStemFileExtension() const;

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

    // ---- Tracks and their mix (each only for an existing track)
    juce::StringArray getStemNames() const;
    juce::StringArray getStemDisplayNames() const;
    struct TrackState
    {
        juce::String displayName;
        float volume = 0.0f;
        float pan = 0.0f;
        bool muted = false;
        bool soloed = false;
    };
    // Empty state for a track that does not exist.
    TrackState getTrackState(int track) const;
    // 0 .. 2; a negative or non-number volume is 0.
    void setTrackVolume(int track, float volume);
    // -1 .. 1; a non-finite pan is refused.
    void setTrackPan(int track, float pan);
    // Muting or unmuting any track ends a solo (the other tracks keep the mutes the solo gave).
    void setTrackMute(int track, bool mute, bool notify);
    // Mutes every track but the solo track (-1: no solo, everything unmuted).
    void setSoloTrack(int track);

    // ---- Dropping a track from the mix and bringing it back
    // ignore true: releases the track's audio from the mixer (never the last track in the mix);
    // false: loads the track's stem file back into its place, in step with the others.
    void loadIgnoredTrackAudioSource(int track, bool ignore);
    bool isTrackLoadRunning() const { return m_ignoredTrackTask != nullptr; }
    // The stem waveforms are rebuilt now, or once playback has stopped.
    void requestStemThumbnailRefresh();

    // ---- Commands of the stem mixer
    // The fifteen command ids, in the order the application lists them.
    static juce::Array<int> getCommandIDs();
    // False for any other id.
    bool getCommandInfo(int commandID, CommandInfo& info) const;
    bool perform(const CommandInvocation& invocation);

    // ---- Stem generation
    // Model files beside the program, looked for in the stem model folder.
    static constexpr const char* fourStemModelFile = "assets4.dat";
    static constexpr const char* sixStemModelFile = "assets3.dat";
    // Where the separation model files are (not created).
    void setStemModelFolder(const juce::File& folder) { m_stemModelFolder = folder; }
    const juce::File& getStemModelFolder() const { return m_stemModelFolder; }
    // The model file of a requested stem count: "assets4.dat" for 4, else "assets3.dat".
    juce::File getStemModelFile(int stemCount) const;
    // Where generation problems are told (title, text); without it they are only logged.
    void setGenerationAlert(std::function<void(const juce::String&, const juce::String&)> alert)
    {
        m_generationAlert = std::move(alert);
    }
    // The machine's physical memory in bytes (tests pass their own).
    void setPhysicalMemoryQuery(std::function<int64_t()> query) { m_physicalMemory = std::move(query); }

    bool isGeneratingStems() const { return (m_busyState & 1) != 0; }
    // Starts separating the song's audio into the named stems with the 4-stem
    // model (count 4) or the 6-stem model (any other count). Refused with an
    // alert when the song has no audio or the model file is missing, and
    // ignored while a generation runs. On success the stems become the stem
    // mixer and playback switches to them.
    void GenerateStems(const juce::StringArray& stemNames, int stemCount);
    using GenerationCompletion = std::function<void(int error, const MixerPtr& mixer)>;
    // The generation proper on a given in-memory source: queues a "Separate
    // Tracks" job; the completion gets the outcome (SeparationOutcome) and,
    // for outcome 0 with buildMixer, a mixer of the requested stems in model
    // order (stems not requested are folded into "the rest" when it was
    // requested, else dropped).
    void GenerateStemsFromAudioSource(const std::shared_ptr<ProgressableMemoryAudioSource>& source,
                                      const juce::StringArray& stemNames, int stemCount, int quality,
                                      const juce::String& stemFolder, const juce::String& extension, bool buildMixer,
                                      GenerationCompletion completion);
    // A mixer over the stem buffers (shared, not copied) of the requested names, in model order.
    static MixerPtr makeStemMixer(StemBufferMap& results, const juce::StringArray& requested,
                                  const std::vector<std::string>& modelNames);

    // ---- Saving
    // The stems model's side of writing stem files (see StemSaver).
    void saveCurrentStems();
    void SaveStems() { saveCurrentStems(); }
    bool isSavingStems() const { return m_savingStems; }
    // 0 idle, 1 generating; odd values count as busy. Listeners hear a change.
    void setBusyState(int state);
    int getBusyState() const { return m_busyState; }
    // Why the last save failed; empty after a success.
    const juce::String& getLastSaveError() const { return m_lastSaveError; }
    // True when the song has stem files where its stems are read from.
    bool hasStemFiles() const;
    // The file name (without extension) a track's stem is written and found under.
    static juce::String stemFileBaseName(const juce::String& stemName, int track);

    // Takes ownership; a back end already held is destroyed first.
    void setBackend(std::unique_ptr<SourceSeparation_Backend> backend);
    SourceSeparation_Backend* getBackend() const { return m_separation.backend.get(); }

private:
    // The loader's report on the load with the given request number.
    void stemFilesLoaded(const MixerPtr& mixer, int status, bool notifyEnabled, int requestId);
    // A new song's tracks arrive: a load of the previous song's stems must not deliver.
    void abandonStemLoad();
    void sendStemsEnabledChanged();
    juce::Array<juce::File> findSongStemFiles() const;
    void stemThumbnailRefreshCheck();
    void trackFileLoaded(const MixerPtr& loaded, int status, int track, int requestId, const MixerPtr& mixerAtRequest);
    void endTrackLoad(int requestId, int track);
    void stemsSaveFinished(int status, const juce::String& error);
    void generationFinished(int error, const MixerPtr& mixer);
    void alert(const juce::String& title, const juce::String& message);

    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_stemsEnabled;
    int m_numTracks = 0;
    int m_soloTrack = noSoloTrack;
    bool m_stemsAvailable = false;
    bool m_songHasMixAudio = false;
    bool m_stemsSaved = false;
    bool m_loadingStems = false;
    std::shared_ptr<ProgressMonitorTask> m_loadTask;
    int m_loadRequestId = 0;
    MixerPtr m_mixer;
    Host* m_host = nullptr;
    AudioDataModel* m_audioModel = nullptr;
    ProgressMonitoredThreadPool* m_pool = nullptr;
    juce::AudioFormatManager* m_formats = nullptr;
    std::shared_ptr<MarkerLabelSet> m_labelSet;
    juce::ValueTree m_settings;
    AudioFileCheck m_isAudioFile;
    std::function<void(const juce::String&, const juce::String&)> m_loaderWarning;
    std::shared_ptr<ProgressMonitorTask> m_ignoredTrackTask;
    int m_ignoredTrackIndex = -1;
    int m_ignoredTrackRequestId = 0;
    bool m_stemThumbnailRefreshPending = false;
    bool m_savingStems = false;
    int m_busyState = 0;
    juce::String m_lastSaveError;
    SourceSeparationProcessor m_separation;
    juce::File m_stemModelFolder;
    std::function<void(const juce::String&, const juce::String&)> m_generationAlert;
    std::function<int64_t()> m_physicalMemory;
    juce::ListenerList<Listener> m_listeners;

    // Deferred actions of the stem mixer (sending OSC state again, redrawing
    // the stem waveforms). Stopped until the mixer schedules them.
    LambdaTimer m_reenbleOsc;
    LambdaTimer m_deferredStemThumbnailRefresh;

    JUCE_DECLARE_WEAK_REFERENCEABLE(StemsDataModel)
    JUCE_DECLARE_NON_COPYABLE(StemsDataModel)
};
