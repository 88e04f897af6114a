/*
 * Drives one song's analysis chain as a bit-mask state machine. m_requested holds the steps still
 * wanted and m_started holds those whose job is in flight. computeNext starts whatever the cleared
 * bits now allow. Each compute method hands the signal to a registered starter. The starter's
 * callback reaches the matching on-method through liveFor, and that method writes the models,
 * clears both bits of its step and calls computeNext again. The key and time-signature steps run
 * synchronously inside computeNext. A failed or cancelled step ends the run at once.
 */
#include "analysis/AlgoController.h"

#include "analysis/Analyzers.h"
#include "document/AudioDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "models/theory/TuningCorrection.h"

#include <atomic>
#include <iostream>

namespace
{
uint64_t nextRunId()
{
    // Shared by every controller. The pre-increment makes the first id 1, so each controller built
    // gets its own id.
    static std::atomic<uint64_t> counter { 0 };
    return ++counter;
}

void logSkipped(const char* step)
{
    std::cout << "AlgoController: no " << step << " analysis available, step skipped" << std::endl;
}
} // namespace

// m_handle lets pending callbacks find this controller. The compute methods give callbacks only
// weak copies of it.
AlgoController::AlgoController(juce::UndoManager* undoManager, int requested, AlgoServices services,
                               AlgoDocumentHooks hooks)
    : m_undoManager(undoManager)
    , m_requested(requested)
    , m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_runId(nextRunId())
    , m_handle(std::make_shared<Handle>(Handle { this }))
    , m_setDocNotDirtyTimer([this] { setDocNotDirty(); })
{
}

AlgoController::~AlgoController()
{
    // Stops a pending not-dirty callback first. Clearing the handle's pointer then makes liveFor
    // return null for any result that arrives later.
    m_setDocNotDirtyTimer.stopTimer();
    m_handle->controller = nullptr;
}

AlgoController* AlgoController::liveFor(const std::weak_ptr<Handle>& handle, uint64_t runId)
{
    const auto locked = handle.lock();
    // A result is dropped in three cases: the handle has expired, the destructor cleared its
    // pointer, or the controller found carries another run id.
    if (locked == nullptr || locked->controller == nullptr || locked->controller->m_runId != runId)
        return nullptr;
    return locked->controller;
}

void AlgoController::AbortProcessing()
{
    std::cout << "AlgoController::AbortProcessing ()" << std::endl;
    // With no requests left, acceptsResults turns false, so results of jobs still running are
    // dropped. From then on computeNext does no more than end the run.
    m_requested = 0;
    m_aborted = true;
}

std::shared_ptr<const std::vector<double>> AlgoController::analysisSignal()
{
    // Without an audio model every step gets an empty signal rather than null.
    if (m_services.audio == nullptr)
        return std::make_shared<const std::vector<double>>();
    return m_services.audio->monoAnalysisBuffer11k();
}

void AlgoController::computeNext()
{
    const int requested = m_requested;
    // Nothing left requested: the run ends here, but only while it is marked running and the
    // shared analysis flag is still set.
    if (requested == 0)
    {
        if (m_running && Analyzers::isAnalysisRunning())
            finishRun();
        return;
    }
    if (m_aborted)
        return;

    if ((m_requested & (tuningStep | beatsStep | chordsStep | sectionsStep)) != 0)
        analysisSignal();

    // Tuning and beats each return after starting, because later steps need their results. The
    // chain resumes when their callback calls computeNext.
    if ((m_requested & tuningStep) != 0 && (m_started & tuningStep) == 0)
    {
        m_started |= tuningStep;
        computeTuning();
        return;
    }
    if ((m_requested & beatsStep) != 0 && (m_started & beatsStep) == 0)
    {
        m_started |= beatsStep;
        computeBeats();
        return;
    }
    // Chords and sections both wait for the beats bit to clear and do not return, so both jobs
    // start in the same call. With all 63 bits set: tuning starts alone, then beats. At 60 (4 + 8
    // + 16 + 32) chords and sections start together. Once onChords leaves 56 the key runs and
    // leaves 24. onSections then leaves 8, and the time signatures bring it to 0.
    if ((m_requested & chordsStep) != 0 && (m_requested & beatsStep) == 0 && (m_started & chordsStep) == 0)
    {
        m_started |= chordsStep;
        computeChords();
    }
    // The key is computed synchronously once the chords are done or were never requested. It reads
    // the chord model's tree when there is one, else the tree this run kept.
    if ((m_requested & keyStep) != 0 && (m_started & keyStep) == 0 && (m_requested & chordsStep) == 0)
        computeKey(m_services.chords != nullptr ? m_services.chords->GetChordsTree() : m_chordsTree);
    if ((m_requested & sectionsStep) != 0 && (m_started & sectionsStep) == 0 && (m_requested & beatsStep) == 0)
    {
        m_started |= sectionsStep;
        computeSections();
    }
    // Time signatures come last, once beats, chords and sections are all done, because the meter
    // pass reads all three.
    if ((m_requested & timeSignaturesStep) != 0 && (m_started & timeSignaturesStep) == 0
        && (m_requested & (beatsStep | chordsStep | sectionsStep)) == 0)
    {
        m_started |= timeSignaturesStep;
        computeTimeSignatures();
    }
    // Reached when a synchronous step cleared the last bit. m_started must be 0 too, so a job
    // still in flight keeps the run open.
    if (m_requested == 0 && m_started == 0 && m_running)
        finishRun();
}

void AlgoController::finishRun()
{
    // Clearing m_running makes acceptsResults false, so late callbacks are ignored even when a
    // failed step left its bits set.
    m_running = false;
    Analyzers::setAnalysisRunning(false);
    if (m_hooks.refreshAnalyzerStatus)
        m_hooks.refreshAnalyzerStatus();
    // Only a run without an undo manager schedules setDocNotDirty, notDirtyDelayMs (300 ms) later.
    if (m_undoManager == nullptr)
        m_setDocNotDirtyTimer.startTimer(notDirtyDelayMs);
}

void AlgoController::stepFailed()
{
    // A failed or cancelled step ends the whole run. Its bits and those of later steps stay set,
    // and the callbacks of parallel jobs are then dropped, so nothing further starts.
    finishRun();
}

void AlgoController::setDocNotDirty()
{
    if (m_undoManager != nullptr)
        return;
    // Stopping the timer here makes it fire once per finished run.
    m_setDocNotDirtyTimer.stopTimer();
    if (m_hooks.markUnchanged)
        m_hooks.markUnchanged();
}

// ---- Tuning

void AlgoController::computeTuning()
{
    if (!m_services.starters.tuning)
    {
        // A missing starter counts as done. computeNext is called again because the computeNext
        // that started this step has already returned.
        logSkipped("tuning");
        m_requested &= ~tuningStep;
        m_started &= ~tuningStep;
        computeNext();
        return;
    }
    // The callback captures a weak handle and the run id, never this, so liveFor drops a result
    // that arrives after destruction.
    std::weak_ptr<Handle> handle = m_handle;
    const auto runId = m_runId;
    m_services.starters.tuning(analysisSignal(),
                               [handle, runId](double tuningHz, double deviation, AnalysisStepStatus status)
                               {
                                   if (auto* self = liveFor(handle, runId))
                                       self->onTuning(tuningHz, deviation, status);
                               });
}

void AlgoController::onTuning(double tuningHz, double deviation, AnalysisStepStatus status)
{
    // Checked before the status, so an aborted or already ended run ignores even a failure report.
    if (!acceptsResults())
    {
        std::cout << "AlgoController: TuningEsitmator callback detected an abort..." << std::endl;
        return;
    }
    // A tuning that is not a positive number is the estimator's answer to a
    // signal it could not use: it never becomes the song's tuning.
    if (status != AnalysisStepStatus::completed || !(tuningHz > 0.0))
    {
        // Also reached for NaN: !(tuningHz > 0.0) rejects it, where tuningHz <= 0.0 would let it
        // through.
        stepFailed();
        return;
    }

    m_tuningHz = tuningHz;
    m_tuningDeviation = static_cast<float>(deviation);
    m_requested &= ~tuningStep;
    m_started &= ~tuningStep;

    if (auto* chords = m_services.chords)
    {
        chords->SetEstimatedTuning(static_cast<float>(tuningHz), m_tuningDeviation, m_undoManager);
        // Auto-pitch needs a DSP model as well. Its cents come from the tuning read back from the
        // chord model after SetEstimatedTuning, not from tuningHz directly.
        const bool autoPitch = !m_services.autoPitchNewSongs || m_services.autoPitchNewSongs();
        if (autoPitch && m_services.dsp != nullptr)
            m_services.dsp->setTuning(0, 0, computeAutoPitchCents(chords->estimatedTuning().get()));
    }
    computeNext();
}

// ---- Beats and bars

void AlgoController::computeBeats()
{
    if (!m_services.starters.beats)
    {
        logSkipped("beat");
        m_requested &= ~beatsStep;
        m_started &= ~beatsStep;
        computeNext();
        return;
    }
    std::weak_ptr<Handle> handle = m_handle;
    const auto runId = m_runId;
    m_services.starters.beats(
        analysisSignal(),
        [handle, runId](std::shared_ptr<const std::vector<double>> beats, AnalysisStepStatus status)
        {
            if (auto* self = liveFor(handle, runId))
                self->onBeats(std::move(beats), status);
        });
}

void AlgoController::onBeats(std::shared_ptr<const std::vector<double>> beats, AnalysisStepStatus status)
{
    if (!acceptsResults())
        return;
    // A completed status with a null list is treated as a failure.
    if (status != AnalysisStepStatus::completed || beats == nullptr)
    {
        stepFailed();
        return;
    }

    if (auto* beatsModel = m_services.beats)
    {
        // This meter pass offers only 4 beats per bar and gets invalid chord and section trees,
        // since those steps come after the beats.
        if (m_services.starters.meter && m_services.timeSignatures != nullptr)
            m_services.starters.meter(*beats, { 4 }, {}, {}, *beatsModel, *m_services.timeSignatures, m_undoManager);
        else if (m_services.timeSignatures != nullptr)
            layBarsEveryFourBeats(*beats, *beatsModel, *m_services.timeSignatures, m_undoManager);
        // With a beats model, the list kept for chords and sections is read back from the model
        // after the bar pass, not taken from the raw result. Without one, the raw list is kept.
        m_beatTimes = beatsModel->GetBeatTimesVector();
        beatsModel->WriteBeatTimingsToTree();
        m_beatTimingsTree = beatsModel->GetBeatTimingsTree();
        m_averageBpm = beatsModel->GetAverageBpm();
    }
    else
    {
        m_beatTimes = std::move(beats);
    }
    m_requested &= ~beatsStep;
    m_started &= ~beatsStep;
    computeNext();
}

// ---- Chords and key

void AlgoController::computeChords()
{
    if (!m_services.starters.chords)
    {
        logSkipped("chord");
        m_requested &= ~chordsStep;
        m_started &= ~chordsStep;
        // No computeNext here: this runs inside computeNext, which goes on to the key and sections
        // after it returns.
        return;
    }
    std::weak_ptr<Handle> handle = m_handle;
    const auto runId = m_runId;
    auto* undoManager = m_undoManager;
    m_services.starters.chords(analysisSignal(), m_beatTimes, static_cast<float>(m_tuningHz), m_tuningDeviation,
                               [handle, runId, undoManager](juce::ValueTree chords, AnalysisStepStatus status)
                               {
                                   if (auto* self = liveFor(handle, runId))
                                       self->onChords(std::move(chords), status, undoManager);
                               });
}

void AlgoController::onChords(juce::ValueTree chords, AnalysisStepStatus status, juce::UndoManager* undoManager)
{
    if (!acceptsResults())
        return;
    if (status != AnalysisStepStatus::completed)
    {
        stepFailed();
        return;
    }
    // The run keeps the result tree itself while the model gets a deep copy. Later edits in the
    // model therefore do not change what computeTimeSignatures reads.
    m_chordsTree = chords;
    if (m_services.chords != nullptr)
        m_services.chords->SetChords(chords.createCopy(), undoManager);
    if ((m_requested & keyStep) == 0)
        computeKey(chords);
    m_requested &= ~chordsStep;
    m_started &= ~chordsStep;
    computeNext();
}

void AlgoController::computeKey(const juce::ValueTree& chords)
{
    // The key starter returns its result directly. The key is stored in m_key even without a chord
    // model.
    if (m_services.starters.key)
    {
        m_key = m_services.starters.key(chords);
        if (m_services.chords != nullptr)
        {
            auto key = m_key;
            m_services.chords->SetKey(key, false, false, m_undoManager);
        }
    }
    else
    {
        logSkipped("key");
    }
    // The bits are cleared whether or not a starter exists, so a missing key analysis never keeps
    // the run from ending.
    m_requested &= ~keyStep;
    m_started &= ~keyStep;
}

// ---- Sections

void AlgoController::computeSections()
{
    if (!m_services.starters.sections)
    {
        logSkipped("section");
        m_requested &= ~sectionsStep;
        m_started &= ~sectionsStep;
        // Returns into computeNext, which continues with the time-signature check.
        return;
    }
    std::weak_ptr<Handle> handle = m_handle;
    const auto runId = m_runId;
    auto* undoManager = m_undoManager;
    m_services.starters.sections(analysisSignal(), m_beatTimes, m_averageBpm, m_tuningHz, m_tuningDeviation,
                                 [handle, runId, undoManager](juce::ValueTree hierarchy, AnalysisStepStatus status)
                                 {
                                     if (auto* self = liveFor(handle, runId))
                                         self->onSections(std::move(hierarchy), status, undoManager);
                                 });
}

void AlgoController::onSections(juce::ValueTree hierarchy, AnalysisStepStatus status, juce::UndoManager* undoManager)
{
    if (!acceptsResults())
        return;
    if (status != AnalysisStepStatus::completed)
    {
        stepFailed();
        return;
    }
    if (auto* sections = m_services.sections)
    {
        // Applies the hierarchy, then selects the model's default main and sub levels.
        // m_sectionsTree takes the model's resulting timings, not the raw hierarchy.
        sections->ApplyHierarchy(hierarchy, undoManager);
        sections->SetMainIndex(sections->GetDefaultMainLevel(), undoManager);
        sections->SetSubIndex(sections->GetDefaultSubLevel(), undoManager);
        m_sectionsTree = sections->GetSectionTimings();
    }
    else
    {
        m_sectionsTree = hierarchy;
    }
    m_requested &= ~sectionsStep;
    m_started &= ~sectionsStep;
    computeNext();
}

// ---- Time signatures

void AlgoController::computeTimeSignatures()
{
    // The meter pass, offered 3 and 4, runs only when the model already holds a signature, chords
    // exist and there are at least two beats. Otherwise the step just completes.
    const bool haveSignatures
        = m_services.timeSignatures != nullptr && !m_services.timeSignatures->GetTimeSignatures().empty();
    const bool haveChords = m_chordsTree.isValid() && m_chordsTree.getNumChildren() > 0;
    const bool haveBeats = m_beatTimes != nullptr && m_beatTimes->size() >= 2;
    if (haveSignatures && haveChords && haveBeats && m_services.beats != nullptr)
    {
        if (m_services.starters.meter)
            m_services.starters.meter(*m_beatTimes, { 3, 4 }, m_chordsTree, m_sectionsTree, *m_services.beats,
                                      *m_services.timeSignatures, m_undoManager);
        else
            logSkipped("meter");
    }
    m_requested &= ~timeSignaturesStep;
    m_started &= ~timeSignaturesStep;
}
