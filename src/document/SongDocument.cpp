/*
 * The document owns a song tree whose top-level children are bound to member trees and cached
 * properties once completeSongTree runs. It listens to that tree, so every edit except the
 * view-state properties marks the song changed. Construction hooks it to the audio model, its own
 * listeners and the binding. Activate and Deactivate hand it to the binding, and leaving also
 * empties the audio model. Model callbacks decide which requests in the Analyzers child are
 * cleared, and when listeners hear of a new analyzer status and song sheet hint.
 */
#include "document/SongDocument.h"

#include "analysis/Analyzers.h"
#include "core/Identifiers.h"
#include "document/SongFile.h"
#include "document/SongValues.h"

#include <random>

// The document's core: its song tree and the bindings into it, being the
// current song, and what edits and the models' news do to the changed state
// and the analysis requests.

using SongValues::toBool;
using SongValues::toInt;

namespace
{
// One ASCII letter, then five letters or digits.
juce::String makeUuid()
{
    static constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr const char* lettersAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    std::random_device seed;
    std::mt19937 generator(seed());
    // The ranges 0..51 and 0..61 match the 52 letters and the 62 letters and digits in the tables
    // above, so every index is in bounds.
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
    // Only these four are exempt; every other property change reaches changed().
    return property == IDs::MainViewerDisplaying || property == IDs::BottomPanelActiveTab || property == IDs::collapsed
        || property == IDs::AutoExpand;
}
} // namespace

SongDocument::SongDocument(const juce::File& file, StartPlayMode startPlayMode, Context context)
    : m_context(std::move(context))
    , m_songTree(IDs::SongData)
    , m_startPlayMode(startPlayMode)
{
    // The browse folder defaults to the configured audio folder only when nothing was remembered.
    if (lastBrowseFolder().isEmpty())
        lastBrowseFolder() = getFolders().audioDir.getFullPathName();

    // A default-constructed file means a new song without a file, so setFile is skipped.
    if (file != juce::File())
        setFile(file);

    // The audio model and binding registrations are undone in the destructor; any of the context
    // pointers may be null and is then skipped.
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
    // The document is unhooked from the audio model before Deactivate, so it does not hear the
    // emptying that Deactivate sends to the audio model.
    if (m_context.audioModel != nullptr)
        m_context.audioModel->removeListener(this);
    m_songTree.removeListener(this);
    Deactivate();
}

SongFolders SongDocument::getFolders() const
{
    // The folders are re-read from the settings tree on each call; with no settings an invalid
    // tree is passed.
    return SongFolders::fromSettings(appSettingsTree());
}

juce::ValueTree SongDocument::appSettingsTree() const
{
    return m_context.settings != nullptr ? m_context.settings->getSettingsTree() : juce::ValueTree();
}

// ---- The song tree

void SongDocument::completeSongTree()
{
    // The listener is attached before the defaults below are written, so those writes also go
    // through the edit handlers.
    m_songTree.addListener(this);

    const auto uuid = makeUuid();
    // The fresh id is only the default. An existing song keeps its stored id, and a song without
    // one gets it written below so that it is saved.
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
    // The children are created without the undo manager, so undoing can never remove a top-level
    // child; children that already exist are reused as loaded.
    for (const auto& [type, member] : children)
        *member = m_songTree.getOrCreateChildWithName(type, nullptr);
    m_waveViewTree = m_workspaceTree.getOrCreateChildWithName(IDs::WaveView, nullptr);

    // The master volume belongs to the machine, not to the song.
    const auto masterVolume = m_context.binding != nullptr ? m_context.binding->getMasterVolume() : 1.0f;
    // This is written without undo and replaces whatever volume the song file held; without a
    // binding it is 1.
    m_dspDataTree.setProperty(IDs::masterVolume, masterVolume, nullptr);

    // Every song starts with a time signature at bar 0.
    if (m_timeSigsTree.getNumChildren() == 0 || toInt(m_timeSigsTree.getChild(0)[IDs::barNumber]) != 0)
    {
        // The marker is inserted at index 0 and is undoable. It is also added when the first
        // signature sits at another bar, so after this a signature at bar 0 always comes first.
        auto marker = createMarkerTree("4");
        marker.setProperty(IDs::addedBar, false, nullptr);
        marker.setProperty(IDs::barNumber, 0, nullptr);
        m_timeSigsTree.addChild(marker, 0, &m_undoManager);
    }

    // These flags sit in their own child with a default of true, so a song that never stored them
    // asks for every analysis; writes to them bypass undo.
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
    // This list also covers WaveView and Analyzers, which the child table in completeSongTree
    // leaves out. The first member of the type wins, and an unknown type gives null.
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
    // Nothing is done when the member already is the replacement and sits in the song.
    if (member == replacement && member.getParent() == m_songTree)
        return;

    // When the member is not in the song the index is -1, and addChild with -1 appends.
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
    // The flag is written when the property is absent even if the value matches, so it becomes
    // stored explicitly.
    if (m_songTree.hasProperty(IDs::externalStem) && isExternalStem() == isExternal)
        return;
    m_externalStem = isExternal;
}

bool SongDocument::isAnalysisRequested(const juce::Identifier& flag) const
{
    // An absent flag counts as requested.
    return toBool(m_analyzersTree.getProperty(flag, true));
}

void SongDocument::clearAnalysisRequest(juce::ValueTreePropertyWithDefault& flag)
{
    // Before completeSongTree the analyzers tree is invalid and nothing is written; clearing is
    // never undoable.
    if (m_analyzersTree.isValid())
        flag.setValue(false, nullptr);
}

juce::String SongDocument::getAudioFilePath(bool resolve) const
{
    const auto stored = m_audioFilename.get().toString();
    // With resolve set, the stored form is passed to resolveAudioFilePath together with the song
    // file and the folders.
    return resolve ? resolveAudioFilePath(stored, getFile(), getFolders()) : stored;
}

void SongDocument::setAudioFilePath(const juce::String& path)
{
    const auto stored = storableAudioFilePath(path, getFolders());
    // The paths are compared without regard to case, so a path that differs only in case does not
    // mark the song changed, though it is still stored.
    if (!stored.equalsIgnoreCase(getAudioFilePath(false)))
        setChangedFlag(true);
    m_audioFilename = stored;
}

juce::String SongDocument::getSongName() const
{
    const auto name = m_songName.get().toString();
    // The name falls back to the file name without its extension, so a song with a named file
    // never reads as unnamed.
    return name.isNotEmpty() ? name : getFile().getFileNameWithoutExtension();
}

void SongDocument::setName(juce::ValueTreePropertyWithDefault& binding, const juce::String& name, bool notify)
{
    // An unchanged name writes nothing and calls nothing.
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
    // Because getSongName falls back to the file name, onlyWhereEmpty leaves the song name alone
    // for any song with a named file.
    if (!onlyWhereEmpty || getSongName().isEmpty())
        setSongName(songName, true);
    if (!onlyWhereEmpty || getAlbumNameMeta().isEmpty())
        setAlbumNameMeta(albumName, true);
    if (!onlyWhereEmpty || getArtistNameMeta().isEmpty())
        setArtistNameMeta(artistName, true);

    // Listeners get the names passed in, including any that were not applied.
    m_listeners.call([&](SongDocumentListener& l) { l.songNamesChanged(*this, songName, albumName, artistName); });
}

// ---- Being the current song

void SongDocument::Activate()
{
    // Activating resets the changed-after-load flag and records activation before the binding
    // takes over.
    m_isActive = true;
    m_changedFlagAfterLoad = false;
    m_wasActivated = true;
    if (m_context.binding != nullptr)
        m_context.binding->activate(*this);
}

void SongDocument::Deactivate()
{
    // Deactivating twice, or without activating, does nothing, so the destructor may always call
    // it.
    if (!m_isActive)
        return;
    m_isActive = false;
    m_waitingForStems = false;
    m_wasActivated = false;
    if (m_context.binding != nullptr)
        m_context.binding->deactivate(*this);
    // The audio model is emptied with status 6 so that its listeners see no source.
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
    // Only a non-empty result clears the request; an empty one leaves the analysis requested.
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
    // Only a key that arrives while analysis runs counts as the analysis result.
    if (isAnalysisRunning())
    {
        clearAnalysisRequest(m_computeKey);
        refreshAnalyzerStatus();
    }
}

void SongDocument::estimatedTuningChanged(float, float)
{
    // Unlike the other results, this does not refresh the analyzer status.
    if (isAnalysisRunning())
        clearAnalysisRequest(m_computeTuning);
}

void SongDocument::markersChanged(juce::ValueTree& markers, juce::UndoManager*)
{
    // The incoming tree takes the place of the markers member in the song, through the undo
    // manager.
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
    // The first timings, refresh-only passes and empty or missing timings leave both the request
    // and the changed state alone.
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
void SongDocument::stemNameChanged(int, const juce::String&, const juce::String&)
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

void SongDocument::trackSoloChanged(int, bool)
{
    setChangedFlag(true);
}

void SongDocument::trackIgnoredChanged(int, bool)
{
    setChangedFlag(true);
}

void SongDocument::layerVisibilityChanged(const juce::String&, int, bool)
{
    markChangedUnlessWaitingForStems();
}

void SongDocument::groupStateChanged(int, const juce::String&, double)
{
    markChangedUnlessWaitingForStems();
}

// While the stems load, the note groups are set up from the song and change nothing.
void SongDocument::markChangedUnlessWaitingForStems()
{
    if (!m_waitingForStems)
        setChangedFlag(true);
}

// ---- Analyses

bool SongDocument::anyAnalysisEnabled() const
{
    // Tuning is left out, so a pending tuning request on its own shows no hint.
    return isAnalysisRequested(IDs::computeBeats) || isAnalysisRequested(IDs::computeChords)
        || isAnalysisRequested(IDs::computeSections) || isAnalysisRequested(IDs::computeKey);
}

void SongDocument::runAllAlgorithms(bool withUndoName)
{
    // Without an undo name the controller gets no undo manager, so its results cannot be undone.
    juce::UndoManager* undoManager = nullptr;
    if (withUndoName)
    {
        m_undoManager.beginNewTransaction("Run All Algorithms");
        undoManager = &m_undoManager;
    }

    AlgoDocumentHooks hooks;
    hooks.refreshAnalyzerStatus = [this] { refreshAnalyzerStatus(); };
    // This hook is handed to the controller to call; it clears both the undo history and the
    // changed flag.
    hooks.markUnchanged = [this]
    {
        m_undoManager.clearUndoHistory();
        setChangedFlag(false);
    };
    // Each call replaces any previous controller, destroying it.
    m_algoController = std::make_unique<AlgoController>(
        undoManager, AlgoController::allSteps, m_context.analysis != nullptr ? *m_context.analysis : AlgoServices {},
        std::move(hooks));
    if (!m_algoController->isRunning())
    {
        // The global running flag is raised before the chain starts.
        Analyzers::setAnalysisRunning(true);
        m_algoController->setRunning(true);
        // Without analysis services the chain waits with its requests pending.
        if (m_context.analysis != nullptr)
            m_algoController->computeNext();
    }
    // Listeners and the hint are refreshed whether or not the chain started.
    refreshAnalyzerStatus();
}

bool SongDocument::isAnalysisRunning() const
{
    return m_algoController != nullptr && m_algoController->isRunning();
}

void SongDocument::refreshAnalyzerStatus()
{
    // Every status refresh also recomputes and sends the song sheet hint.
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
    // A running analysis takes precedence over pending requests; with neither, the hint is empty.
    if (isAnalysisRunning())
        return TRANS("Analyzing audio...");
    if (anyAnalysisEnabled())
        return TRANS("Need to Analyze Beats, Sections, Chords, and Key before Song Sheet can be displayed...");
    return {};
}
