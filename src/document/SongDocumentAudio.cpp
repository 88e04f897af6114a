/*
 * Loads the song's audio through the audio model, either one file or, for a song of external
 * stems, every readable audio file of its folder, and reacts to the model's reports. When a source
 * arrives, the document sets the song length, decides whether the saved view and changed state
 * survive, and later selects the playback source. When the load ends, a failure is reported later
 * by handleAsyncUpdate, which warns or keeps asking for the file. A success posts a continuation
 * that starts playback or the stems and then sendSongLoaded; it also runs the analyses still
 * requested and brings in lyrics. Each deferred step holds a weak reference and checks m_isActive,
 * because by then the document may be gone or no longer current.
 */
#include "document/SongDocument.h"

#include "analysis/Analyzers.h"
#include "audio/AudioEngine.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitorTask.h"
#include "document/SongValues.h"
#include "separation/StemFolders.h"

#include <cmath>

// The song's audio: starting its load, asking for a missing file, and what
// follows once it is in (view, playback, lyrics, analyses, the announcement).

using SongValues::toBool;

namespace
{
// A song without a saved view first shows this much of its audio.
constexpr double firstViewSeconds = 30.0;
} // namespace

// A function-local static, so every document shares one folder; it stays empty until the first
// successful browse.
juce::String& SongDocument::lastBrowseFolder()
{
    static juce::String folder;
    return folder;
}

// ---- The song's audio

juce::String SongDocument::getLastBrowseFolder()
{
    return lastBrowseFolder();
}

void SongDocument::loadAudio()
{
    // Cleared first, so handleAsyncUpdate, when called below with an empty path, takes its
    // not-found branch instead of repeating an older reader warning.
    m_audioLoadStatus = AudioDataModel::statusCleared;
    const auto path = getAudioFilePath(true);
    juce::Logger::writeToLog("Loading Audio: " + path);

    // An empty resolved path means the file could not be found; the question is asked at once,
    // even when there is no audio model.
    if (path.isEmpty())
    {
        handleAsyncUpdate(); // asks for the missing file
        return;
    }

    auto* audio = m_context.audioModel;
    if (audio == nullptr)
        return;

    if (isExternalStem())
    {
        // The stored path may name the stem folder itself or a file inside it; either way the
        // folder is loaded.
        const juce::File named(path);
        const auto folder = named.isDirectory() ? named : named.getParentDirectory();
        m_pendingAudioLoad = audio->LoadStems(folder, findAudioFilesInFolder(folder), true, true);
    }
    else
    {
        // Kept so getPendingAudioLoad reports the load until onAudioFileFinishedLoading resets it.
        m_pendingAudioLoad = audio->LoadPrimaryAudio(path, false);
    }
}

bool SongDocument::isReadableAudioFile(const juce::File& file) const
{
    // Without an audio engine no file counts as readable, so browsing and stem folders accept
    // nothing.
    return m_context.audioEngine != nullptr && m_context.audioEngine->findFormatForFile(file) != nullptr;
}

juce::Array<juce::File> SongDocument::findAudioFilesInFolder(const juce::File& folder) const
{
    return ::findAudioFilesInFolder(folder, [this](const juce::File& file) { return isReadableAudioFile(file); });
}

bool SongDocument::browseForAudioFile(const juce::String& title)
{
    const auto prompts = m_context.prompts;
    if (prompts == nullptr)
        return false;

    // The result is the engine's wildcards plus ";*.mogg", or only "*.mogg" without an engine.
    juce::String wildcards;
    if (m_context.audioEngine != nullptr)
        wildcards = m_context.audioEngine->getFormatManager().getWildcardForAllFormats() + ";";
    wildcards += "*.mogg";

    // Only an absolute remembered folder is used; otherwise the chooser gets an empty File and
    // picks its own start.
    const auto startFolder
        = juce::File::isAbsolutePath(lastBrowseFolder()) ? juce::File(lastBrowseFolder()) : juce::File();
    // Taken before the chooser because it may run a modal loop that destroys the document; the
    // short-circuit checks self before any member is touched.
    const juce::WeakReference<SongDocument> self(this);
    const auto chosen = prompts->chooseAudioFile(title, startFolder, wildcards);
    if (self == nullptr || !chosen.existsAsFile() || !isReadableAudioFile(chosen))
        return false;

    // A playing transport is paused before its audio is replaced.
    if (auto* playback = m_context.playback;
        playback != nullptr && playback->getPlayState() == TransportModel::PlayState::Playing)
        playback->setPlayState(TransportModel::PlayState::Paused);

    // The shared folder changes only after a valid choice.
    lastBrowseFolder() = chosen.getParentDirectory().getFullPathName();
    setAudioFilePath(chosen.getFullPathName());
    loadAudio();
    // A song given another audio file stays changed once that has loaded.
    m_changedFlagAfterLoad = true;
    setChangedFlag(true);
    return true;
}

void SongDocument::handleAsyncUpdate()
{
    const auto prompts = m_context.prompts;
    if (prompts == nullptr)
        return;

    // A file that exists but has no reader only gets a warning. Cleared or file-not-found status
    // leads to the find loop below.
    if (m_audioLoadStatus == AudioDataModel::statusNoReader)
    {
        prompts->showWarning(TRANS("Unable to load Audio file"),
                             TRANS("We were unable to load:") + "\n\n" + getAudioFilePath(false) + "\n\n"
                                 + TRANS("The audio file format may not be supported or the audio file is corrupt."));
        return;
    }

    const auto message = TRANS("For the song file:") + "\n    " + getFile().getFullPathName() + "\n\n"
        + TRANS("the audio file:") + "\n    " + getAudioFilePath(false) + "\n\n"
        + TRANS("was not found in your Audio or Other path specified in the Settings dialog.") + "\n\n"
        + TRANS("Would you like to find the audio file?");

    // The questions run modal loops, during which the document may be closed.
    const juce::WeakReference<SongDocument> self(this);
    // The question repeats while the user says yes and the chooser is called off or gives an
    // unreadable file; it stops on a successful browse, a no, or a destroyed document.
    while (prompts->askToFindAudioFile(TRANS("Audio file not found"), message))
    {
        if (self == nullptr)
            return;
        const bool found = browseForAudioFile(TRANS("Find the missing audio file..."));
        if (found || self == nullptr)
            return;
    }
}

void SongDocument::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds,
                                               bool isMixer, int)
{
    if (!m_isActive || source == nullptr)
        return;

    // NaN or infinity becomes 0, as does a negative length.
    const double length = std::isfinite(lengthSeconds) ? std::max(lengthSeconds, 0.0) : 0.0;
    auto* playback = m_context.playback;
    if (playback != nullptr)
        playback->setSongLength(length);

    // A song with a saved view keeps it and the changed state it is to have
    // after loading; one without (or a new song) shows its beginning and
    // counts as changed.
    const bool hasSavedView = playback != nullptr && playback->getVisibleLength() > 0.001;
    // A saved view without needsNewFile restores m_changedFlagAfterLoad. A saved view with
    // needsNewFile is reset like a missing one. With no saved view, m_audioWasEmpty is true only
    // for a song that did not need a new file, and needsNewFile is then set.
    bool keepsView = false;
    if (hasSavedView)
    {
        m_audioWasEmpty = false;
        if (!m_needsNewFile)
        {
            setChangedFlag(m_changedFlagAfterLoad);
            keepsView = true;
        }
    }
    else
    {
        m_audioWasEmpty = !m_needsNewFile;
        m_needsNewFile = true;
    }

    if (!keepsView)
    {
        // The view shows the first 30 seconds: a 4-minute song gets 0 to 30, a 12-second clip 0 to
        // 12.
        setChangedFlag(true);
        if (playback != nullptr)
            playback->setVisibleRange(0.0, std::min(length, firstViewSeconds));
    }

    // While stems are awaited, the new-song news and source selection are skipped; onStemsLoaded
    // takes over.
    if (m_waitingForStems)
        return;
    if (m_needsNewFile)
        m_listeners.call([this](SongDocumentListener& l) { l.newSongAudioArrived(*this); });

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<SongDocument>(this), isMixer]
        {
            if (auto* document = self.get(); document != nullptr && document->m_isActive)
                if (auto* activePlayback = document->m_context.playback)
                    activePlayback->selectPlaybackSource(isMixer);
        });
}

void SongDocument::onAudioFileFinishedLoading(int status, const AudioDataModel::SourcePtr&, double lengthSeconds)
{
    // Reset for every status, even when the rest is skipped.
    m_pendingAudioLoad.reset();
    if (!m_isActive || status == AudioDataModel::statusCancelled || m_isClosing)
        return;
    if (status == AudioDataModel::statusNoReader || status == AudioDataModel::statusFileNotFound)
    {
        // Stored for handleAsyncUpdate, which shows the prompt later on the message thread,
        // outside this callback.
        m_audioLoadStatus = status;
        triggerAsyncUpdate();
        return;
    }

    auto* playback = m_context.playback;
    // Audio is present now, so a transport in NoAudio becomes Paused.
    if (playback != nullptr && playback->getPlayState() == TransportModel::PlayState::NoAudio)
        playback->setPlayState(TransportModel::PlayState::Paused);

    // postStartContinuation both starts and announces; otherwise only a document still awaiting
    // its announcement gets one.
    if (m_startPlayMode != StartPlayMode::none || m_waitingForStems)
        postStartContinuation();
    else if (m_wasActivated)
        postAnnounceContinuation();

    // Too short to analyse (NaN included).
    if (!(lengthSeconds >= 1.0))
    {
        clearAnalysisRequest(m_computeKey);
        clearAnalysisRequest(m_computeSections);
        clearAnalysisRequest(m_computeChords);
        clearAnalysisRequest(m_computeBeats);
    }

    if (anyAnalysisEnabled())
        runAllAlgorithms(false);
    else
        Analyzers::setAnalysisRunning(false);

    // Import runs first, so lyrics found beside the audio make downloadLyricsOnce skip the
    // download.
    importLyricsBesideAudio();
    downloadLyricsOnce();
    refreshAnalyzerStatus();
}

// "Song.lrc" beside "Song.mp3" gives a song without lyrics its lyrics.
void SongDocument::importLyricsBesideAudio()
{
    const auto audioName = m_context.audioModel != nullptr ? m_context.audioModel->getAudioFilename() : juce::String();
    // A relative or empty audio name skips both the import and the lyrics announcement.
    if (!juce::File::isAbsolutePath(audioName))
        return;

    // A Lyric tree with at most one child is treated as having no lyrics here, while the
    // announcement below needs only one child.
    if (auto* lyrics = m_context.lyrics; lyrics != nullptr && getChildTree(IDs::Lyric).getNumChildren() <= 1)
    {
        const auto lrc = juce::File(audioName).withFileExtension("lrc");
        if (lrc.existsAsFile())
            lyrics->importLrc(lrc.loadFileAsString(), m_context.audioModel->getAudioLength());
    }
    if (getChildTree(IDs::Lyric).getNumChildren() > 0)
        m_listeners.call([this](SongDocumentListener& l) { l.songLyricsAvailable(*this); });
}

// Tried once per song, whatever it finds.
void SongDocument::downloadLyricsOnce()
{
    // Skipped when a download was already attempted, lyrics exist, or the application setting is
    // off (both default to false).
    if (toBool(m_songTree.getProperty(IDs::AttDwnLyrics, false)) || getChildTree(IDs::Lyric).getNumChildren() > 1
        || !toBool(appSettingsTree().getProperty(IDs::DownloadLyrics, false)))
        return;

    const auto name = getSongName();
    const auto album = getAlbumNameMeta();
    const auto artist = getArtistNameMeta();
    const auto length
        = m_context.audioModel != nullptr ? static_cast<float>(m_context.audioModel->getAudioLength()) : 0.0f;
    // All three names, a positive length and a lyrics service are needed; without them the attempt
    // is still recorded below.
    if (name.isNotEmpty() && album.isNotEmpty() && artist.isNotEmpty() && length > 0.0f && m_context.lyrics != nullptr)
        m_context.lyrics->downloadLyrics(name, artist, album, length);

    // Written without the undo manager, so undo never clears the attempt.
    m_songTree.setProperty(IDs::AttDwnLyrics, true, nullptr);
}

// Starts playback (or the stems) once the audio is in, then announces the song.
void SongDocument::postStartContinuation()
{
    juce::MessageManager::callAsync(
        [self = juce::WeakReference<SongDocument>(this)]
        {
            auto* document = self.get();
            if (document == nullptr || !document->m_isActive)
                return;
            auto* playback = document->m_context.playback;

            // Stem loading defers both the start and the announcement to onStemsLoaded.
            if (document->m_waitingForStems)
            {
                if (auto* stemFiles = document->m_context.stemFiles)
                    stemFiles->loadSongStems(); // onStemsLoaded finishes the start
            }
            else if (document->m_startPlayMode != StartPlayMode::none)
            {
                // An opened song file starts only when it is new; an opened audio file always.
                if ((document->m_startPlayMode == StartPlayMode::audioFile || document->m_needsNewFile)
                    && playback != nullptr)
                    playback->startPlaying();
                // Reset so a later load of this song does not start playback again.
                document->m_startPlayMode = StartPlayMode::none;
            }

            if (document->m_wasActivated && !document->m_waitingForStems)
                document->sendSongLoaded();
        });
}

void SongDocument::postAnnounceContinuation()
{
    juce::MessageManager::callAsync(
        [self = juce::WeakReference<SongDocument>(this)]
        {
            if (auto* document = self.get(); document != nullptr && document->m_isActive)
                document->sendSongLoaded();
        });
}

void SongDocument::onStemsLoaded(const StemsDataModel::MixerPtr& mixer)
{
    if (!m_isActive)
        return;

    juce::MessageManager::callAsync(
        [self = juce::WeakReference<SongDocument>(this), mixer]
        {
            auto* document = self.get();
            if (document == nullptr || !document->m_isActive)
                return;
            auto* playback = document->m_context.playback;
            const auto mode = document->m_startPlayMode;

            // A null mixer leaves the start mode set; an opened audio file is rewound before it
            // plays.
            if (mode != StartPlayMode::none && mixer != nullptr)
            {
                if (mode == StartPlayMode::audioFile && playback != nullptr)
                    playback->movePlayheadToStart();
                if ((document->m_needsNewFile || mode == StartPlayMode::audioFile) && playback != nullptr)
                    playback->startPlaying();
                document->m_startPlayMode = StartPlayMode::none;
            }
            // This announces only the case postStartContinuation skipped because stems were
            // awaited.
            if (document->m_wasActivated && document->m_waitingForStems)
                document->sendSongLoaded();
            document->m_waitingForStems = false;
        });
}

void SongDocument::sendSongLoaded()
{
    // Cleared first, so continuations that check it do not announce the song again.
    m_wasActivated = false;
    const auto length
        = m_context.audioModel != nullptr ? static_cast<float>(m_context.audioModel->getAudioLength()) : 0.0f;
    const auto songName = getSongName();
    const auto audioFile = getAudioFilePath(false);
    m_listeners.call([&](SongDocumentListener& l) { l.songLoaded(*this, songName, audioFile, length); });
    // This runs after the listeners, so their edits on songLoaded leave no undo history and the
    // changed state ends as m_changedFlagAfterLoad.
    setChangedFlag(m_changedFlagAfterLoad);
    m_changedFlagAfterLoad = false;
    m_undoManager.clearUndoHistory();
}

void SongDocument::songInfoChanged(SongInfoDataModel& model)
{
    const auto info = model.getTrackInfo();
    // Tags are ignored without a title, or while the song-name property has no valid tree.
    if (info == nullptr || info->tags.title.isEmpty() || !m_songName.getValueTree().isValid())
        return;

    const auto& tags = info->tags;
    // Each name is filled only where empty, with notify off, so tags alone do not mark the song
    // changed.
    if (m_songName.get().toString().isEmpty())
        setSongName(tags.title, false);
    if (tags.album.isNotEmpty() && getAlbumNameMeta().isEmpty())
        setAlbumNameMeta(tags.album, false);
    if (tags.artist.isNotEmpty() && getArtistNameMeta().isEmpty())
        setArtistNameMeta(tags.artist, false);
    fillLyricTagsFromSong();
}

void SongDocument::fillLyricTagsFromSong()
{
    // Without a model binding the lyric tags stay untouched.
    if (m_context.binding != nullptr)
        m_context.binding->fillLyricTagsFromSong(*this);
}
