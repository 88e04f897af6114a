#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The analysis chain of one song: which analyses are still requested, which
// have been started, and whether the chain runs. The song document owns one
// and reads the running flag to tell analysis results from the user's edits.
//
// No analysis job is part of this build yet, so computeNext starts nothing:
// a chain that was started stays running with its requests pending.
// Message thread only.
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

    // undoManager: where the results are recorded, none for a run that is no
    // edit of the user's (the one after a song has loaded).
    explicit AlgoController(juce::UndoManager* undoManager, int requested = allSteps);

    juce::UndoManager* getUndoManager() const { return m_undoManager; }
    int getRequested() const { return m_requested; }

    // Set when the chain starts; a chain with nothing left to start ends.
    bool isRunning() const { return m_running; }
    void setRunning(bool running) { m_running = running; }

    // Starts the next requested analysis.
    void computeNext();

private:
    juce::UndoManager* m_undoManager = nullptr;
    bool m_running = false;
    int m_requested = allSteps;
    int m_started = 0;

    JUCE_DECLARE_NON_COPYABLE(AlgoController)
};
