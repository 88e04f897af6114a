/*
 * Serves as the command target for the main window: it answers for the menu and keyboard commands,
 * reports whether each one is greyed or ticked, and carries them out on the transport, views,
 * loops and song content. It also hosts the control bar, the workspace and, while one runs, a
 * count-in overlay. getCommandInfo fills texts from MainCommandTable and then state from
 * fillCommandState, which reads the models fresh on each query. perform gates most commands on an
 * open document, then offers each id to the view, transport, loop and content handlers in turn;
 * the first that claims it wins. Edit commands come last. Loop, bar and beat navigation share the
 * beat-timing helpers in the anonymous namespaces, which walk the entries by bar number and
 * downbeat.
 */
#include "ui/main/MainComponent.h"

#include "analysis/AlgoController.h"
#include "audio/AudioEngine.h"
#include "audio/CzAudioDeviceManager.h"
#include "audio/SongAudioPlayer.h"
#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "platform/SystemOpener.h"
#include "ui/controls/CountInComponent.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/MainCommandTable.h"
#include "ui/main/WorkspaceComponent.h"
#include "ui/timeline/WaveformWorkArea.h"

#include <cmath>

using namespace CommandIDs;

namespace
{
// Previous-position commands look this far back while playing, so that a
// second press just after passing a marker goes to the one before.
constexpr double lookBack = 0.4;

// Gives a plain pointer to the beat timings, or null when the beats model holds none, so callers
// test once for both "no model data" and, with empty(), "no beats".
const BeatTimings* beatTimingsOf(const BeatsDataModel& beats)
{
    const auto& timings = beats.GetBeatTimings();
    return timings != nullptr ? timings.get() : nullptr;
}

// The bar line at or before t: the first entry more than 1e-5 s after t, one
// back, then back to a downbeat.
int barStartEntry(const BeatTimings& timings, double t)
{
    // Example with entries at 0.0, 0.5, 1.0 and 1.5 s on beats 1 to 4 and t = 1.2: the loop stops
    // at i = 3 (1.5 s is past t), steps back to 2, then walks back to the downbeat at 0.
    const int count = static_cast<int>(timings.size());
    int i = 0;
    while (i < count && static_cast<double>(timings[(size_t)i].time) <= t + barTimeTolerance)
        ++i;
    if (i >= count)
        i = count - 1;
    else if (i > 0)
        --i;
    // When t lies before the first entry, i ends at 0 even if that entry comes after t;
    // gotoNextBar relies on this.
    while (i > 0 && timings[(size_t)i].beat != 1)
        --i;
    return i;
}

// The time of bar n, or -1 when the entry there is not that bar.
double timeOfBar(const BeatTimings& timings, int n)
{
    // Empty timings would make the clamp range below invalid, so they answer "no bar" first.
    if (timings.empty())
        return -1.0;
    // n is clamped to a valid index, and the time is returned only when the entry at that index
    // carries bar number n. For example, n = 3 gives timings[3].time only if timings[3].bar is 3;
    // otherwise the caller gets -1.
    const int index = juce::jlimit(0, static_cast<int>(timings.size()) - 1, n);
    const auto& entry = timings[(size_t)index];
    return entry.bar == index ? static_cast<double>(entry.time) : -1.0;
}

// The first entry after i with another bar number; the last entry when none.
// The timeline's track index of a track visibility command.
int trackIndexOf(juce::CommandID id)
{
    using Area = WaveformWorkArea;
    // Each id that is not one of the six named tracks maps to the controller track.
    switch (id)
    {
    case CommandIDs::timeSignatureTrack:
        return Area::timeSignatureTrack;
    case CommandIDs::sectionTrack:
        return Area::sectionTrack;
    case CommandIDs::subSectionTrack:
        return Area::subSectionTrack;
    case CommandIDs::chordTrack:
        return Area::chordTrack;
    case CommandIDs::noteTrack:
        return Area::noteTrack;
    case CommandIDs::lyricTrack:
        return Area::lyricTrack;
    default:
        return Area::controllerTrack;
    }
}

// Walks forward from i past every entry with i's bar number. For bar 5 spanning entries 8 to 11,
// nextBarEntry(8) gives 12. When no later bar exists it gives the last entry, so a range built
// from it can be empty at the song's end.
int nextBarEntry(const BeatTimings& timings, int i)
{
    const int count = static_cast<int>(timings.size());
    int j = i;
    while (j < count && timings[(size_t)j].bar == timings[(size_t)i].bar)
        ++j;
    return j < count ? j : count - 1;
}
} // namespace

// m_models, m_transport and m_beats are references into the models that m_services points to, so
// m_services must be initialised first, as the member order here shows.
MainComponent::MainComponent(Services services)
    : m_services(std::move(services))
    , m_models(*m_services.models)
    , m_transport(m_models.m_transportModel)
    , m_beats(m_models.m_beatsDataModel)
{
    // The settings tree is listened to for the rest of this component's life, so the note-key mode
    // follows valueTreePropertyChanged; the destructor removes the listener.
    m_services.appSettings.addListener(this);
    // Keys control notes unless the setting says otherwise.
    m_noteKeyMode = m_services.appSettings.getProperty(IDs::ASD_KeysControlNotes, true);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(m_controlBar);
    setOpaque(true);

    // The first size is 1280 x 720, shrunk to the primary display's user area when a display is
    // known.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int>(1280, 720);
    setSize(juce::jmin(user.getWidth(), 1280), juce::jmin(user.getHeight(), 720));

    WorkspaceComponent::Services workspace;
    workspace.layout = m_services.layout;
    workspace.uiState = m_services.uiState;
    workspace.commandManager = m_services.commandManager;
    // The stored bottom-panel scale goes through double to float, with 1.0 when the setting is
    // absent.
    workspace.bottomPanelScale
        = static_cast<float>(static_cast<double>(m_services.appSettings.getProperty(IDs::BottomPanelScaleFactor, 1.0)));
    m_workspace = std::make_unique<WorkspaceComponent>(m_models, std::move(workspace));
    // The timeline work area is built only when label sets exist; otherwise m_workArea stays null
    // and the track, zoom and track-tick commands do nothing.
    if (m_services.labelSets != nullptr)
    {
        auto& m = m_models;
        TimelineServices timeline;
        timeline.commands = m_services.commandManager;
        // These lambdas look up the document on each call, so the timeline always edits through
        // the undo manager of the song open at that moment, or none.
        timeline.currentUndoManager
            = [this] { return m_document != nullptr ? &m_document->getUndoManager() : nullptr; };
        timeline.isSongOpen = [this] { return m_document != nullptr; };
        auto area = std::make_unique<WaveformWorkArea>(
            m_services.layout,
            TimelineModels { m.m_viewAreaDataModel, m.m_transportModel, m.m_audioThumbnailDataModel, m.m_beatsDataModel,
                             m.m_audioDataModel, m.m_stemsDataModel, m.m_sectionsDataModel, m.m_chordsDataModel,
                             m.m_timeSignatureDataModel, m.m_notesDataModel, m.m_lyricDataModel,
                             &m.m_controllersDataModel, *m_services.labelSets, m_services.appSettings },
            std::move(timeline));
        // m_workArea is a non-owning pointer; the workspace takes ownership of the area on the
        // next line and keeps it alive.
        m_workArea = area.get();
        m_workspace->setWorkArea(std::move(area));
    }
    addAndMakeVisible(*m_workspace);
    // Lays out the control bar and workspace now that both exist, since setSize ran before the
    // workspace was made.
    resized();
}

MainComponent::~MainComponent()
{
    m_services.appSettings.removeListener(this);
    // The workspace, whose timeline lambdas capture this, and the count-in overlay are destroyed
    // here, while the component's other members still exist.
    m_workspace.reset();
    m_countIn.reset();
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(ThemeColours::surface0));
}

void MainComponent::resized()
{
    // The control bar takes a fixed height at the top, shrunk to the component's height when it is
    // smaller, and the workspace gets the rest.
    const int barHeight = juce::jmin(getHeight(), controlBarHeight);
    m_controlBar.setBounds(0, 0, getWidth(), barHeight);
    if (m_workspace != nullptr)
        m_workspace->setBounds(0, barHeight, getWidth(), getHeight() - barHeight);
    // A running count-in overlay covers the whole component, above the control bar and the
    // workspace.
    if (m_countIn != nullptr)
        m_countIn->setBounds(getLocalBounds());
}

// Hands look-and-feel changes to the owner through the optional callback; nothing happens when
// none is set.
void MainComponent::lookAndFeelChanged()
{
    if (onLookAndFeelChanged)
        onLookAndFeelChanged();
}

// Keeps m_noteKeyMode in step with the setting, which the noteKeysMode command writes; the alias
// commands read the field to choose between note and sub-section targets.
void MainComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::ASD_KeysControlNotes)
        m_noteKeyMode = tree.getProperty(IDs::ASD_KeysControlNotes, true);
}

// ---- Command table

juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
{
    // Commands this component does not answer pass on to the nearest parent component that is a
    // command target.
    return findFirstTargetParentComponent();
}

void MainComponent::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    // The list comes from MainCommandTable, so adding a command there makes it appear here without
    // touching this file.
    commands.addArray(MainCommandTable::mainComponentIds());
}

void MainComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // The two save commands are listed by id but their info is not filled here. Every other row
    // gets its texts and keys, then its live state.
    if (const auto* row = MainCommandTable::find(commandID);
        row != nullptr && commandID != saveSong && commandID != saveSongCopyTo)
    {
        MainCommandTable::fillInfo(*row, result);
        fillCommandState(commandID, result);
    }
    // While a count-in runs, every command is greyed, including those filled above, until the
    // overlay's onFinished callback refreshes the status.
    if (isCountingIn())
        result.setActive(false);
}

bool MainComponent::isCountingIn() const
{
    // The metronome is fetched from the store by the name "Metronome" and cast, so that entry must
    // hold a MetronomeDataModel.
    auto* metronome = static_cast<MetronomeDataModel*>(m_services.store->Get("Metronome"));
    return metronome->IsCountInRunning();
}

void MainComponent::fillCommandState(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // These flags are read once per query and shared by the cases below; each command's state is
    // rebuilt from the models every time, not cached.
    const auto state = m_transport.GetPlayState();
    const bool noAudio = state == TransportModel::PlayState::NoAudio;
    const bool noWorkspace = m_workspace == nullptr;
    // The panels exist exactly when the workspace does, so both flags gate alike.
    const bool noPanels = noWorkspace;
    const bool noDocument = m_document == nullptr;
    const bool analysing
        = m_document != nullptr && m_document->getAlgoController() != nullptr && m_document->isAnalysisRunning();
    const bool notLooping = !m_transport.IsLooping();
    // Viewer numbers are 0 waveform, 1 stems, 2 pitches and 3 song sheet, matching setViewer and
    // showSongSheet in performView; 0 is assumed with no workspace.
    const int viewer = noWorkspace ? 0 : m_workspace->getMainViewerDisplaying();
    const bool songSheetShown = viewer == 3;
    const auto* timings = beatTimingsOf(m_beats);
    const auto inner = m_transport.GetLoopInnerRegion();
    // grey(true) disables the command; tick sets its check mark. Cases that call neither keep the
    // state the row left.
    auto grey = [&info](bool disabled) { info.setActive(!disabled); };
    auto tick = [&info](bool ticked) { info.setTicked(ticked); };

    switch (id)
    {
    // The edit commands are greyed in every state; performEditCommand returns true for them
    // without doing anything.
    case del:
    case cut:
    case copy:
    case paste:
    case selectAll:
        grey(true);
        return;
    case undo:
    case redo:
    {
        // The menu text names the step, e.g. "Undo " followed by the undo manager's description;
        // with no document it is just "Undo ".
        const bool isUndo = id == undo;
        auto* manager = m_document != nullptr ? &m_document->getUndoManager() : nullptr;
        const auto name = manager == nullptr ? juce::String()
            : isUndo                         ? manager->getUndoDescription()
                                             : manager->getRedoDescription();
        info.shortName = juce::String(isUndo ? "Undo " : "Redo ") + name;
        const bool can = manager != nullptr && (isUndo ? manager->canUndo() : manager->canRedo());
        // Undo and redo are also greyed while analysis runs, so the analysis results are not
        // undone beneath it.
        grey(noDocument || !can || analysing);
        return;
    }
    case exportAudio:
    case exportLyricLrc:
    case exportLyricText:
    case importLyricLrc:
    case importLyricText:
    case downloadLyrics:
        grey(noAudio);
        return;
    // Song exports need an open document and audio, and are held back during analysis.
    case exportSongSheetPdf:
    case exportSongText:
        grey(noDocument || noAudio || analysing);
        return;
    case exportSongMusicXml:
        // MusicXML export further needs at least two children in the chords tree.
        grey(noDocument || noAudio || analysing || m_models.m_chordsDataModel.GetChordsTree().getNumChildren() < 2);
        return;
    case showSongInFolder:
    case showAudioInFolder:
    case replaceAudio:
        // Opening folders and replacing the audio stay off once shutdown has begun, when the owner
        // supplies that test.
        grey(noDocument || (m_services.isShuttingDown && m_services.isShuttingDown()));
        return;
    case sidePanel:
    case dockSidePanel:
        grey(noWorkspace);
        tick(!noWorkspace && m_workspace->isSidePanelDocked());
        return;
    case bottomPanel:
        grey(noWorkspace);
        tick(!noWorkspace && m_workspace->isBottomPanelVisible());
        return;
    case timeSignatureTrack:
    case sectionTrack:
    case subSectionTrack:
    case chordTrack:
    case noteTrack:
    case lyricTrack:
    case controllerTrack:
        grey(noPanels);
        // The tick shows the work area's own visibility for that track; without a work area no
        // track is ticked.
        tick(m_workArea != nullptr && m_workArea->isTrackVisible(trackIndexOf(id)));
        return;
    case showWaveform:
    case showStems:
    case showPitches:
    case showSongSheet:
    {
        grey(noPanels);
        // The song sheet is viewer 3; the other three rely on their ids following showWaveform in
        // viewer order 0, 1, 2, since the index is the id's offset from it.
        const int index = id == showSongSheet ? 3 : id - showWaveform;
        tick(!noPanels && viewer == index);
        return;
    }
    case showToolsPanel:
    case showAnalyzersPanel:
    case mainWindowToFront:
        return;
    case togglePiano:
        tick(m_models.m_pianoBarDataModel.shown().get());
        return;
    case songSheetOptions:
        grey(noPanels);
        return;
    case scrollMinimum:
    case scrollContinuous:
    case scrollNone:
    {
        grey(noPanels);
        // Auto-scroll types: 1 minimum, 2 continuous, 0 none, the same mapping performView writes.
        const int type = id == scrollMinimum ? 1 : id == scrollContinuous ? 2 : 0;
        tick(m_models.m_viewAreaDataModel.autoScrollType().get() == type);
        return;
    }
    case songInfo:
    case expandAllSections:
    case collapseAllSections:
        grey(noAudio || noPanels);
        return;
    case autoExpandSections:
        grey(noAudio || noPanels);
        tick(m_models.m_sectionsDataModel.GetAutoExpand() != 0);
        return;
    case playPause:
        grey(noAudio);
        // Play/pause is ticked in every state but Paused, including NoAudio and DeviceLost.
        tick(state != TransportModel::PlayState::Paused);
        return;
    case startPlay:
    case pausePlay:
        grey(noAudio || state == TransportModel::PlayState::DeviceLost);
        return;
    case noteKeysMode:
        grey(noAudio);
        tick(m_noteKeyMode);
        return;
    case spacebarAction:
        grey(noAudio);
        tick(m_transport.GetSpacebarPlaysFromLast());
        return;
    case loopToggle:
        grey(noAudio);
        tick(!notLooping);
        return;
    case loopBetweenNotes:
        grey(noAudio || noPanels || m_models.m_notesDataModel.GetNumMarkers() == 0);
        return;
    case toggleGrid:
        // The grid needs at least one beat entry.
        grey(noAudio || timings == nullptr || timings->empty());
        tick(m_beats.IsGridShown());
        return;
    case moveLoopLeft:
    case moveLoopBarLeft:
        // Moving the loop left is greyed once the inner loop starts at 0; moving right is greyed
        // once the inner end reaches the audio length.
        grey(notLooping || inner.getStart() <= 0.0f);
        return;
    case moveLoopRight:
    case moveLoopBarRight:
        grey(notLooping || !(static_cast<double>(inner.getEnd()) < m_models.m_audioDataModel.getAudioLength()));
        return;
    case zoomIn:
    case zoomOut:
    case scrollLeft:
    case scrollRight:
        // Timeline zoom and scroll are off while the song sheet is shown, which has its own zoom
        // commands.
        grey(noAudio || songSheetShown);
        return;
    case zoomToNotes:
        grey(!m_models.m_notesDataModel.GetTree().isValid() || m_models.m_notesDataModel.GetNumMarkers() == 0);
        return;
    case zoomToLoop:
        grey(notLooping);
        return;
    case tidySections:
    case deleteAllSections:
    case tidySubSections:
    case deleteAllSubSections:
        grey(analysing || noAudio);
        return;
    case chordNotationTraditional:
    case chordNotationRoman:
    case chordNotationNashville:
    {
        grey(noAudio);
        // Formats: 0 traditional, 2 Roman, 1 Nashville.
        const int format = id == chordNotationTraditional ? 0 : id == chordNotationRoman ? 2 : 1;
        tick(m_models.m_chordsDataModel.chordNotationFormat().get() == format);
        return;
    }
    case clickPlaysChords:
    case autoPlayChords:
    case autoTidyChords:
    {
        grey(noAudio);
        const auto& key = id == clickPlaysChords ? IDs::ClickPlaysChords
            : id == autoPlayChords               ? IDs::AutoPlayChords
                                                 : IDs::AutoTidyChords;
        tick(m_services.appSettings.getProperty(key, false));
        return;
    }
    case tempoUp1:
    case tempoUp5:
    case tempoDown1:
    case tempoDown5:
        // Tempo steps change the speed, so they are greyed while the phrase trainer is on and a
        // loop is active.
        grey(noPanels || (m_models.m_phraseTrainerDataModel.IsEnabled() && !notLooping));
        return;
    case resetStemTrackHeights:
    case resetStemTrackOrder:
    case stemsAsMono:
    case stemsColourBackground:
        // The stem track headers are not built yet.
        grey(true);
        return;
    case playlistPrevious:
    case playlistNext:
    case playlistFromTop:
        // No playlist playback yet: there is never a song to go to.
        grey(true);
        return;
    case playlistRandom:
        grey(noPanels);
        tick(m_models.m_playlistsDataModel.isRandomize());
        return;
    case playlistAutoAdvance:
        grey(noPanels);
        tick(m_models.m_playlistsDataModel.isAutoAdvance());
        return;
    case showPlaylist:
        grey(noPanels);
        return;
    default:
        break;
    }

    // Example: a sheet zoom level of 150 gives factor 1.5, and the zoom id whose percentage is
    // nearest 150 is ticked, the larger one on a tie.
    if (id >= songSheetZoomFirst && id <= songSheetZoomLast)
    {
        grey(noAudio || noPanels || !songSheetShown);
        // The speed ranges depend on setSpeed100 to setSpeed25 and setSpeed90 to setSpeed10 each
        // being consecutive ids.
        const float factor = static_cast<float>(m_models.m_songSheetDataModel.getZoomLevel()) / 100.0f;
        tick(!noPanels && MainCommandTable::songSheetZoomIdFor(factor) == id);
    }
    else if ((id >= setSpeed100 && id <= setSpeed25) || (id >= setSpeed90 && id <= setSpeed10))
        grey(noPanels || (m_models.m_phraseTrainerDataModel.IsEnabled() && !notLooping));
    else if (id >= expandLoopEndNextSection && id <= reduceLoopStartNextSubSection)
        grey(noAudio || notLooping);
    else
        // Every remaining row is greyed only without audio.
        grey(noAudio);
}

// ---- Dispatch

bool MainComponent::commandIsUngated(juce::CommandID id)
{
    // These commands work without a document and during shutdown. The ranges rely on the numeric
    // order of the ids in CommandIDs, so reordering ids changes which commands are ungated.
    return id == sidePanel || (id >= bottomPanel && id <= controllerTrack) || id == subSectionTrack
        || (id >= showWaveform && id <= showAnalyzersPanel) || (id >= lyricTrack && id <= mainWindowToFront)
        || (id >= playlistPrevious && id <= playlistAutoAdvance);
}

bool MainComponent::requestedState(const InvocationInfo& info, bool current)
{
    // When the invocation method is 99, the key's down state is the requested state; for any other
    // method the current state is flipped.
    return info.invocationMethod == 99 ? info.isKeyDown : !current;
}

void MainComponent::setSpeedFromCommand(DspDataModel& dsp, float speed)
{
    // NaN gives the minimum speed; any other value, infinities included, is clamped into the
    // model's speed range.
    dsp.speed() = std::isnan(speed) ? DspDataModel::minSpeed
                                    : juce::jlimit(DspDataModel::minSpeed, DspDataModel::maxSpeed, speed);
}

bool MainComponent::perform(const InvocationInfo& info)
{
    const auto id = info.commandID;
    // Gated commands return false, so the manager treats them as not performed, when shutdown has
    // begun or no song is open.
    if (!commandIsUngated(id))
    {
        const bool shuttingDown = m_services.isShuttingDown && m_services.isShuttingDown();
        if (shuttingDown || m_document == nullptr)
            return false;
    }

    // The handlers are tried in this order and each returns false for ids it does not own, so an
    // id handled by two of them only reaches the first.
    if (performView(info) || performTransport(info) || performLoop(info) || performContent(id))
        return true;

    // Table commands outside the edit range del to redo are claimed here with no action; only the
    // edit range falls through to performEditCommand.
    if (MainCommandTable::find(id) != nullptr && id != undo && id != redo && (id < del || id > redo))
        // A command whose view or content editor is not built yet does nothing.
        return true;
    // Unknown ids end here and return false unless they are edit commands.
    return performEditCommand(info);
}

bool MainComponent::performContent(juce::CommandID id)
{
    // Every content command needs the song's undo manager, so none runs without a document.
    if (m_document == nullptr)
        return false;
    auto& undoManager = m_document->getUndoManager();
    switch (id)
    {
    case deleteAllSections:
    case deleteAllSubSections:
        // Each deletion opens its own named transaction, so one undo restores all the markers
        // removed by it.
        undoManager.beginNewTransaction(id == deleteAllSections ? "delete all section markers"
                                                                : "delete all sub-section markers");
        m_models.m_sectionsDataModel.ClearSections(id == deleteAllSections, &undoManager);
        return true;
    case deleteAllChords:
        undoManager.beginNewTransaction("Delete all chord markers");
        m_models.m_chordsDataModel.ClearChords(&undoManager);
        return true;
    case showSongInFolder:
    case showAudioInFolder:
    {
        // The folder opens in the desktop's file manager with the file in it.
        const auto path
            = id == showSongInFolder ? m_document->getFile().getFullPathName() : m_document->getAudioFilePath(true);
        // A relative path or an empty one opens nothing, but the command still counts as
        // performed.
        if (juce::File::isAbsolutePath(path))
            openWithSystem(juce::File(path).getParentDirectory().getFullPathName());
        return true;
    }
    case replaceAudio:
        m_document->browseForAudioFile("Select Audio file");
        return true;
    case songInfo:
        m_models.m_songInfoDataModel.ShowSongInfoDialog({});
        return true;
    case exportSongSheetPdf:
        // The song sheet viewer, whose settings format the pages, is not built yet.
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::InfoIcon, "Export Song Sheet to Pdf",
            "Exporting a song to pdf uses the current settings of the Song Sheet Viewer to format the page(s).\n\n"
            "You need to go to the Song Sheet Viewer and set any options there before you can export to pdf.");
        return true;
    default:
        return false;
    }
}

bool MainComponent::performEditCommand(const InvocationInfo& info)
{
    // Transactions are opened before and after, so an undo or redo does not merge with changes
    // made just before or just after it.
    auto* manager = m_document != nullptr ? &m_document->getUndoManager() : nullptr;
    if (manager != nullptr)
        manager->beginNewTransaction();
    bool done = false;
    // Edit commands from del to selectAll are claimed without action; other ids leave done false
    // and return false.
    if (info.commandID >= del && info.commandID <= selectAll)
        done = true;
    else if (info.commandID == undo || info.commandID == redo)
    {
        if (manager != nullptr)
            info.commandID == undo ? manager->undo() : manager->redo();
        done = true;
    }
    if (done && manager != nullptr)
        manager->beginNewTransaction();
    return done;
}

bool MainComponent::performView(const InvocationInfo& info)
{
    const auto id = info.commandID;
    auto* workspace = m_workspace.get();
    // Switching viewer sets stem playback on or off, then updates the workspace and the control
    // bar's view buttons together so they agree.
    auto setViewer = [this, workspace](int viewer, bool stems)
    {
        if (workspace == nullptr)
            return;
        m_models.m_stemsDataModel.enableStems(stems, false, true);
        workspace->setMainViewerDisplaying(viewer);
        m_controlBar.setMainViewButtons(viewer);
    };
    switch (id)
    {
    case sidePanel:
        if (workspace != nullptr)
        {
            // An undocked side panel is shown or hidden. A docked one is undocked by a click, or
            // undocked while the key is up and docked while it is held.
            if (!workspace->isSidePanelDocked())
                workspace->setSidePanelShown(requestedState(info, workspace->isSidePanelShown()));
            else
                workspace->setSidePanelUndocked(info.invocationMethod == 99 ? !info.isKeyDown : true);
        }
        return true;
    case dockSidePanel:
        if (workspace != nullptr)
            workspace->setSidePanelUndocked(info.invocationMethod == 99 ? !info.isKeyDown : false);
        return true;
    case bottomPanel:
        if (workspace != nullptr)
            workspace->setBottomPanelVisible(requestedState(info, workspace->isBottomPanelVisible()));
        return true;
    case timeSignatureTrack:
    case sectionTrack:
    case subSectionTrack:
    case chordTrack:
    case noteTrack:
    case lyricTrack:
    case controllerTrack:
        if (m_workArea != nullptr)
        {
            const int index = trackIndexOf(info.commandID);
            m_workArea->setTrackVisible(index, requestedState(info, m_workArea->isTrackVisible(index)));
        }
        return true;
    case zoomIn:
    case zoomOut:
        if (m_workArea != nullptr)
            info.commandID == zoomIn ? m_workArea->zoomIn() : m_workArea->zoomOut();
        return true;
    case scrollLeft:
        m_models.m_viewAreaDataModel.ScrollLeft();
        return true;
    case scrollRight:
        m_models.m_viewAreaDataModel.ScrollRight();
        return true;
    case showWaveform:
        setViewer(0, false);
        return true;
    case showStems:
        setViewer(1, true);
        return true;
    case showPitches:
        setViewer(2, true);
        return true;
    // The song sheet leaves stem playback as it is, unlike the other viewers.
    case showSongSheet:
        if (workspace != nullptr)
        {
            workspace->setMainViewerDisplaying(3);
            m_controlBar.setMainViewButtons(3);
        }
        return true;
    // Tools is bottom tab 0 and analyzers bottom tab 3.
    case showToolsPanel:
        if (workspace != nullptr)
            workspace->setBottomPanelTab(0);
        return true;
    case showAnalyzersPanel:
        if (workspace != nullptr)
            workspace->setBottomPanelTab(3);
        return true;
    case showPlaylist:
        if (workspace != nullptr)
            workspace->showSidebarTab(RightSidebarContent::playlistsTab);
        return true;
    case togglePiano:
    {
        auto& shown = m_models.m_pianoBarDataModel.shown();
        // Writing the model value shows or hides the piano bar; it accepts the key-state rule like
        // the other toggles.
        shown = requestedState(info, shown.get());
        return true;
    }
    case scrollMinimum:
    case scrollContinuous:
    case scrollNone:
        m_models.m_viewAreaDataModel.autoScrollType() = id == scrollMinimum ? 1 : id == scrollContinuous ? 2 : 0;
        return true;
    case mainWindowToFront:
        if (m_services.bringWindowToFront)
            m_services.bringWindowToFront();
        return true;
    case noteKeysMode:
        // Only the setting is written here; m_noteKeyMode changes when the settings listener hears
        // of it.
        m_services.appSettings.setProperty(IDs::ASD_KeysControlNotes, requestedState(info, m_noteKeyMode), nullptr);
        return true;
    default:
        return false;
    }
}

bool MainComponent::performTransport(const InvocationInfo& info)
{
    const auto id = info.commandID;
    auto& dsp = m_models.m_dspDataModel;
    switch (id)
    {
    case playPause:
        togglePlayPause();
        return true;
    case startPlay:
        MainComponent::startPlaying();
        return true;
    case pausePlay:
        // Pause only acts while playing, so it never starts playback or changes the NoAudio and
        // DeviceLost states.
        if (m_transport.GetPlayState() == TransportModel::PlayState::Playing)
            m_transport.SetPlayState(TransportModel::PlayState::Paused);
        return true;
    case playFromLastStart:
        MainComponent::playFromLast();
        return true;
    // Records the current playhead as the play-from point, and starts playing from it when paused.
    case setLastPlayFrom:
        m_transport.lastPlayheadStartTime() = m_transport.GetPlayheadTime();
        if (m_transport.GetPlayState() == TransportModel::PlayState::Paused)
            MainComponent::playFromLast();
        return true;
    case spacebarAction:
        m_transport.SetSpacebarPlaysFromLast(!m_transport.GetSpacebarPlaysFromLast());
        return true;
    case setSpeed100:
        setSpeedFromCommand(dsp, 1.0f);
        return true;
    case setSpeed75:
        setSpeedFromCommand(dsp, 0.75f);
        return true;
    case setSpeed50:
        setSpeedFromCommand(dsp, 0.5f);
        return true;
    case setSpeed25:
        setSpeedFromCommand(dsp, 0.25f);
        return true;
    case tempoUp1:
        stepTempoByBpm(1.0f);
        return true;
    case tempoUp5:
        stepTempoByBpm(5.0f);
        return true;
    case tempoDown1:
        stepTempoByBpm(-1.0f);
        return true;
    case tempoDown5:
        stepTempoByBpm(-5.0f);
        return true;
    case gotoStart:
    {
        const auto loop = m_transport.GetLoopRegion();
        // The first press while looping goes to the loop start; once the playhead sits within the
        // bar tolerance of it, the next press goes to 0.
        const bool toLoop = m_transport.IsLooping()
            && std::abs(m_transport.GetPlayheadTime() - static_cast<double>(loop.getStart())) > barTimeTolerance;
        gotoTime(toLoop ? static_cast<double>(loop.getStart()) : 0.0);
        return true;
    }
    case gotoEnd:
        gotoTime(m_models.m_audioDataModel.getAudioLength());
        return true;
    case nextBar:
        gotoNextBar();
        return true;
    case previousBar:
        // While playing, the search starts 0.4 s back, so a press just after a bar line goes to
        // the bar before it.
        if (const auto* timings = beatTimingsOf(m_beats); timings != nullptr && !timings->empty())
            gotoTime(findBarStartAtOrBefore(timings->begin(), timings->end(), lookBackTime()));
        return true;
    case previousBeat:
    case nextBeat:
        gotoPreviousOrNextBeat(id == nextBeat);
        return true;
    case nextSection:
        if (m_models.m_sectionsDataModel.GetSectionTimings().getNumChildren() > 0)
            gotoTime(m_models.m_sectionsDataModel.GetNextSectionStart(m_transport.GetPlayheadTime()));
        return true;
    case previousSection:
        if (m_models.m_sectionsDataModel.GetSectionTimings().getNumChildren() > 0)
            gotoTime(m_models.m_sectionsDataModel.GetPreviousSectionStart(lookBackTime()));
        return true;
    case nextSubSection:
        if (m_models.m_sectionsDataModel.GetSubSectionTimings().getNumChildren() > 0)
            gotoTime(m_models.m_sectionsDataModel.GetNextSubSectionStart(m_transport.GetPlayheadTime()));
        return true;
    case previousSubSection:
        if (m_models.m_sectionsDataModel.GetSubSectionTimings().getNumChildren() > 0)
            gotoTime(m_models.m_sectionsDataModel.GetPreviousSubSectionStart(lookBackTime()));
        return true;
    case nextNote:
        if (m_models.m_notesDataModel.GetNumMarkers() > 0)
            gotoTime(m_models.m_notesDataModel.GetNextMarkerStart(m_transport.GetPlayheadTime()));
        return true;
    case previousNote:
        if (m_models.m_notesDataModel.GetNumMarkers() > 0)
            gotoTime(m_models.m_notesDataModel.GetPreviousMarkerStart(false, lookBackTime()));
        return true;
    case nudgeBackward:
    case nudgeForward:
        if (const auto* timings = beatTimingsOf(m_beats); timings != nullptr && !timings->empty())
        {
            const bool playing = m_transport.GetPlayState() == TransportModel::PlayState::Playing;
            // Forward moves one pixel's worth of time; backward moves two pixels while playing and
            // one otherwise. The result is clamped at 0.
            const double step = id == nudgeForward ? pixelStep() : -(playing ? 2.0 : 1.0) * pixelStep();
            gotoTime(juce::jmax(0.0, m_transport.GetPlayheadTime() + step));
        }
        return true;
    case zoomToSection:
    case zoomToNotes:
    case zoomToLoop:
        zoomViewToFit(m_transport.GetPlayheadTime(), id);
        return true;
    case previousNoteOrSubSection:
        postAlias(previousNote, previousSubSection);
        return true;
    case nextNoteOrSubSection:
        postAlias(nextNote, nextSubSection);
        return true;
    default:
        break;
    }
    if (id >= setSpeed90 && id <= setSpeed10)
    {
        // Indexed by the id's offset from setSpeed90, so the eight ids must run in this order with
        // no gaps.
        static constexpr float speeds[] = { 0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f, 0.2f, 0.1f };
        setSpeedFromCommand(dsp, speeds[id - setSpeed90]);
        return true;
    }
    return false;
}

bool MainComponent::performLoop(const InvocationInfo& info)
{
    // Loop-edge commands come from a table and are checked before the switch.
    if (performLoopEdge(info.commandID))
        return true;
    switch (info.commandID)
    {
    case loopToggle:
        toggleLoop(info);
        return true;
    case loopBar:
        // Invoking a loop command again for the same range turns looping off; see loopRange.
        loopRange(info, barRangeAtTime(m_transport.GetPlayheadTime()));
        return true;
    case loopSection:
    {
        auto& sections = m_models.m_sectionsDataModel;
        loopRange(info, sections.GetSectionRange(sections.GetSectionIndexAtTime(m_transport.GetPlayheadTime())));
        return true;
    }
    case loopSubSection:
    {
        auto& sections = m_models.m_sectionsDataModel;
        loopRange(info, sections.GetSubSectionRange(sections.GetSubSectionIndexAtTime(m_transport.GetPlayheadTime())));
        return true;
    }
    case loopBetweenNotes:
        loopRange(info, noteRangeAtTime(m_transport.GetPlayheadTime()));
        return true;
    case loopNoteOrSubSection:
        postAlias(loopBetweenNotes, loopSubSection);
        return true;
    case expandLoopStartPreviousNoteOrSub:
        postAlias(expandLoopStartPreviousNote, expandLoopStartPreviousSubSection);
        return true;
    case expandLoopEndNextNoteOrSub:
        postAlias(expandLoopEndNextNote, expandLoopEndNextSubSection);
        return true;
    case reduceLoopStartNextNoteOrSub:
        postAlias(reduceLoopStartNextNote, reduceLoopStartNextSubSection);
        return true;
    case reduceLoopEndPreviousNoteOrSub:
        postAlias(reduceLoopEndPreviousNote, reduceLoopEndPreviousSubSection);
        return true;
    case moveLoopLeft:
    case moveLoopRight:
        // Plain moves use the transport's current loop mode; the bar moves always move by bar.
        m_transport.MoveLoopRegion(info.commandID == moveLoopRight,
                                   static_cast<TransportModel::LoopMode>(m_transport.loopMode().get()));
        return true;
    case moveLoopBarLeft:
    case moveLoopBarRight:
        m_transport.MoveLoopRegion(info.commandID == moveLoopBarRight, TransportModel::LoopMode::ByBar);
        return true;
    default:
        return false;
    }
}

void MainComponent::postAlias(juce::CommandID noteId, juce::CommandID subSectionId)
{
    // Keys control notes when m_noteKeyMode is true, so the note command runs; otherwise the
    // sub-section one. The call is asynchronous, so the alias runs later through the command
    // manager.
    InvocationInfo alias(m_noteKeyMode ? noteId : subSectionId);
    invoke(alias, true);
}

// ---- Play, speed and count-in

void MainComponent::togglePlayPause()
{
    // NoAudio ignores the toggle; a lost device can still be paused.
    switch (m_transport.GetPlayState())
    {
    case TransportModel::PlayState::NoAudio:
        break;
    case TransportModel::PlayState::Paused:
        MainComponent::startPlaying();
        break;
    case TransportModel::PlayState::Playing:
    case TransportModel::PlayState::DeviceLost:
        m_transport.SetPlayState(TransportModel::PlayState::Paused);
        break;
    }
}

void MainComponent::playFromLast()
{
    m_transport.SetPlayheadTime(false, m_transport.lastPlayheadStartTime().get());
    if (m_transport.GetPlayState() == TransportModel::PlayState::Paused)
        MainComponent::startPlaying();
}

void MainComponent::startPlaying()
{
    // Playback starts only from Paused; every other state leaves it unchanged.
    if (m_transport.GetPlayState() != TransportModel::PlayState::Paused)
        return;
    auto* deviceManager = m_services.engine != nullptr ? m_services.engine->getDeviceManager() : nullptr;
    // With no engine, device manager or current device, playback does not start.
    if (deviceManager == nullptr || deviceManager->getCurrentAudioDevice() == nullptr)
    {
        juce::Logger::writeToLog("Command play: No audio device");
        // The settings dialog opens only when the device cannot be restored and the owner supplied
        // the callback.
        if ((m_services.engine == nullptr || !m_services.engine->restoreAudioDevice()) && m_services.showAudioSettings)
            m_services.showAudioSettings("Audio device was lost - Please reconnect");
        return;
    }
    if (m_services.player == nullptr)
        return;
    const auto& source = m_services.player->getCurrentSource();
    // Nothing plays without a source, or when its read position already equals its total length.
    if (source == nullptr || source->getNextReadPosition() == source->getTotalLength())
        return;

    // With spacebar-plays-from-last, the playhead jumps back to the recorded start; otherwise the
    // current playhead becomes the new recorded start.
    if (m_transport.GetSpacebarPlaysFromLast())
        m_transport.SetPlayheadTime(false, m_transport.lastPlayheadStartTime().get());
    else
        m_transport.lastPlayheadStartTime() = m_transport.GetPlayheadTime();
    // The state is read again after moving the playhead, before any count-in starts.
    if (m_transport.GetPlayState() == TransportModel::PlayState::NoAudio)
        return;

    auto& metronome = m_models.m_metronomeDataModel;
    const auto* timings = beatTimingsOf(m_beats);
    // Playback starts at once when count-in is off, any analysis is enabled, or fewer than two
    // beat entries exist, since the count-in needs bars to measure.
    if (!metronome.IsCountInEnabled() || (m_document != nullptr && m_document->anyAnalysisEnabled())
        || timings == nullptr || timings->size() < 2)
    {
        m_transport.SetPlayState(TransportModel::PlayState::Playing);
        return;
    }
    startCountIn();
}

void MainComponent::startCountIn()
{
    auto& metronome = m_models.m_metronomeDataModel;
    const auto& timings = *beatTimingsOf(m_beats);
    int bar = 0;
    int beat = 1;
    float tempo = 0.0f;
    // bar, beat and tempo are overwritten by the beats model for the playhead's time; the values
    // above apply only when it leaves them unchanged.
    m_beats.GetBarAndBeatAtTime(m_transport.GetPlayheadTime(), bar, beat, tempo);
    // A numerator below 1 is treated as 1 beat per bar, so the click count and beat wrap stay
    // positive.
    const int beatsPerBar = juce::jmax(1, m_beats.GetTimeSignatureAtTime(m_transport.GetPlayheadTime()).numerator);
    const float speed = m_models.m_dspDataModel.speed().get();

    // A bar without a usable tempo would count for ever with every command greyed: play at once.
    if (!(std::isfinite(tempo) && tempo > 0.0f && std::isfinite(speed) && speed > 0.0f))
    {
        m_transport.SetPlayState(TransportModel::PlayState::Playing);
        return;
    }

    // startOf gives the time of beat k in bar b, or -1 when timeOfBar finds no such bar. Example:
    // bar at 10.0 s, next bar entry at 12.0 s, 4 beats, k = 3: t = 10.0 + 0.0001 + 2.0 × 2 / 4 =
    // 11.0001 s. k is capped at the bar's beat count.
    auto startOf = [this, &timings](int b, int k)
    {
        double t = timeOfBar(timings, b);
        if (t < 0.0)
            return -1.0;
        if (auto* signatures = m_beats.GetTimeSignatureModel(); signatures != nullptr && k > 1)
        {
            const int beats = juce::jmax(1, signatures->GetBeatsPerBarAtTime(t));
            const int index = juce::jlimit(0, static_cast<int>(timings.size()) - 1, b);
            const int next = nextBarEntry(timings, index);
            t += 0.0001 + (static_cast<double>(timings[(size_t)next].time) - t) * (juce::jmin(k, beats) - 1) / beats;
        }
        return t;
    };
    // When the bar is not found, the next beat is tried, wrapping to beat 1 of the following bar
    // when the beat count is reached.
    double start = startOf(bar, beat);
    if (start < 0.0)
    {
        if (++beat >= beatsPerBar)
        {
            ++bar;
            beat = 1;
        }
        start = startOf(bar, beat);
    }
    // The playhead is placed 5 ms before the counted beat.
    m_transport.SetPlayheadTime(false, start - 0.005);

    // The metronome is switched off for the count-in.
    metronome.SetEnabled(false);
    CountInComponent::Settings settings;
    settings.bars = metronome.GetCountInBars();
    settings.beatsPerBar = beatsPerBar;
    settings.tempo = tempo;
    // Example: 120 BPM at speed 0.5 gives 60 / (120 × 0.5) = 1.0 s per beat; with 2 clicks per
    // beat, 0.5 s per click.
    settings.secondsPerBeat = 60.0 / (static_cast<double>(tempo) * speed);
    settings.clicksPerBeat = juce::jmax(1, metronome.GetSubdivisions());
    settings.secondsPerClick = settings.secondsPerBeat / settings.clicksPerBeat;
    // Example: 1 bar of 4 beats starting on beat 1 with 2 clicks per beat gives (1 + 4 − 1) × 2 =
    // 8 clicks; starting on beat 3 gives (3 + 4 − 1) × 2 = 12.
    settings.totalClicks = (beat + beatsPerBar * settings.bars - 1) * settings.clicksPerBeat;
    settings.metronomeOnAfter = metronome.IsEnabled() || metronome.IsAutoOnPlay();
    settings.centre = m_workspace != nullptr ? m_workspace->getBounds().getCentre() : getLocalBounds().getCentre();

    m_countIn = std::make_unique<CountInComponent>();
    m_countIn->setBounds(getLocalBounds());
    addAndMakeVisible(*m_countIn);
    m_countIn->toFront(true);
    // When the overlay finishes it destroys itself through m_countIn and refreshes the command
    // status, so the commands greyed during the count-in come back.
    m_countIn->onFinished = [this]
    {
        m_countIn.reset();
        if (m_services.commandManager != nullptr)
            m_services.commandManager->commandStatusChanged();
    };
    m_countIn->StartCountIn(m_transport, metronome, settings);
    // Commands are refreshed right after the count-in starts so menus and buttons turn grey while
    // it runs.
    if (m_services.commandManager != nullptr)
        m_services.commandManager->commandStatusChanged();
}

void MainComponent::stepTempoByBpm(float delta)
{
    // Works in effective BPM: the current tempo times speed, plus delta, divided by the tempo
    // again.
    const double tempo = m_beats.GetBpm();
    const double speed = m_models.m_dspDataModel.speed().get();
    // Example: 120 BPM at speed 1.0, +5 gives 125 / 120 ≈ 1.0417; at speed 0.5, −1 gives 59 / 120
    // ≈ 0.4917. Results within 1e-5 of 1 snap to exactly 1.
    double next = (static_cast<double>(delta) + tempo * speed) / tempo;
    if (std::abs(next - 1.0) < 1e-5)
        next = 1.0;
    // A tempo of 0 gives an infinite step, which the clamp turns into a limit.
    setSpeedFromCommand(m_models.m_dspDataModel,
                        std::isnan(next) ? (delta > 0 ? DspDataModel::maxSpeed : DspDataModel::minSpeed)
                                         : static_cast<float>(next));
}

// ---- Navigation and loops

double MainComponent::lookBackTime() const
{
    const double playhead = m_transport.GetPlayheadTime();
    // Used by every "previous" command, so it looks 0.4 s back only while playing.
    return m_transport.GetPlayState() == TransportModel::PlayState::Playing ? playhead - lookBack : playhead;
}

void MainComponent::gotoTime(double seconds)
{
    // A negative time, which timeOfBar uses for "no bar", is ignored, so such lookups leave the
    // playhead where it is.
    if (seconds >= 0.0)
        m_transport.SetPlayheadTime(true, seconds);
}

void MainComponent::gotoNextBar()
{
    const auto* timings = beatTimingsOf(m_beats);
    if (timings == nullptr || timings->empty())
        return;
    const double playhead = m_transport.GetPlayheadTime();
    // When the playhead lies before the first entry, barStartEntry gives entry 0, which is after
    // the playhead; the else branch then goes there instead of skipping a bar.
    const int b = barStartEntry(*timings, playhead);
    const auto& entry = (*timings)[(size_t)b];
    // Otherwise the playhead is at or past the bar's start, so it moves to the next bar's first
    // entry; on the last bar that is the final entry.
    if (static_cast<double>(entry.time) <= playhead)
        gotoTime((*timings)[(size_t)nextBarEntry(*timings, b)].time);
    else
        gotoTime(entry.time);
}

void MainComponent::gotoPreviousOrNextBeat(bool next)
{
    const auto* timings = beatTimingsOf(m_beats);
    if (timings == nullptr || timings->empty())
        return;
    const double from = next ? m_transport.GetPlayheadTime() : lookBackTime();
    const int count = static_cast<int>(timings->size());
    int b = barStartEntry(*timings, from);
    // A bar start that is not a downbeat, as at the song's start, is moved on to the next bar.
    if ((*timings)[(size_t)b].beat != 1)
        b = nextBarEntry(*timings, b);
    const int e = nextBarEntry(*timings, b);
    double beatLength = 0.0;
    // The beat length is the bar's span divided by its beats, read at mid-bar, with 4 beats when
    // there is no signature model. Example: bar 10.0 to 12.0 s in 4/4 gives 0.5 s. On the last
    // entry it stays 0, so the snap starts from the playhead itself.
    if (b < count - 1)
    {
        const double span = static_cast<double>((*timings)[(size_t)e].time - (*timings)[(size_t)b].time);
        auto* signatures = m_beats.GetTimeSignatureModel();
        const int beats = signatures != nullptr
            ? juce::jmax(1, signatures->GetBeatsPerBarAtTime((*timings)[(size_t)b].time + span / 2.0))
            : 4;
        beatLength = span / beats;
    }
    int bar = 0;
    int index = 0;
    // Moves one beat length forward or back, then snaps to the grid so the playhead lands on a
    // beat line.
    const float snapped = m_beats.SnapToGrid(next ? from + beatLength : from - beatLength, 1.0, bar, index);
    gotoTime(snapped);
}

juce::Range<float> MainComponent::barRangeAtTime(double time) const
{
    const auto* timings = beatTimingsOf(m_beats);
    if (timings == nullptr || timings->empty())
        return {};
    const int b = barStartEntry(*timings, time);
    // The range runs from the bar's first entry to the next bar's first entry; with no timings it
    // is empty and loopRange loops nothing.
    return { (*timings)[(size_t)b].time, (*timings)[(size_t)nextBarEntry(*timings, b)].time };
}

juce::Range<float> MainComponent::noteRangeAtTime(double time) const
{
    auto& notes = m_models.m_notesDataModel;
    if (notes.GetNumMarkers() == 0)
        return {};
    // A negative marker index means the time lies before the first marker, so the range starts at
    // 0.
    const int index = notes.GetMarkerIndexAtTime(time);
    const auto markers = notes.GetTree();
    const float start = index >= 0 ? static_cast<float>(markers.getChild(index)[IDs::startTime]) : 0.0f;
    // The range ends at the next marker, or at the audio's end after the last marker.
    const float end = index + 1 < markers.getNumChildren()
        ? static_cast<float>(markers.getChild(index + 1)[IDs::startTime])
        : static_cast<float>(m_models.m_audioDataModel.getAudioLength());
    // The end is raised to the start, so the range is never reversed.
    return { start, juce::jmax(start, end) };
}

namespace
{
// One row of the loop-edge table: the command, the unit it steps by, which edge it moves, and
// whether it widens or narrows the loop.
struct LoopEdgeCommand
{
    juce::CommandID id;
    int unit; // a MainComponent::LoopUnit
    bool endEdge;
    bool expand;
};

// These numbers are cast to LoopUnit in performLoopEdge, so each must equal the matching LoopUnit
// enumerator.
constexpr int sectionUnit = 0, subSectionUnit = 1, noteUnit = 2, barUnit = 3, pixelUnit = 4;
// Searched linearly by performLoopEdge; an id listed twice would only ever reach its first row.
constexpr LoopEdgeCommand loopEdgeCommands[] = {
    { expandLoopEndNextSection, sectionUnit, true, true },
    { expandLoopStartPreviousSection, sectionUnit, false, true },
    { reduceLoopEndPreviousSection, sectionUnit, true, false },
    { reduceLoopStartNextSection, sectionUnit, false, false },
    { expandLoopEndNextBar, barUnit, true, true },
    { expandLoopStartPreviousBar, barUnit, false, true },
    { reduceLoopEndPreviousBar, barUnit, true, false },
    { reduceLoopStartNextBar, barUnit, false, false },
    { expandLoopEndBit, pixelUnit, true, true },
    { expandLoopStartBit, pixelUnit, false, true },
    { reduceLoopEndBit, pixelUnit, true, false },
    { reduceLoopStartBit, pixelUnit, false, false },
    { expandLoopStartPreviousNote, noteUnit, false, true },
    { expandLoopEndNextNote, noteUnit, true, true },
    { reduceLoopStartNextNote, noteUnit, false, false },
    { reduceLoopEndPreviousNote, noteUnit, true, false },
    { expandLoopEndNextSubSection, subSectionUnit, true, true },
    { expandLoopStartPreviousSubSection, subSectionUnit, false, true },
    { reduceLoopEndPreviousSubSection, subSectionUnit, true, false },
    { reduceLoopStartNextSubSection, subSectionUnit, false, false },
};

// The downbeat entry of the bar before the one that starts at entry b (b itself for the first entry).
int previousBarEntry(const BeatTimings& timings, int b)
{
    // Example: bars start at entries 0, 4 and 8; previousBarEntry(8) walks back from 7 to the
    // downbeat at 4. At entry 0 there is no earlier bar, so 0 is returned.
    if (b <= 0)
        return 0;
    int j = b - 1;
    while (j > 0 && timings[(size_t)j].beat != 1)
        --j;
    return j;
}
} // namespace

bool MainComponent::performLoopEdge(juce::CommandID id)
{
    // A table id claims the command even when adjustLoopEdge later leaves the loop unchanged.
    for (const auto& command : loopEdgeCommands)
        if (command.id == id)
        {
            adjustLoopEdge(static_cast<LoopUnit>(command.unit), command.endEdge, command.expand);
            return true;
        }
    return false;
}

double MainComponent::pixelStep() const
{
    // Seconds per pixel of the work area. Example: 20 s visible across 1000 px gives 0.02 s; no
    // workspace or a zero width gives 0, so pixel steps and nudges do nothing.
    const int width = m_workspace != nullptr ? m_workspace->getMainPanels().getWorkArea().getWidth() : 0;
    if (width < 1)
        return 0.0;
    // The result passes through float, so it carries float precision.
    return static_cast<double>(
        static_cast<float>(m_models.m_viewAreaDataModel.GetVisibleLength() / static_cast<double>(width)));
}

void MainComponent::adjustLoopEdge(LoopUnit unit, bool endEdge, bool expand)
{
    // Edges move from the inner loop region; the result is written back as both the outer and
    // inner regions by setLoop.
    const auto inner = m_transport.GetLoopInnerRegion();
    double s = inner.getStart();
    double e = inner.getEnd();
    const double audioLength = m_models.m_audioDataModel.getAudioLength();
    const auto* timings = beatTimingsOf(m_beats);
    auto& sections = m_models.m_sectionsDataModel;
    auto& notes = m_models.m_notesDataModel;

    // Note steps with no markers, or bar steps with fewer than two beat entries, set an empty loop
    // at the playhead instead of moving an edge.
    const bool noNotes = unit == LoopUnit::note && notes.GetNumMarkers() == 0;
    const bool tooFewBars = unit == LoopUnit::bar && (timings == nullptr || timings->size() < 2);
    if (noNotes || tooFewBars)
    {
        // An empty loop at the playhead; the transport pauses when it starts looping on it while playing.
        const auto at = static_cast<float>(m_transport.GetPlayheadTime());
        auto* undoManager = m_transport.GetUndoManager();
        m_transport.SetLoopRegion({ at, at }, undoManager);
        m_transport.SetLoopInnerRegion({ at, at }, undoManager);
        m_transport.SetLooping(true);
        return;
    }

    switch (unit)
    {
    case LoopUnit::section:
    case LoopUnit::subSection:
    case LoopUnit::note:
    {
        auto previous = [&](double t) -> double
        {
            if (unit == LoopUnit::note)
                return notes.GetPreviousMarkerStart(false, t);
            return unit == LoopUnit::section ? sections.GetPreviousSectionStart(t)
                                             : sections.GetPreviousSubSectionStart(t);
        };
        auto next = [&](double t) -> double
        {
            if (unit == LoopUnit::note)
                return notes.GetNextMarkerStart(t);
            return unit == LoopUnit::section ? sections.GetNextSectionStart(t) : sections.GetNextSubSectionStart(t);
        };
        // Widening the end goes to the next start after it, or to the audio's end when nothing
        // later exists.
        if (endEdge && expand)
        {
            const double x = next(e);
            // x > e also rejects a lookup that gives the same time or an earlier one.
            e = x > e ? x : audioLength;
        }
        else if (!endEdge && expand && unit == LoopUnit::note)
        {
            const double x = previous(s);
            // Widening the start by notes goes to the previous marker before it, or to 0 when none
            // exists; sections and sub-sections use the general branch below.
            s = x >= 0.0 && x < s ? x : 0.0;
        }
        else
        {
            // Narrowing the end uses the previous start before it, widening the start the previous
            // start, narrowing the start the next start; a negative answer leaves the loop
            // unchanged.
            const double x = endEdge ? previous(e) : expand ? previous(s) : next(s);
            if (x < 0.0)
                return;
            (endEdge ? e : s) = x;
        }
        break;
    }
    case LoopUnit::bar:
    {
        const int b = barStartEntry(*timings, endEdge ? e : s);
        // The edge moves to a later bar when widening the end or narrowing the start, and to an
        // earlier bar otherwise. The other edge is pushed so the loop never inverts.
        const bool later = endEdge == expand;
        const double line
            = (*timings)[(size_t)(later ? nextBarEntry(*timings, b) : previousBarEntry(*timings, b))].time;
        if (endEdge)
        {
            e = line;
            s = juce::jmin(s, e);
        }
        else
        {
            s = line;
            e = juce::jmax(e, s);
        }
        // A bar step that would leave a loop of 0.1 s or less is dropped, so narrowing stops at
        // about a bar.
        if (std::abs(e - s) <= 0.1)
            return;
        break;
    }
    case LoopUnit::pixel:
    {
        // Moves one edge by one pixel's time; with a step of 0 the loop is set again unchanged.
        const double step = pixelStep();
        if (endEdge)
            e += expand ? step : -step;
        else
            s += expand ? -step : step;
        break;
    }
    }
    // A step that would leave the start at or past the end is dropped, keeping the previous loop.
    if (s >= e)
        return;
    // Setting the loop also turns looping on, so an edge command always leaves a loop playing.
    setLoop({ static_cast<float>(s), static_cast<float>(juce::jmax(s, e)) });
    m_transport.SetLooping(true);
}

void MainComponent::zoomViewToFit(double time, juce::CommandID id)
{
    juce::Range<float> span;
    if (id == zoomToSection)
    {
        auto& sections = m_models.m_sectionsDataModel;
        span = sections.GetSectionRange(sections.GetSectionIndexAtTime(time));
    }
    else if (id == zoomToNotes)
        span = noteRangeAtTime(time);
    else
        span = m_transport.GetLoopRegion();
    // An empty span, such as no loop, no section or no markers, leaves the view as it is.
    if (span.getStart() == span.getEnd())
        return;
    const double a = span.getStart();
    const double b = span.getEnd();
    // Adds 2.5 % of the span on each side; example: 10 to 30 s gives a 0.5 s margin, a view of 9.5
    // to 30.5 s.
    const double margin = (b - a) * 0.025;
    m_models.m_viewAreaDataModel.SetVisibleRange(a - margin, b + margin, nullptr);
}

void MainComponent::setLoop(juce::Range<float> range)
{
    // Both the loop and inner regions go through the transport's undo manager, so one undo
    // restores the previous loop.
    auto* undoManager = m_transport.GetUndoManager();
    m_transport.SetLoopRegion(range, undoManager);
    m_transport.SetLoopInnerRegion(range, undoManager);
    // Moves the play-from point to the loop's start, so play-from-last starts at the loop.
    m_transport.lastPlayheadStartTime() = static_cast<double>(range.getStart());
}

void MainComponent::toggleLoop(const InvocationInfo& info)
{
    // The requested state is taken before any default loop is set.
    const bool requested = requestedState(info, m_transport.IsLooping());
    const auto* timings = beatTimingsOf(m_beats);
    // Turning looping on with no loop yet creates one: four bars from the bar at the playhead,
    // when beat timings exist.
    if (!m_transport.IsLooping() && m_transport.GetLoopRegion().isEmpty() && timings != nullptr && !timings->empty())
    {
        const int bar = (*timings)[(size_t)barStartEntry(*timings, m_transport.GetPlayheadTime())].bar;
        const auto start = static_cast<float>(timeOfBar(*timings, bar));
        // When bar + 4 has no entry, timeOfBar gives −1, and the jmax below makes the range empty
        // at the start.
        const auto end = static_cast<float>(timeOfBar(*timings, bar + 4));
        // The range is set before looping is switched, so looping never starts on the old empty
        // region.
        setLoop({ start, juce::jmax(start, end) });
    }
    m_transport.SetLooping(requested);
}

void MainComponent::loopRange(const InvocationInfo& info, juce::Range<float> range)
{
    // Already looping on exactly this inner range means the command acts as an off switch.
    const bool looped = m_transport.IsLooping() && m_transport.GetLoopInnerRegion() == range;
    // Key-state invocations follow the key; others flip. The range is set only when looping is
    // turned on, so turning off keeps the old loop.
    const bool requested = info.invocationMethod == 99 ? info.isKeyDown : !looped;
    if (requested)
        setLoop(range);
    m_transport.SetLooping(requested);
}
