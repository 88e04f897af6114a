/*
 * Implements the analysis menu's command target. A static table gives each command id its name,
 * description and category; getAllCommands reports that table, and getCommandInfo and perform
 * forward to describeCommand and performCommand. describeCommand greys or ticks each command from
 * the transport, the metronome's count-in, the running analyses, the stems model and the work
 * area's bar-edit state. performCommand starts analyses through Analyzers, wraps grid edits in
 * undo transactions and flips the bar-edit flags. Every model and callback comes from the
 * AnalysisCommandContext, and the code tests each pointer or function before using it, so a
 * missing part leaves a command greyed or inert.
 */
#include "app/AnalysisCommands.h"

#include "analysis/AnalysisWorkArea.h"
#include "analysis/Analyzers.h"
#include "app/AppAnalysis.h"
#include "app/AppModels.h"
#include "app/AppSettings.h"
#include "app/AppStemGeneration.h"
#include "document/SongDocument.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "models/TransportModel.h"
#include "platform/SystemOpener.h"
#include "separation/StemsDataModel.h"

namespace
{
// One row of the command table: the id plus the three strings handed unchanged to setInfo, so an
// empty description is passed on as empty.
struct CommandText
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
};

// The row order is the order getAllCommands reports the ids in. findCommand searches this table
// linearly and returns the first row whose id matches.
constexpr CommandText commandTexts[] = {
    { AnalysisCommands::reanalyzeSections, "Re-Analyze Sections", "", "Analyzers" },
    { AnalysisCommands::reanalyzeBeats, "Re-Analyze beats", "", "Analyzers" },
    { AnalysisCommands::reanalyzeChords, "Re-Analyze Chords", "", "Analyzers" },
    { AnalysisCommands::reanalyzeKey, "Re-Analyze Key", "", "Analyzers" },
    { AnalysisCommands::rerunAllAlgorithms, "Re-run all algorithms", "", "Analyzers" },
    { AnalysisCommands::toggleStemActivation, "Toggle Stem activation", "", "Tools" },
    { AnalysisCommands::generateStems, "Generate Stems", "", "Analyzers" },
    { AnalysisCommands::saveStems, "Save Stems", "", "Analyzers" },
    { AnalysisCommands::openStemsFolder, "Open Folder Containing Stems", "", "Analyzers" },
    { AnalysisCommands::halveBpm, "Halve BPM", "Cut in half the current bpm rate", "Analyzers" },
    { AnalysisCommands::doubleBpm, "Double BPM", "Double the current bpm rate", "Analyzers" },
    { AnalysisCommands::shiftBeatsLeft, "Shift Beats Left",
      "Bump the calculated beats one beat to the left (earlier in time)", "Analyzers" },
    { AnalysisCommands::shiftBeatsRight, "Shift Beats Right",
      "Bump the calculated beats one beat to the right (later in time)", "Analyzers" },
    { AnalysisCommands::editBarTimes, "Edit bar times",
      "Enter bar edit mode where individual bar lines may be repositioned", "Analyzers" },
    { AnalysisCommands::editAsFixedBpm, "Edit as fixed bpm",
      "Enter mode where all bars can be interactively modified to a designated length", "Analyzers" },
    { AnalysisCommands::modifyBarsInLoopRegion, "Modify bars in loop region",
      "Display the dialog to change the number of bars in a loop region", "Analyzers" },
};

// Returns the table row for the id, or nullptr. describeCommand reads nullptr as an id this target
// does not handle.
const CommandText* findCommand(juce::CommandID id)
{
    for (const auto& text : commandTexts)
        if (text.id == id)
            return &text;
    return nullptr;
}

// Without registered services this yields default-constructed AnalysisChoices, so performCommand
// then starts analyses with those default choices.
AnalysisChoices choices()
{
    const auto* services = Analyzers::getServices();
    return services != nullptr ? services->choices : AnalysisChoices {};
}
} // namespace

AnalysisCommands::AnalysisCommands(AnalysisCommandContext context)
    : m_context(std::move(context))
{
}

// Audio counts as loaded only with a transport whose play state is not NoAudio. A missing
// transport therefore makes noAudio true, which greys every command.
bool AnalysisCommands::isAudioLoaded() const
{
    return m_context.transport != nullptr && m_context.transport->GetPlayState() != TransportModel::PlayState::NoAudio;
}

// An empty currentDocument function yields nullptr rather than throwing.
std::shared_ptr<SongDocument> AnalysisCommands::document() const
{
    return m_context.currentDocument ? m_context.currentDocument() : nullptr;
}

// An empty workArea function yields nullptr, which greys editBarTimes and makes the bar-edit
// toggles return early.
AnalysisWorkArea* AnalysisCommands::workArea() const
{
    return m_context.workArea ? m_context.workArea() : nullptr;
}

void AnalysisCommands::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    for (const auto& text : commandTexts)
        commands.add(text.id);
}

void AnalysisCommands::getCommandInfo(juce::CommandID commandId, juce::ApplicationCommandInfo& info)
{
    describeCommand(commandId, info);
}

bool AnalysisCommands::perform(const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    return performCommand(info);
}

// Tests whether the beats model would accept moving bar 0 one first-bar beat in the given
// direction. Example: first bar 0 at 1.2 s with a 0.5 s beat tests 0.7 s for left and 1.7 s for
// right. If the first timing is not bar 0 the base time is -1, and with no timings it is 0. With
// no beats model the shift always counts as impossible.
bool AnalysisCommands::cannotShiftBeats(int direction) const
{
    const auto* beats = m_context.beats;
    if (beats == nullptr)
        return true;
    const auto& bars = beats->GetBeatTimings();
    float firstBar = 0.0f;
    if (bars != nullptr && !bars->empty())
        firstBar = bars->front().bar == 0 ? bars->front().time : -1.0f;
    return !beats->CanMoveBar(0, firstBar + static_cast<float>(direction) * beats->GetFirstBarBeatDuration());
}

bool AnalysisCommands::describeCommand(juce::CommandID commandId, juce::ApplicationCommandInfo& info) const
{
    // Read before the table lookup, because a running count-in must also grey ids this target does
    // not handle.
    const bool countIn = m_context.metronome != nullptr && m_context.metronome->IsCountInRunning();
    const auto* text = findCommand(commandId);
    if (text == nullptr)
    {
        if (countIn)
            info.setActive(false);
        return false;
    }

    // Keypresses are cleared so these commands never bring default shortcuts.
    info.setInfo(text->name, text->description, text->category, 0);
    info.defaultKeypresses.clear();

    const bool noAudio = !isAudioLoaded();
    const bool busy = Analyzers::isAnalysisRunning();
    const bool beatsRunning = Analyzers::isBeatsRunning();
    const auto* stems = m_context.stems;
    const bool mayGenerate = stems != nullptr && stems->songHasMixAudio();
    const bool generating = stems != nullptr && stems->isGeneratingStems();
    const float averageBpm = m_context.beats != nullptr ? m_context.beats->GetAverageBpm() : 0.0f;
    const auto* barState = workArea() != nullptr ? workArea()->getBarTrackEditState() : nullptr;

    bool disabled = noAudio;
    bool ticked = false;
    switch (commandId)
    {
    case reanalyzeSections:
        disabled = noAudio || busy || Analyzers::isSectionsRunning();
        break;
    case reanalyzeBeats:
        disabled = noAudio || busy || beatsRunning;
        break;
    case reanalyzeChords:
        disabled = noAudio || busy || Analyzers::isChordsRunning();
        break;
    case reanalyzeKey:
        disabled = noAudio || busy || Analyzers::isKeyRunning();
        break;
    case rerunAllAlgorithms:
        // Re-running everything waits until no single analysis is running, besides the general
        // busy flag.
        disabled = noAudio || busy || Analyzers::isSectionsRunning() || Analyzers::isChordsRunning() || beatsRunning
            || Analyzers::isKeyRunning();
        break;
    case toggleStemActivation:
        disabled = noAudio;
        break;
    case generateStems:
        // Generating needs mix audio and is refused while stems are being generated or saved.
        disabled = noAudio || !mayGenerate || generating || (stems != nullptr && stems->isSavingStems());
        break;
    case saveStems:
        // Saving is greyed once the stems are saved, and also while generation runs.
        disabled = noAudio || generating || stems == nullptr || stems->areStemsSaved();
        break;
    case openStemsFolder:
        // The stems pointer is non-null here because a false mayGenerate short-circuits first.
        disabled = noAudio || !mayGenerate || stems->getMixer() == nullptr;
        break;
    case halveBpm:
        // Halving needs an average of at least 40 BPM and exactly one time signature. For example,
        // an average of 38 greys the command.
        disabled = noAudio || busy || beatsRunning || averageBpm < halveBpmLimit || m_context.timeSignatures == nullptr
            || m_context.timeSignatures->GetTimeSignatures().size() != 1;
        break;
    case doubleBpm:
        // Doubling is allowed only below 200 BPM: an average of 199.9 passes, while 200 greys the
        // command.
        disabled = noAudio || busy || beatsRunning || averageBpm >= doubleBpmLimit;
        break;
    case shiftBeatsLeft:
    case shiftBeatsRight:
        disabled = noAudio || busy || beatsRunning || cannotShiftBeats(commandId == shiftBeatsLeft ? -1 : 1);
        break;
    case editBarTimes:
        disabled = noAudio || busy || beatsRunning || barState == nullptr;
        ticked = barState != nullptr && barState->barEditMode;
        break;
    case editAsFixedBpm:
        disabled = noAudio || busy || beatsRunning;
        ticked = barState != nullptr && barState->fixedBpmEditMode;
        break;
    case modifyBarsInLoopRegion:
        // The transport is non-null here, because a null transport makes noAudio true and
        // short-circuits before this call.
        disabled = noAudio || busy || beatsRunning || !m_context.transport->IsLooping();
        break;
    default:
        break;
    }
    // A count-in greys every handled command, whatever the case above decided.
    info.setActive(!disabled && !countIn);
    info.setTicked(ticked);
    return true;
}

// Does nothing without a beats model. Without a document the edit still runs, but it receives a
// null undo manager and no transaction is opened.
void AnalysisCommands::changeGrid(const char* transactionName, const std::function<void(juce::UndoManager*)>& edit)
{
    if (m_context.beats == nullptr)
        return;
    auto current = document();
    auto* undoManager = current != nullptr ? &current->getUndoManager() : nullptr;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction(transactionName);
    edit(undoManager);
    // Later edits must not join the grid change.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

// Switching either mode on turns the other off, and both paths clear draggedBar. The fixed-BPM
// mode switches on only when there are at least two beat timings. When there are fewer, the mode
// stays off, yet editModeEntered is still set.
void AnalysisCommands::toggleBarEditMode(bool fixedBpm)
{
    auto* area = workArea();
    auto* state = area != nullptr ? area->getBarTrackEditState() : nullptr;
    if (state == nullptr)
        return;
    if (fixedBpm)
    {
        const bool wasOn = state->fixedBpmEditMode;
        if (!wasOn)
            state->editModeEntered = true;
        state->barEditMode = false;
        state->draggedBar = -1;
        const auto& bars = m_context.beats != nullptr ? m_context.beats->GetBeatTimings() : nullptr;
        const bool enoughBars = bars != nullptr && bars->size() >= 2;
        state->fixedBpmEditMode = !wasOn && enoughBars;
    }
    else
    {
        const bool wasOn = state->barEditMode;
        state->barEditMode = !wasOn;
        state->draggedBar = -1;
        if (!wasOn)
        {
            state->fixedBpmEditMode = false;
            state->editModeEntered = true;
        }
    }
    area->repaintBarTrack();
    if (m_context.beats != nullptr)
        m_context.beats->NotifyBeatTimingsChanged();
    area->repaintBarTrack();
}

// Asks the stems model for the folder with the argument true; an empty File means there is nothing
// to show. The folder is revealed if it exists, otherwise its parent if that exists, otherwise
// nothing happens.
void AnalysisCommands::revealStemFolder()
{
    if (m_context.stems == nullptr || !m_context.reveal)
        return;
    const auto folder = m_context.stems->getStemFolder(true);
    if (folder == juce::File())
        return;
    if (folder.isDirectory())
        m_context.reveal(folder);
    else if (folder.getParentDirectory().isDirectory())
        m_context.reveal(folder.getParentDirectory());
}

bool AnalysisCommands::performCommand(const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    // The user's analysis choices are read once per invocation.
    const auto chosen = choices();
    switch (info.commandID)
    {
    case reanalyzeSections:
        // Sections start only when not already running. Beats and chords below start
        // unconditionally; describeCommand is what greys them while they run.
        if (!Analyzers::isSectionsRunning())
            Analyzers::computeSections(chosen.sectionsToNewTrack);
        return true;
    case reanalyzeBeats:
        Analyzers::computeBeats(chosen.beatAlgorithm, chosen.beatsToNewTrack);
        return true;
    case reanalyzeChords:
        Analyzers::computeChords(chosen.chordAlgorithm, chosen.chordsToNewTrack,
                                 m_context.chordModelName ? m_context.chordModelName() : std::string("Best"));
        return true;
    case reanalyzeKey:
        // Key estimation runs synchronously. The running flag and command refreshes around it grey
        // the menu during the call and restore it afterwards. It needs a valid chord tree with at
        // least two children, or the step is skipped.
        if (Analyzers::isKeyRunning())
            return true;
        Analyzers::setKeyRunning(true);
        Analyzers::refreshCommandStates();
        if (m_context.chords != nullptr)
        {
            const auto& chords = m_context.chords->GetChordsTree();
            if (chords.isValid() && chords.getNumChildren() >= 2)
                Analyzers::computeKey(chords);
        }
        Analyzers::setKeyRunning(false);
        Analyzers::refreshCommandStates();
        return true;
    case rerunAllAlgorithms:
    {
        auto current = document();
        const bool shuttingDown = m_context.isShuttingDown && m_context.isShuttingDown();
        // The re-run is skipped while sections run, during shutdown, or without a document.
        if (!Analyzers::isSectionsRunning() && !shuttingDown && current != nullptr)
            current->runAllAlgorithms(true);
        return true;
    }
    case toggleStemActivation:
        if (auto* stems = m_context.stems)
        {
            // A remote invocation sets stems on or off from its key-down state; any other
            // invocation toggles the current state.
            const bool remote = static_cast<int>(info.invocationMethod) == remoteInvocation;
            stems->enableStems(remote ? info.isKeyDown : !stems->stemsEnabled().get(), false, true);
        }
        return true;
    case generateStems:
        if (m_context.showGenerateStemsDialog)
            m_context.showGenerateStemsDialog();
        return true;
    case saveStems:
        if (m_context.stems != nullptr)
            m_context.stems->SaveStems();
        return true;
    case openStemsFolder:
        revealStemFolder();
        return true;
    case halveBpm:
        changeGrid("Halve BPM", [this](juce::UndoManager* undo) { m_context.beats->HalveBpm(undo); });
        return true;
    case doubleBpm:
        changeGrid("Double BPM", [this](juce::UndoManager* undo) { m_context.beats->DoubleBpm(undo); });
        return true;
    case shiftBeatsLeft:
        changeGrid("Shift Beats Left", [this](juce::UndoManager* undo) { m_context.beats->ShiftBeats(-1, undo); });
        return true;
    case shiftBeatsRight:
        changeGrid("Shift Beats Right", [this](juce::UndoManager* undo) { m_context.beats->ShiftBeats(1, undo); });
        return true;
    case editBarTimes:
        toggleBarEditMode(false);
        return true;
    case editAsFixedBpm:
        toggleBarEditMode(true);
        return true;
    case modifyBarsInLoopRegion:
        if (auto* area = workArea())
            area->showBarEditorForLoopedRegions();
        return true;
    default:
        return false;
    }
}

// The lambdas capture settings and models by reference, so both must outlive the returned context.
// dialogParent is copied and evaluated each time the dialog is shown.
AnalysisCommandContext makeAppAnalysisCommandContext(AppModels& models, AppSettings& settings,
                                                     std::function<juce::Component*()> dialogParent)
{
    AnalysisCommandContext context;
    context.transport = &models.m_transportModel;
    context.metronome = &models.m_metronomeDataModel;
    context.stems = &models.m_stemsDataModel;
    context.beats = &models.m_beatsDataModel;
    context.timeSignatures = &models.m_timeSignatureDataModel;
    context.chords = &models.m_chordsDataModel;
    context.chordModelName = [&settings] { return chordModelSetting(settings); };
    context.reveal = [](const juce::File& folder) { openWithSystem(folder.getFullPathName()); };
    context.showGenerateStemsDialog = [&models, &settings, dialogParent]
    { showGenerateStemsDialog(settings, models.m_stemsDataModel, dialogParent ? dialogParent() : nullptr); };
    return context;
}
