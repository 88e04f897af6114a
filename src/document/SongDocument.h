#pragma once

#include "analysis/AlgoController.h"
#include "document/AudioDataModel.h"
#include "document/SongDocumentListener.h"
#include "document/SongDocumentPrompts.h"
#include "document/SongDocumentServices.h"
#include "document/SongDocumentSettings.h"
#include "document/SongFolders.h"
#include "document/SongInfoDataModel.h"
#include "document/SongResult.h"
#include "lyrics/LyricDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/NotesDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "remote/ControllersDataModel.h"
#include "separation/StemsDataModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

class AudioEngine;
class ProgressMonitorTask;

// What the document uses of the application. Settings, services and
// listeners belong to the application and outlive every document. A service
// left out is one the document goes without: a song on its own binds no
// models, plays nothing, looks no lyrics up, saves only its own tree and has
// no stems.
struct SongDocumentContext
{
    SongDocumentSettings* settings = nullptr; // none: every setting at its default, no recent-song list
    SongModelBinding* binding = nullptr;
    SongPlayback* playback = nullptr;
    SongLyrics* lyrics = nullptr;
    SongSaving* saving = nullptr;
    SongStemFiles* stemFiles = nullptr;
    StemWriter* stemWriter = nullptr; // none: the stems are in files already
    std::vector<SongDocumentListener*> listeners; // subscribed for the document's whole life
    std::shared_ptr<SongDocumentPrompts> prompts; // none: every question is called off
    AudioDataModel* audioModel = nullptr; // none: the song's audio is never loaded
    AudioEngine* audioEngine = nullptr; // none: no audio file format is known
    const AlgoServices* analysis = nullptr; // none: every analysis step is skipped
};

// One open song: its data tree (the content of the song file), the undo
// manager every edit of it goes through, its file, and whether it changed since
// it was saved. It listens to the whole tree and to the content models, so any
// edit marks the song changed, and it clears the song's analysis requests as
// results arrive.
//
// Loading reads, checks and completes the song file; saving also moves an older
// lone song file into a project folder, brings in the stems, copies the audio
// when asked, writes the note caches and copies the application-wide models'
// values back into the song (see SongFolders for the layout). Activation
// starts loading the song's audio; a missing file is asked for, and once the
// audio is in, the document sets up the view, playback and lyrics, starts the
// analyses the song still needs and announces the song. Questions to the user
// go through SongDocumentPrompts, the application's models through the
// services of SongDocumentServices.h, and the document's news goes out to its
// SongDocumentListeners.
//
// Held by std::shared_ptr; lives on the message thread.
class SongDocument : public juce::ChangeBroadcaster,
                     public SectionsDataModel::Listener,
                     public ChordsDataModel::Listener,
                     public NotesDataModel::Listener,
                     public LyricDataModel::Listener,
                     public ControllersDataModel::Listener,
                     public TimeSignatureDataModel::Listener,
                     public BeatsDataModel::Listener,
                     public StemsDataModel::Listener,
                     public PitchDataModel::Listener,
                     public AudioDataModel::Listener,
                     public SongInfoDataModel::Listener,
                     private juce::ValueTree::Listener,
                     private juce::AsyncUpdater
{
public:
    using Context = SongDocumentContext;

    static constexpr int undoUnits = 30000;
    static constexpr int undoTransactions = 30;

    // Whether playback starts once the song's audio has loaded: never, for an
    // opened song file (only when the song is new), or for an opened audio
    // file (always, from the start).
    enum class StartPlayMode
    {
        none = 0,
        songFile = 1,
        audioFile = 2,
    };

    // A given file makes a changed document until a song is loaded into it.
    explicit SongDocument(const juce::File& file = {}, StartPlayMode startPlayMode = StartPlayMode::none,
                          Context context = Context());
    ~SongDocument() override;

    const juce::File& getSongFile() const { return getFile(); }
    void addListener(SongDocumentListener* listener) { m_listeners.add(listener); }
    void removeListener(SongDocumentListener* listener) { m_listeners.remove(listener); }
    const Context& getContext() const { return m_context; }
    SongFolders getFolders() const;

    // ---- The song file. Every change of the changed state or the file is
    // broadcast to the change listeners.

    enum SaveResult
    {
        savedOk = 0,
        userCancelledSave,
        failedToWriteToFile
    };

    const juce::File& getFile() const { return m_file; }
    // Another file marks the song changed.
    void setFile(const juce::File& file);
    bool hasChangedSinceSaved() const { return m_changedSinceSave; }
    // Marks the song changed.
    void changed();
    void setChangedFlag(bool hasChanged);

    // Makes the file the song's and reads it; the song is then unchanged and
    // heads the recent songs. On failure the song keeps its previous file.
    juce::Result loadFrom(const juce::File& file);
    // Writes the song to its file; without a file it fails.
    SaveResult save();

    // The song file's name without extension.
    juce::String getDocumentTitle();
    // Reads, checks, migrates and completes a song file; the document is
    // unchanged afterwards. On failure ("Not a valid song file", "The document
    // contains errors and couldn't be parsed!") the document stays as it was.
    juce::Result loadDocument(const juce::File& file);
    // The framework's save procedures land here; a save the user calls off is
    // reported as a failure, so they keep the song marked changed.
    juce::Result saveDocument(const juce::File& file);
    juce::File getLastDocumentOpened();
    void setLastDocumentOpened(const juce::File& file);

    // ---- Saving

    // Saves to the song's file (asking where when it has none). Afterwards the
    // song is unchanged when the result is ok; when it failed or was called off
    // it keeps its previous file and stays changed.
    SongResult saveSong();
    SongResult saveSongAs(const juce::File& file);
    // Before the song is left: go on only with savedOk. A changed song is saved
    // when the user wants it or, with PromptToSave off, without a question.
    SaveResult saveIfNeededWithPrompt();

    // ---- The song tree

    // Gives the song tree every child and root property the models expect and
    // starts listening to it.
    void completeSongTree();
    juce::ValueTree& getSongTree() { return m_songTree; }
    const juce::ValueTree& getSongTree() const { return m_songTree; }
    // The first child of that type ("WaveView" is looked for in "Workspace").
    juce::ValueTree getChildTree(const juce::Identifier& type) const;
    juce::UndoManager& getUndoManager() { return m_undoManager; }

    juce::String getUuid() const { return m_uuid.get().toString(); }
    bool isExternalStem() const;
    void setExternalStem(bool isExternal);

    // An analysis request of "Analyzers" (computeTuning ... computeKey): true
    // while that analysis still has to run.
    bool isAnalysisRequested(const juce::Identifier& flag) const;

    // The stored audio file name, or with resolve the full path of the file it
    // names (empty when that can't be found).
    juce::String getAudioFilePath(bool resolve) const;
    // Stores the audio file, relative to a music folder when it lies in one.
    void setAudioFilePath(const juce::String& path);

    // The song's name, or the song file's name when it has none.
    juce::String getSongName() const;
    juce::String getAlbumNameMeta() const { return m_albumNameMeta.get().toString(); }
    juce::String getArtistNameMeta() const { return m_artistNameMeta.get().toString(); }
    // Each writes (undoably) only a different value; notify marks the song changed.
    void setSongName(const juce::String& name, bool notify);
    void setAlbumNameMeta(const juce::String& name, bool notify);
    void setArtistNameMeta(const juce::String& name, bool notify);
    // Sets the names (with onlyWhereEmpty, only those still empty) and hands all
    // three to the song information.
    void setSongNames(const juce::String& songName, const juce::String& albumName, const juce::String& artistName,
                      bool onlyWhereEmpty);

    // ---- Being the current song

    void Activate();
    // Detaches the models; does nothing when the document is not active.
    void Deactivate();
    bool isActive() const { return m_isActive; }
    bool wasActivated() const { return m_wasActivated; }

    // Set on the document the main window is leaving.
    void setClosing(bool closing) { m_isClosing = closing; }
    bool isClosing() const { return m_isClosing; }
    // Back to none once playback has been decided.
    StartPlayMode getStartPlayMode() const { return m_startPlayMode; }

    // A new song (or one whose audio came without a saved view) still has to
    // get its place and folder; the first save that writes it clears this.
    // A song made in memory for an audio file or a stem folder: complete, so
    // the switch to it reads nothing from disk.
    bool isNewlyCreated() const { return m_newlyCreated; }
    void setNewlyCreated(bool newlyCreated) { m_newlyCreated = newlyCreated; }
    bool needsNewFile() const { return m_needsNewFile; }
    void setNeedsNewFile(bool needsNewFile) { m_needsNewFile = needsNewFile; }
    // The audio arrived for a song without a saved view.
    bool audioWasEmpty() const { return m_audioWasEmpty; }
    void setAudioWasEmpty(bool wasEmpty) { m_audioWasEmpty = wasEmpty; }
    bool isWaitingForStems() const { return m_waitingForStems; }
    void setWaitingForStems(bool waiting) { m_waitingForStems = waiting; }

    // ---- The song's audio

    // Starts loading the song's audio file (or, for a song of external stems,
    // the audio files of its folder). A file that can't be found is asked for
    // at once, and nothing is loaded.
    void loadAudio();
    // Lets the user pick another audio file for the song and loads it; the
    // song then stays changed. False, with nothing changed, when the user calls
    // it off or picks what is no readable audio file.
    bool browseForAudioFile(const juce::String& title);
    // AudioDataModel::statusNoReader: the last load found no reader for the
    // file; statusFileNotFound: it found no file; statusCleared: no load has
    // failed since loadAudio.
    int getAudioLoadStatus() const { return m_audioLoadStatus; }
    // The load under way; none when nothing is loading.
    const std::shared_ptr<ProgressMonitorTask>& getPendingAudioLoad() const { return m_pendingAudioLoad; }
    // Tells the user why the audio did not load, and offers to look for a
    // missing file.
    void handleAsyncUpdate() override;
    // Where the audio chooser starts; one folder for every document.
    static juce::String getLastBrowseFolder();

    // The audio model reports a new source, then the end of the load.
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;
    void onAudioFileFinishedLoading(int status, const AudioDataModel::SourcePtr& source, double lengthSeconds) override;
    // The song's stems are in: playback starts when asked to, and the song is announced.
    void onStemsLoaded(const StemsDataModel::MixerPtr& mixer) override;
    // Tags read from the audio file fill the song's names that are still empty.
    void songInfoChanged(SongInfoDataModel& model) override;
    // Remote controllers hear that the song has loaded; the song then takes
    // the changed state it is to have after loading, with no undo history.
    void sendSongLoaded();

    // ---- Analyses

    // Any analysis still requested (tuning does not count).
    bool anyAnalysisEnabled() const;
    // Starts the song's analysis chain; withUndoName records its results as
    // one undoable edit, else they are no edit of the user's.
    void runAllAlgorithms(bool withUndoName);
    // The chain of the last run; none before the first.
    AlgoController* getAlgoController() const { return m_algoController.get(); }
    // The song's analysis chain has been started and still runs.
    bool isAnalysisRunning() const;
    // The views show what the analyses have yet to do.
    void refreshAnalyzerStatus();
    void updateSongSheetHint();
    // What the song sheet shows in place of the sheet; empty when it can show.
    juce::String getSongSheetHint() const;
    // The lyrics' empty title, album and artist take the song's names.
    void fillLyricTagsFromSong();

    // ---- Model notifications

    void sectionTimingsChanged(juce::ValueTree& sectionTimings, juce::UndoManager* undoManager) override;
    void chordsChanged(juce::ValueTree& chords, juce::UndoManager* undoManager) override;
    void keyChanged(const juce::String& realKey, int transpose, const juce::String& key) override;
    void estimatedTuningChanged(float estimatedTuning, float estimatedCentsOff) override;
    void markersChanged(juce::ValueTree& markers, juce::UndoManager* undoManager) override;
    void lyricsReplaced(LyricDataModel& model, const juce::ValueTree& lyrics, juce::UndoManager* undoManager) override;
    void timeSignaturesChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& beats, bool first, bool refreshOnly) override;
    void generationStateChanged(int state) override;
    void stemNameChanged(int track, const juce::String& stemName, const juce::String& displayName) override;
    void trackVolumeChanged(int track, float volume) override;
    void trackPanChanged(int track, float pan) override;
    void trackMuteChanged(int track, bool muted) override;
    void trackSoloChanged(int track, bool solo) override;
    void trackIgnoredChanged(int track, bool ignored) override;
    void layerVisibilityChanged(const juce::String& group, int layer, bool visible) override;
    void groupStateChanged(int code, const juce::String& name, double value) override;

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int oldIndex, int newIndex) override;

    juce::ValueTree appSettingsTree() const;
    // The folder getLastBrowseFolder answers, shared by every document.
    static juce::String& lastBrowseFolder();
    void clearAnalysisRequest(juce::ValueTreePropertyWithDefault& flag);
    juce::ValueTree* memberTreeFor(const juce::Identifier& type);
    void replaceChild(juce::ValueTree& member, const juce::ValueTree& replacement, juce::UndoManager* undoManager);
    void setName(juce::ValueTreePropertyWithDefault& binding, const juce::String& name, bool notify);
    void markChangedUnlessWaitingForStems();

    // After the audio has loaded.
    void postStartContinuation();
    void postAnnounceContinuation();
    void importLyricsBesideAudio();
    void downloadLyricsOnce();
    juce::Array<juce::File> findAudioFilesInFolder(const juce::File& folder) const;
    bool isReadableAudioFile(const juce::File& file) const;

    // Saving, with the document's file as the target.
    SongResult writeSongProject();
    void moveStemsIntoProject(const juce::File& oldFile);
    void copyAudioIntoProject();
    SongResult settleNewSongPlace();
    void forgetMigratedFile(const juce::File& oldFile);
    SaveResult saveAndReport();

    Context m_context;
    juce::ListenerList<SongDocumentListener> m_listeners;
    juce::File m_file;
    bool m_changedSinceSave = false;

    juce::UndoManager m_undoManager { undoUnits, undoTransactions };
    juce::ValueTree m_songTree;

    juce::ValueTreePropertyWithDefault m_songName;
    juce::ValueTreePropertyWithDefault m_uuid;
    juce::ValueTreePropertyWithDefault m_audioFilename;
    juce::ValueTreePropertyWithDefault m_externalStem;
    juce::ValueTreePropertyWithDefault m_version;
    juce::ValueTreePropertyWithDefault m_artistNameMeta;
    juce::ValueTreePropertyWithDefault m_albumNameMeta;

    juce::ValueTree m_sectionsTree;
    juce::ValueTree m_tonalTree;
    juce::ValueTree m_markersTree;
    juce::ValueTree m_lyricTree;
    juce::ValueTree m_controllerDataTree;
    juce::ValueTree m_timeSigsTree;
    juce::ValueTree m_beatsTree;
    juce::ValueTree m_dspDataTree;
    juce::ValueTree m_transportTree;
    juce::ValueTree m_metronomeTree;
    juce::ValueTree m_keyboardTree;
    juce::ValueTree m_stemsTree;
    juce::ValueTree m_trainersTree;
    juce::ValueTree m_keyTrainerTree;
    juce::ValueTree m_workspaceTree;
    juce::ValueTree m_pitchViewerTree;
    juce::ValueTree m_waveViewTree;
    juce::ValueTree m_analyzersTree;

    juce::ValueTreePropertyWithDefault m_computeSections;
    juce::ValueTreePropertyWithDefault m_computeChords;
    juce::ValueTreePropertyWithDefault m_computeBeats;
    juce::ValueTreePropertyWithDefault m_computeKey;
    juce::ValueTreePropertyWithDefault m_computeTuning;

    bool m_isClosing = false;
    bool m_isActive = false;
    bool m_changedFlagAfterLoad = false;
    bool m_audioWasEmpty = false;
    bool m_needsNewFile = false;
    bool m_newlyCreated = false;
    StartPlayMode m_startPlayMode = StartPlayMode::none;
    bool m_waitingForStems = false;
    bool m_wasActivated = false;
    int m_audioLoadStatus = AudioDataModel::statusCleared;

    std::unique_ptr<AlgoController> m_algoController;
    std::shared_ptr<ProgressMonitorTask> m_pendingAudioLoad;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SongDocument)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SongDocument)
};
