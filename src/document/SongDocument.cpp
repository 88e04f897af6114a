#include "document/SongDocument.h"

#include "analysis/Analyzers.h"
#include "audio/AudioEngine.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitorTask.h"
#include "document/SongFile.h"
#include "platform/Trash.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{

// A song folder of external stems holding more audio files than this is no stem folder.
constexpr int maxStemFiles = 20;
// A song without a saved view first shows this much of its audio.
constexpr double firstViewSeconds = 30.0;

juce::String& lastBrowseFolder()
{
    static juce::String folder;
    return folder;
}

const juce::String notASongFile = "Not a valid song file";
const juce::String songTreeErrors = "The document contains errors and couldn't be parsed!";

// Numbers in a song file are text and may be anything. The framework's integer
// conversion overflows on some texts ("-2147483648"), so these go through a
// double, which parses every text, and clamp.
double toDouble(const juce::var& value)
{
    return value.isString() ? value.toString().getDoubleValue() : static_cast<double>(value);
}

int toInt(const juce::var& value)
{
    const auto number = toDouble(value);
    if (std::isnan(number))
        return 0;
    constexpr auto lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(juce::jlimit(lowest, highest, number));
}

bool toBool(const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
            return true;
    }
    const auto number = toDouble(value);
    return number != 0.0 && !std::isnan(number);
}

// One ASCII letter, then five letters or digits.
juce::String makeUuid()
{
    static constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr const char* lettersAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> letter(0, 51);
    std::uniform_int_distribution<int> letterOrDigit(0, 61);

    juce::String uuid;
    uuid << juce::String::charToString(static_cast<juce::juce_wchar>(letters[letter(generator)]));
    for (int i = 0; i < 5; ++i)
        uuid << juce::String::charToString(static_cast<juce::juce_wchar>(lettersAndDigits[letterOrDigit(generator)]));
    return uuid;
}

// Properties that only remember how the song was shown; they are saved with it
// but changing them is no edit.
bool isViewStateProperty(const juce::Identifier& property)
{
    return property == IDs::MainViewerDisplaying || property == IDs::BottomPanelActiveTab || property == IDs::collapsed
        || property == IDs::AutoExpand;
}

SongDocument::SaveResult toSaveResult(const SongResult& result)
{
    if (result.wasOk())
        return SongDocument::savedOk;
    if (result.wasCancelled())
        return SongDocument::userCancelledSave;
    return SongDocument::failedToWriteToFile;
}
} // namespace

SongDocument::SongDocument(const juce::File& file, StartPlayMode startPlayMode, Context context)
    : m_context(std::move(context))
    , m_songTree(IDs::SongData)
    , m_startPlayMode(startPlayMode)
{
    if (lastBrowseFolder().isEmpty())
        lastBrowseFolder() = getFolders().audioDir.getFullPathName();

    if (file != juce::File())
        setFile(file);

    if (m_context.audioModel != nullptr)
        m_context.audioModel->addListener(this);
    for (auto* listener : m_context.listeners)
        m_listeners.add(listener);
    if (m_context.binding != nullptr)
        m_context.binding->addDocumentListener(*this);
}

SongDocument::~SongDocument()
{
    if (m_context.binding != nullptr)
        m_context.binding->removeDocumentListener(*this);
    if (m_context.audioModel != nullptr)
        m_context.audioModel->removeListener(this);
    m_songTree.removeListener(this);
    Deactivate();
}

SongFolders SongDocument::getFolders() const
{
    return SongFolders::fromSettings(appSettingsTree());
}

juce::ValueTree SongDocument::appSettingsTree() const
{
    return m_context.settings != nullptr ? m_context.settings->getSettingsTree() : juce::ValueTree();
}

// ---- The song file

void SongDocument::setFile(const juce::File& file)
{
    if (m_file == file)
        return;
    m_file = file;
    changed();
}

void SongDocument::changed()
{
    m_changedSinceSave = true;
    sendChangeMessage();
}

void SongDocument::setChangedFlag(bool hasChanged)
{
    if (m_changedSinceSave == hasChanged)
        return;
    m_changedSinceSave = hasChanged;
    sendChangeMessage();
}

juce::Result SongDocument::loadFrom(const juce::File& file)
{
    const auto previous = m_file;
    setFile(file);
    auto result = loadDocument(file);
    if (result.wasOk())
    {
        setChangedFlag(false);
        setLastDocumentOpened(file);
    }
    else
    {
        setFile(previous);
    }
    return result;
}

SongDocument::SaveResult SongDocument::save()
{
    if (m_file == juce::File())
        return failedToWriteToFile;
    if (saveDocument(m_file).failed())
        return failedToWriteToFile;
    setChangedFlag(false);
    sendChangeMessage();
    return savedOk;
}

juce::String SongDocument::getDocumentTitle()
{
    return getFile().getFileNameWithoutExtension();
}

juce::Result SongDocument::loadDocument(const juce::File& file)
{
    const auto xml = readSongXml(file);
    if (xml == nullptr)
        return juce::Result::fail(notASongFile);

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid() || !tree.hasType(IDs::SongData))
        return juce::Result::fail(songTreeErrors);

    // Older songs carry a "TempoAdvance" child; it goes, and the loop repeats start again from 0.
    if (auto tempoAdvance = tree.getChildWithName(IDs::TempoAdvance);
        tempoAdvance.isValid() && tempoAdvance.getNumProperties() > 0)
    {
        tree.removeChild(tempoAdvance, nullptr);
        if (auto transport = tree.getChildWithName(IDs::Transport); transport.isValid())
            transport.setProperty(IDs::LooperNumRepeats, 0, nullptr);
    }

    m_songTree.removeListener(this);
    m_songTree = tree;
    completeSongTree();
    // What completing wrote is no edit of the user's, and the history of a
    // previous song would act on a tree that is gone.
    m_undoManager.clearUndoHistory();

    setChangedFlag(false);
    return juce::Result::ok();
}

juce::Result SongDocument::saveDocument(const juce::File& file)
{
    if (getFile() != file)
        setFile(file);

    const auto result = writeSongProject();
    if (result.wasOk())
        return juce::Result::ok();
    // Reported as a failure, so that the framework keeps the song marked changed.
    return juce::Result::fail(result.wasCancelled() ? juce::String("Saving the song was cancelled")
                                                    : result.getMessage());
}

juce::File SongDocument::getLastDocumentOpened()
{
    return m_context.settings != nullptr ? m_context.settings->getLastSongFile() : juce::File();
}

void SongDocument::setLastDocumentOpened(const juce::File& file)
{
    if (m_context.settings != nullptr)
        m_context.settings->addRecentSongFile(file);
}

// ---- The song tree

void SongDocument::completeSongTree()
{
    m_songTree.addListener(this);

    const auto uuid = makeUuid();
    m_uuid.referTo(m_songTree, IDs::uuid, &m_undoManager, uuid);
    m_audioFilename.referTo(m_songTree, IDs::audioFilename, &m_undoManager, juce::String());
    m_externalStem.referTo(m_songTree, IDs::externalStem, &m_undoManager, false);
    m_songName.referTo(m_songTree, IDs::songName, &m_undoManager, juce::String());
    m_albumNameMeta.referTo(m_songTree, IDs::albumNameMeta, &m_undoManager, juce::String());
    m_artistNameMeta.referTo(m_songTree, IDs::artistNameMeta, &m_undoManager, juce::String());
    if (!m_songTree.hasProperty(IDs::uuid))
        m_uuid = uuid;
    m_version.referTo(m_songTree, IDs::version, &m_undoManager, songVersionText);

    const std::pair<juce::Identifier, juce::ValueTree*> children[] = {
        { IDs::Sections, &m_sectionsTree },
        { IDs::Tonal, &m_tonalTree },
        { IDs::Markers, &m_markersTree },
        { IDs::Lyric, &m_lyricTree },
        { IDs::ControllerData, &m_controllerDataTree },
        { IDs::TimeSigs, &m_timeSigsTree },
        { IDs::Beats, &m_beatsTree },
        { IDs::DspData, &m_dspDataTree },
        { IDs::Transport, &m_transportTree },
        { IDs::Metronome, &m_metronomeTree },
        { IDs::Keyboard, &m_keyboardTree },
        { IDs::Stems, &m_stemsTree },
        { IDs::Trainers, &m_trainersTree },
        { IDs::KeyTrainer, &m_keyTrainerTree },
        { IDs::Workspace, &m_workspaceTree },
        { IDs::PitchViewer, &m_pitchViewerTree },
    };
    for (const auto& [type, member] : children)
        *member = m_songTree.getOrCreateChildWithName(type, nullptr);
    m_waveViewTree = m_workspaceTree.getOrCreateChildWithName(IDs::WaveView, nullptr);

    // The master volume belongs to the machine, not to the song.
    const auto masterVolume = m_context.binding != nullptr ? m_context.binding->getMasterVolume() : 1.0f;
    m_dspDataTree.setProperty(IDs::masterVolume, masterVolume, nullptr);

    // Every song starts with a time signature at bar 0.
    if (m_timeSigsTree.getNumChildren() == 0 || toInt(m_timeSigsTree.getChild(0)[IDs::barNumber]) != 0)
    {
        auto marker = createMarkerTree("4");
        marker.setProperty(IDs::addedBar, false, nullptr);
        marker.setProperty(IDs::barNumber, 0, nullptr);
        m_timeSigsTree.addChild(marker, 0, &m_undoManager);
    }

    m_analyzersTree = m_songTree.getOrCreateChildWithName(IDs::Analyzers, nullptr);
    m_computeTuning.referTo(m_analyzersTree, IDs::computeTuning, nullptr, true);
    m_computeBeats.referTo(m_analyzersTree, IDs::computeBeats, nullptr, true);
    m_computeChords.referTo(m_analyzersTree, IDs::computeChords, nullptr, true);
    m_computeSections.referTo(m_analyzersTree, IDs::computeSections, nullptr, true);
    m_computeKey.referTo(m_analyzersTree, IDs::computeKey, nullptr, true);
}

juce::ValueTree SongDocument::getChildTree(const juce::Identifier& type) const
{
    if (type == IDs::WaveView)
        return m_songTree.getChildWithName(IDs::Workspace).getChildWithName(type);
    return m_songTree.getChildWithName(type);
}

juce::ValueTree* SongDocument::memberTreeFor(const juce::Identifier& type)
{
    juce::ValueTree* members[]
        = { &m_sectionsTree,    &m_tonalTree,    &m_markersTree,  &m_lyricTree,      &m_controllerDataTree,
            &m_timeSigsTree,    &m_beatsTree,    &m_dspDataTree,  &m_transportTree,  &m_metronomeTree,
            &m_keyboardTree,    &m_stemsTree,    &m_trainersTree, &m_keyTrainerTree, &m_workspaceTree,
            &m_pitchViewerTree, &m_waveViewTree, &m_analyzersTree };
    for (auto* member : members)
        if (member->hasType(type))
            return member;
    return nullptr;
}

// Puts the replacement where the member's tree was (appended when it was not
// in the song) and makes the member refer to it.
void SongDocument::replaceChild(juce::ValueTree& member, const juce::ValueTree& replacement,
                                juce::UndoManager* undoManager)
{
    if (member == replacement && member.getParent() == m_songTree)
        return;

    const int index = m_songTree.indexOf(member);
    if (index >= 0)
        m_songTree.removeChild(index, undoManager);
    member = replacement;
    m_songTree.addChild(member, index, undoManager);
}

bool SongDocument::isExternalStem() const
{
    return toBool(m_externalStem.get());
}

void SongDocument::setExternalStem(bool isExternal)
{
    if (m_songTree.hasProperty(IDs::externalStem) && isExternalStem() == isExternal)
        return;
    m_externalStem = isExternal;
}

bool SongDocument::isAnalysisRequested(const juce::Identifier& flag) const
{
    return toBool(m_analyzersTree.getProperty(flag, true));
}

void SongDocument::clearAnalysisRequest(juce::ValueTreePropertyWithDefault& flag)
{
    if (m_analyzersTree.isValid())
        flag.setValue(false, nullptr);
}

juce::String SongDocument::getAudioFilePath(bool resolve) const
{
    const auto stored = m_audioFilename.get().toString();
    return resolve ? resolveAudioFilePath(stored, getFile(), getFolders()) : stored;
}

void SongDocument::setAudioFilePath(const juce::String& path)
{
    const auto stored = storableAudioFilePath(path, getFolders());
    if (!stored.equalsIgnoreCase(getAudioFilePath(false)))
        setChangedFlag(true);
    m_audioFilename = stored;
}

juce::String SongDocument::getSongName() const
{
    const auto name = m_songName.get().toString();
    return name.isNotEmpty() ? name : getFile().getFileNameWithoutExtension();
}

void SongDocument::setName(juce::ValueTreePropertyWithDefault& binding, const juce::String& name, bool notify)
{
    if (binding.get().toString() == name)
        return;
    binding = name;
    if (notify)
        changed();
}

void SongDocument::setSongName(const juce::String& name, bool notify)
{
    setName(m_songName, name, notify);
}

void SongDocument::setAlbumNameMeta(const juce::String& name, bool notify)
{
    setName(m_albumNameMeta, name, notify);
}

void SongDocument::setArtistNameMeta(const juce::String& name, bool notify)
{
    setName(m_artistNameMeta, name, notify);
}

void SongDocument::setSongNames(const juce::String& songName, const juce::String& albumName,
                                const juce::String& artistName, bool onlyWhereEmpty)
{
    if (!onlyWhereEmpty || getSongName().isEmpty())
        setSongName(songName, true);
    if (!onlyWhereEmpty || getAlbumNameMeta().isEmpty())
        setAlbumNameMeta(albumName, true);
    if (!onlyWhereEmpty || getArtistNameMeta().isEmpty())
        setArtistNameMeta(artistName, true);

    m_listeners.call([&](SongDocumentListener& l) { l.songNamesChanged(*this, songName, albumName, artistName); });
}

// ---- Being the current song

void SongDocument::Activate()
{
    m_isActive = true;
    m_changedFlagAfterLoad = false;
    m_wasActivated = true;
    if (m_context.binding != nullptr)
        m_context.binding->activate(*this);
}

void SongDocument::Deactivate()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    m_waitingForStems = false;
    m_wasActivated = false;
    if (m_context.binding != nullptr)
        m_context.binding->deactivate(*this);
    if (m_context.audioModel != nullptr)
        m_context.audioModel->setPrimaryAudioSource({}, nullptr, false, AudioDataModel::statusCleared);
}

// ---- Listening to the song tree: any edit anywhere marks the song changed.

void SongDocument::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (!isViewStateProperty(property))
        changed();
}

void SongDocument::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    changed();
}

void SongDocument::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    changed();
}

void SongDocument::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    changed();
}

// ---- Model notifications

void SongDocument::sectionTimingsChanged(juce::ValueTree& sectionTimings, juce::UndoManager*)
{
    if (sectionTimings.isValid() && sectionTimings.getNumChildren() > 0)
    {
        clearAnalysisRequest(m_computeSections);
        refreshAnalyzerStatus();
    }
}

void SongDocument::chordsChanged(juce::ValueTree& chords, juce::UndoManager*)
{
    if (chords.isValid() && chords.getNumChildren() > 0)
    {
        clearAnalysisRequest(m_computeChords);
        refreshAnalyzerStatus();
    }
}

// A key typed by the user leaves the key analysis requested.
void SongDocument::keyChanged(const juce::String&, int, const juce::String&)
{
    if (isAnalysisRunning())
    {
        clearAnalysisRequest(m_computeKey);
        refreshAnalyzerStatus();
    }
}

void SongDocument::estimatedTuningChanged(float, float)
{
    if (isAnalysisRunning())
        clearAnalysisRequest(m_computeTuning);
}

void SongDocument::markersChanged(juce::ValueTree& markers, juce::UndoManager*)
{
    if (markers.isValid())
        replaceChild(m_markersTree, markers, &m_undoManager);
}

void SongDocument::lyricsReplaced(LyricDataModel&, const juce::ValueTree&, juce::UndoManager*)
{
    setChangedFlag(true);
    refreshAnalyzerStatus();
}

void SongDocument::timeSignaturesChanged(juce::ValueTree&, juce::UndoManager*)
{
    setChangedFlag(true);
}

void SongDocument::beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& beats, bool first, bool refreshOnly)
{
    if (first || refreshOnly || beats == nullptr || beats->empty())
        return;
    clearAnalysisRequest(m_computeBeats);
    refreshAnalyzerStatus();
    changed();
}

void SongDocument::generationStateChanged(int)
{
    setChangedFlag(true);
}

// The stem list that arrives with the song's own stems, or with external stems,
// is what the song already says.
void SongDocument::trackListChanged(int, const juce::String&)
{
    if (!m_waitingForStems && !isExternalStem())
        setChangedFlag(true);
}

void SongDocument::trackVolumeChanged(int, float)
{
    setChangedFlag(true);
}

void SongDocument::trackPanChanged(int, float)
{
    setChangedFlag(true);
}

void SongDocument::trackMuteChanged(int, bool)
{
    setChangedFlag(true);
}

void SongDocument::soloTrackChanged(int, bool)
{
    setChangedFlag(true);
}

void SongDocument::ignoredTrackLoaded(int)
{
    setChangedFlag(true);
}

void SongDocument::layerVisibilityChanged(const juce::String&, int, bool)
{
    markChangedUnlessWaitingForStems();
}

void SongDocument::groupChanged(int, const juce::String&, double)
{
    markChangedUnlessWaitingForStems();
}

// While the stems load, the note groups are set up from the song and change nothing.
void SongDocument::markChangedUnlessWaitingForStems()
{
    if (!m_waitingForStems)
        setChangedFlag(true);
}

// ---- The song's audio

juce::String SongDocument::getLastBrowseFolder()
{
    return lastBrowseFolder();
}

void SongDocument::loadAudio()
{
    m_audioLoadStatus = AudioDataModel::statusCleared;
    const auto path = getAudioFilePath(true);
    juce::Logger::writeToLog("Loading Audio: " + path);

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
        const juce::File named(path);
        const auto folder = named.isDirectory() ? named : named.getParentDirectory();
        m_pendingAudioLoad = audio->LoadStems(folder, findAudioFilesInFolder(folder), true, true);
    }
    else
    {
        m_pendingAudioLoad = audio->LoadPrimaryAudio(path, false);
    }
}

bool SongDocument::isReadableAudioFile(const juce::File& file) const
{
    return m_context.audioEngine != nullptr && m_context.audioEngine->findFormatForFile(file) != nullptr;
}

juce::Array<juce::File> SongDocument::findAudioFilesInFolder(const juce::File& folder) const
{
    juce::Array<juce::File> files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false))
        if (isReadableAudioFile(file))
            files.add(file);
    if (files.size() > maxStemFiles)
        files.clear();
    files.sort();
    return files;
}

bool SongDocument::browseForAudioFile(const juce::String& title)
{
    const auto prompts = m_context.prompts;
    if (prompts == nullptr)
        return false;

    juce::String wildcards;
    if (m_context.audioEngine != nullptr)
        wildcards = m_context.audioEngine->getFormatManager().getWildcardForAllFormats() + ";";
    wildcards += "*.mogg";

    const auto startFolder
        = juce::File::isAbsolutePath(lastBrowseFolder()) ? juce::File(lastBrowseFolder()) : juce::File();
    const juce::WeakReference<SongDocument> self(this);
    const auto chosen = prompts->chooseAudioFile(title, startFolder, wildcards);
    if (self == nullptr || !chosen.existsAsFile() || !isReadableAudioFile(chosen))
        return false;

    if (auto* playback = m_context.playback;
        playback != nullptr && playback->getPlayState() == TransportModel::PlayState::Playing)
        playback->setPlayState(TransportModel::PlayState::Paused);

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

    const double length = std::isfinite(lengthSeconds) ? std::max(lengthSeconds, 0.0) : 0.0;
    auto* playback = m_context.playback;
    if (playback != nullptr)
        playback->setSongLength(length);

    // A song with a saved view keeps it and the changed state it is to have
    // after loading; one without (or a new song) shows its beginning and
    // counts as changed.
    const bool hasSavedView = playback != nullptr && playback->getVisibleLength() > 0.001;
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
        setChangedFlag(true);
        if (playback != nullptr)
            playback->setVisibleRange(0.0, std::min(length, firstViewSeconds));
    }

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
    m_pendingAudioLoad.reset();
    if (!m_isActive || status == AudioDataModel::statusCancelled || m_isClosing)
        return;
    if (status == AudioDataModel::statusNoReader || status == AudioDataModel::statusFileNotFound)
    {
        m_audioLoadStatus = status;
        triggerAsyncUpdate();
        return;
    }

    auto* playback = m_context.playback;
    if (playback != nullptr && playback->getPlayState() == TransportModel::PlayState::NoAudio)
        playback->setPlayState(TransportModel::PlayState::Paused);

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

    importLyricsBesideAudio();
    downloadLyricsOnce();
    refreshAnalyzerStatus();
}

// "Song.lrc" beside "Song.mp3" gives a song without lyrics its lyrics.
void SongDocument::importLyricsBesideAudio()
{
    const auto audioName = m_context.audioModel != nullptr ? m_context.audioModel->getAudioFilename() : juce::String();
    if (!juce::File::isAbsolutePath(audioName))
        return;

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
    if (toBool(m_songTree.getProperty(IDs::AttDwnLyrics, false)) || getChildTree(IDs::Lyric).getNumChildren() > 1
        || !toBool(appSettingsTree().getProperty(IDs::DownloadLyrics, false)))
        return;

    const auto name = getSongName();
    const auto album = getAlbumNameMeta();
    const auto artist = getArtistNameMeta();
    const auto length
        = m_context.audioModel != nullptr ? static_cast<float>(m_context.audioModel->getAudioLength()) : 0.0f;
    if (name.isNotEmpty() && album.isNotEmpty() && artist.isNotEmpty() && length > 0.0f && m_context.lyrics != nullptr)
        m_context.lyrics->downloadLyrics(name, artist, album, length);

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

            if (mode != StartPlayMode::none && mixer != nullptr)
            {
                if (mode == StartPlayMode::audioFile && playback != nullptr)
                    playback->movePlayheadToStart();
                if ((document->m_needsNewFile || mode == StartPlayMode::audioFile) && playback != nullptr)
                    playback->startPlaying();
                document->m_startPlayMode = StartPlayMode::none;
            }
            if (document->m_wasActivated && document->m_waitingForStems)
                document->sendSongLoaded();
            document->m_waitingForStems = false;
        });
}

void SongDocument::sendSongLoaded()
{
    m_wasActivated = false;
    const auto length
        = m_context.audioModel != nullptr ? static_cast<float>(m_context.audioModel->getAudioLength()) : 0.0f;
    const auto songName = getSongName();
    const auto audioFile = getAudioFilePath(false);
    m_listeners.call([&](SongDocumentListener& l) { l.songLoaded(*this, songName, audioFile, length); });
    setChangedFlag(m_changedFlagAfterLoad);
    m_changedFlagAfterLoad = false;
    m_undoManager.clearUndoHistory();
}

void SongDocument::songInfoChanged(SongInfoDataModel& model)
{
    const auto info = model.getTrackInfo();
    if (info == nullptr || info->tags.title.isEmpty() || !m_songName.getValueTree().isValid())
        return;

    const auto& tags = info->tags;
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
    if (m_context.binding != nullptr)
        m_context.binding->fillLyricTagsFromSong(*this);
}

// ---- Analyses

bool SongDocument::anyAnalysisEnabled() const
{
    return isAnalysisRequested(IDs::computeBeats) || isAnalysisRequested(IDs::computeChords)
        || isAnalysisRequested(IDs::computeSections) || isAnalysisRequested(IDs::computeKey);
}

void SongDocument::runAllAlgorithms(bool withUndoName)
{
    juce::UndoManager* undoManager = nullptr;
    if (withUndoName)
    {
        m_undoManager.beginNewTransaction("Run All Algorithms");
        undoManager = &m_undoManager;
    }

    m_algoController = std::make_unique<AlgoController>(undoManager, AlgoController::allSteps);
    if (!m_algoController->isRunning())
    {
        Analyzers::setAnalysisRunning(true);
        m_algoController->setRunning(true);
        m_algoController->computeNext();
    }
    refreshAnalyzerStatus();
}

bool SongDocument::isAnalysisRunning() const
{
    return m_algoController != nullptr && m_algoController->isRunning();
}

void SongDocument::refreshAnalyzerStatus()
{
    m_listeners.call([this](SongDocumentListener& l) { l.analyzerStatusChanged(*this); });
    updateSongSheetHint();
}

void SongDocument::updateSongSheetHint()
{
    const auto hint = getSongSheetHint();
    m_listeners.call([&](SongDocumentListener& l) { l.songSheetHintChanged(*this, hint); });
}

juce::String SongDocument::getSongSheetHint() const
{
    if (isAnalysisRunning())
        return TRANS("Analyzing audio...");
    if (anyAnalysisEnabled())
        return TRANS("Need to Analyze Beats, Sections, Chords, and Key before Song Sheet can be displayed...");
    return {};
}

// ---- Saving

SongResult SongDocument::saveSong()
{
    if (getFile() != juce::File())
        return saveSongAs(getFile());

    auto chosen = m_context.prompts != nullptr ? m_context.prompts->chooseSongFile(getFolders().songDir) : juce::File();
    if (chosen == juce::File())
        return SongResult::cancelled();
    if (chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(SongFolders::songExtension);
    return saveSongAs(chosen);
}

SongResult SongDocument::saveSongAs(const juce::File& file)
{
    const auto previous = getFile();
    setFile(file);

    const auto result = writeSongProject();
    if (result.wasOk())
    {
        setChangedFlag(false);
        sendChangeMessage(); // the file may have changed
    }
    else
    {
        // A failed or cancelled save is tried again from the same place.
        setFile(previous);
    }
    return result;
}

SongResult SongDocument::writeSongProject()
{
    const auto oldFile = getFile();
    if (oldFile == juce::File())
        return SongResult::failure("Couldn't write to the file");

    // A lone song file moves into a project folder of its own.
    const auto parent = oldFile.getParentDirectory();
    const bool migrated = !parent.hasFileExtension(SongFolders::projectExtension);
    if (migrated)
    {
        const auto folder = parent.getChildFile(oldFile.getFileNameWithoutExtension() + SongFolders::projectExtension);
        folder.createDirectory();
        setFile(folder.getChildFile(oldFile.getFileName()).withFileExtension(SongFolders::songExtension));
        juce::Logger::writeToLog("Migrated song file to new .czsong format: " + folder.getFullPathName());
    }

    moveStemsIntoProject(oldFile);
    copyAudioIntoProject();

    // Caches can be made again: a failure is reported and the song saved all the same.
    if (auto* saving = m_context.saving)
        if (const auto caches = saving->savePitchCaches(pitchCacheFolder(getFile()));
            caches.failed() && m_context.prompts != nullptr)
            m_context.prompts->showError(TRANS("File Write Error"), juce::translate(caches.getErrorMessage()));
    if (m_audioWasEmpty && m_context.playback != nullptr)
        m_context.playback->rewindPlayheadIfAtEnd();

    if (m_needsNewFile)
        if (auto settled = settleNewSongPlace(); !settled.wasOk())
            return settled;

    m_songTree.setProperty(IDs::version, songVersionText, nullptr);
    m_songTree.setProperty(IDs::songFormatVersion, songFormatVersionText, nullptr);

    if (auto* saving = m_context.saving)
    {
        for (const auto& [type, source] : saving->getSettingsTreesToSave())
            if (auto* member = memberTreeFor(type);
                member != nullptr && member->isValid() && source.isValid() && *member != source)
                member->copyPropertiesAndChildrenFrom(source, nullptr);

        // Not undoable: undoing this after a save would take the models' trees
        // out of the song while the models keep editing them.
        for (const auto& tree : saving->getContentTreesToSave())
            if (auto* member = memberTreeFor(tree.getType()); member != nullptr && tree.isValid())
                replaceChild(*member, tree, nullptr);
    }

    // An empty song writes nothing, so it cannot count as saved.
    if (!m_songTree.isValid())
        return SongResult::failure("There is no song to write");

    if (const auto written = writeSongXml(m_songTree, getFile(), 120); written.failed())
        return SongResult::failure(written.getErrorMessage());
    setLastDocumentOpened(getFile());

    if (migrated)
        forgetMigratedFile(oldFile);
    return SongResult::ok();
}

void SongDocument::moveStemsIntoProject(const juce::File& oldFile)
{
    if (auto* writer = m_context.stemWriter; writer != nullptr && !writer->areStemsSaved())
    {
        writer->saveStems();
        return;
    }
    auto* stemFiles = m_context.stemFiles;
    if (stemFiles == nullptr)
        return;
    if (!toBool(appSettingsTree().getProperty(IDs::SaveStemsToSongFolder, false)))
        return;

    const auto stemsDir = getFile().getSiblingFile(SongFolders::stemsFolderName);
    if (stemsDir.isDirectory() && !stemFiles->findStemFiles(stemsDir).isEmpty())
        return;

    const auto cache = stemFiles->getStemCacheFolder(oldFile);
    const auto stems = stemFiles->findStemFiles(cache);
    if (stems.isEmpty())
        return;

    stemsDir.createDirectory();
    for (const auto& stem : stems)
        stem.moveFileTo(stemsDir.getChildFile(stem.getFileName()));

    // Hidden files count: a folder still holding anything stays.
    if (cache.isDirectory() && cache.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 0)
        moveToTrash(cache);
}

void SongDocument::copyAudioIntoProject()
{
    if (!toBool(appSettingsTree().getProperty(IDs::CopyAudioToSongFolder, false)))
        return;

    const auto path = getAudioFilePath(true);
    if (!juce::File::isAbsolutePath(path))
        return;

    const juce::File audio(path);
    const auto copy = getFile().getSiblingFile(audio.getFileName());
    if (audio.existsAsFile() && !copy.existsAsFile())
        audio.copyFileTo(copy);
}

// A new song inside the song folder keeps its place; one outside it is placed
// by the user.
SongResult SongDocument::settleNewSongPlace()
{
    const auto songDir = getFolders().songDir;
    const bool songDirExisted = songDir.isDirectory();
    if (!songDirExisted)
        songDir.createDirectory();

    if (m_audioWasEmpty || getFile().isAChildOf(songDir))
    {
        m_needsNewFile = false;
        return SongResult::ok();
    }

    // Calling the question off is no save: the song stays changed with nothing
    // written.
    const auto callOff = [&]
    {
        if (!songDirExisted)
            songDir.deleteFile(); // only while it is empty
        return SongResult::cancelled();
    };

    auto chosen = m_context.prompts != nullptr ? m_context.prompts->chooseSongFile(getFile()) : juce::File();
    if (chosen == juce::File())
        return callOff();

    // The chooser warned about the name it was given, not about this one.
    if (chosen.getFileExtension().isEmpty())
    {
        chosen = chosen.withFileExtension(SongFolders::songExtension);
        if (chosen.exists() && !m_context.prompts->confirmOverwrite(chosen))
            return callOff();
    }

    setFile(chosen);
    m_needsNewFile = false;
    return SongResult::ok();
}

void SongDocument::forgetMigratedFile(const juce::File& oldFile)
{
    if (oldFile.existsAsFile())
        moveToTrash(oldFile);
    if (m_context.settings != nullptr)
        m_context.settings->forgetRecentSongFile(oldFile);
}

SongDocument::SaveResult SongDocument::saveIfNeededWithPrompt()
{
    auto result = SongDocument::savedOk;

    // A song is never left unsaved unless the user says so: without the prompt
    // (PromptToSave off) it is saved, and while analyses run the user is asked
    // as at any other time.
    if (hasChangedSinceSaved())
    {
        if (!toBool(appSettingsTree().getProperty(IDs::PromptToSave, true)))
        {
            result = saveAndReport();
        }
        else
        {
            const auto choice = m_context.prompts != nullptr ? m_context.prompts->askToSaveChanges(getDocumentTitle())
                                                             : SongDocumentPrompts::SaveChoice::cancel;
            if (choice == SongDocumentPrompts::SaveChoice::save)
                result = saveAndReport();
            else if (choice == SongDocumentPrompts::SaveChoice::cancel)
                result = SongDocument::userCancelledSave;
            // Discarding leaves the song marked changed; the caller leaves it.
        }
    }

    m_audioWasEmpty = false;
    return result;
}

SongDocument::SaveResult SongDocument::saveAndReport()
{
    const auto saved = saveSong();
    if (saved.hasFailed() && m_context.prompts != nullptr)
        m_context.prompts->showError(TRANS("Error writing to file..."),
                                     TRANS("An error occurred while trying to save \"DCNM\" to the file: FLNM")
                                             .replace("DCNM", getDocumentTitle())
                                             .replace("FLNM", "\n" + getFile().getFullPathName())
                                         + "\n\n" + saved.getMessage());
    return toSaveResult(saved);
}
