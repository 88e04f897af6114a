#pragma once

#include "analysis/AnalysisSteps.h"
#include "core/LambdaTimer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioDataModel;
class BeatsDataModel;
class ChordsDataModel;
class DspDataModel;
class SectionsDataModel;
class TimeSignatureDataModel;

// What a song's analysis chain works with: the application's models, the
// registered analysis starters and the two settings it reads.
struct AlgoServices
{
    AudioDataModel* audio = nullptr;
    BeatsDataModel* beats = nullptr;
    ChordsDataModel* chords = nullptr;
    SectionsDataModel* sections = nullptr;
    TimeSignatureDataModel* timeSignatures = nullptr;
    DspDataModel* dsp = nullptr;
    AnalysisStarters starters;
    std::function<bool()> autoPitchNewSongs; // none: on
};

// What the chain asks of the song document that owns it.
struct AlgoDocumentHooks
{
    // The document shows whether its analyses run.
    std::function<void()> refreshAnalyzerStatus;
    // Clears the document's undo history and marks it unchanged.
    std::function<void()> markUnchanged;
};

// The analysis chain of one song: tuning, then beats and bars, then chords and
// sections side by side, the key as soon as the chords are in, and last the
// time signatures. Each long step is a job; its result arrives on the message
// thread, goes into the models and starts the next step.
//
// A run for a newly opened song writes without undo and, 300 ms after its last
// step, empties the document's undo history and marks it unchanged; a run the
// user asked for records its results in the undo manager it was given.
//
// Results reach the chain through a handle that dies with it and carry the id
// of the run that started them, so a result that arrives after the chain was
// replaced, destroyed or aborted is dropped. Message thread only.
class AlgoController
{
public:
    // Request bits, one per analysis step.
    static constexpr int tuningStep = 1;
    static constexpr int beatsStep = 2;
    static constexpr int chordsStep = 4;
    static constexpr int timeSignaturesStep = 8;
    static constexpr int sectionsStep = 16;
    static constexpr int keyStep = 32;
    static constexpr int allSteps = 63;

    static constexpr int notDirtyDelayMs = 300;

    // undoManager: where the results are recorded, none for a run that is no
    // edit of the user's (the one after a song has loaded).
    AlgoController(juce::UndoManager* undoManager, int requested = allSteps, AlgoServices services = {},
                   AlgoDocumentHooks hooks = {});
    ~AlgoController();

    juce::UndoManager* getUndoManager() const { return m_undoManager; }
    int getRequested() const { return m_requested; }
    int getStarted() const { return m_started; }

    bool isRunning() const { return m_running; }
    void setRunning(bool running) { m_running = running; }
    bool isAborted() const { return m_aborted; }

    double getTuningHz() const { return m_tuningHz; }
    const juce::String& getKey() const { return m_key; }

    // Starts the next requested steps.
    void computeNext();

    // Stops the chain before another song becomes current: nothing more is
    // started and the results of running jobs are dropped.
    void AbortProcessing();

private:
    struct Handle
    {
        AlgoController* controller = nullptr;
    };

    // The live chain for a result of this run, or null when it is to be dropped.
    static AlgoController* liveFor(const std::weak_ptr<Handle>& handle, uint64_t runId);
    bool acceptsResults() const { return m_running && !m_aborted && m_requested != 0; }

    std::shared_ptr<const std::vector<double>> analysisSignal();
    void computeTuning();
    void computeBeats();
    void computeChords();
    void computeSections();
    void computeKey(const juce::ValueTree& chords);
    void computeTimeSignatures();

    void onTuning(double tuningHz, double deviation, AnalysisStepStatus status);
    void onBeats(std::shared_ptr<const std::vector<double>> beats, AnalysisStepStatus status);
    void onChords(juce::ValueTree chords, AnalysisStepStatus status, juce::UndoManager* undoManager);
    void onSections(juce::ValueTree hierarchy, AnalysisStepStatus status, juce::UndoManager* undoManager);

    void finishRun();
    void stepFailed();
    void setDocNotDirty();

    juce::UndoManager* m_undoManager = nullptr;
    bool m_running = false;
    bool m_aborted = false;
    int m_requested = allSteps;
    int m_started = 0;
    double m_tuningHz = 0.0;
    float m_tuningDeviation = 0.0f;
    juce::ValueTree m_beatTimingsTree;
    std::shared_ptr<const std::vector<double>> m_beatTimes;
    float m_averageBpm = 0.0f;
    juce::String m_key;
    juce::ValueTree m_chordsTree;
    juce::ValueTree m_sectionsTree;

    AlgoServices m_services;
    AlgoDocumentHooks m_hooks;
    uint64_t m_runId;
    std::shared_ptr<Handle> m_handle;
    LambdaTimer m_setDocNotDirtyTimer;

    JUCE_DECLARE_NON_COPYABLE(AlgoController)
};
