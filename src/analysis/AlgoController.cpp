#include "analysis/AlgoController.h"

#include "analysis/Analyzers.h"

AlgoController::AlgoController(juce::UndoManager* undoManager, int requested)
    : m_undoManager(undoManager)
    , m_requested(requested)
{
}

void AlgoController::computeNext()
{
    // With nothing requested or under way the chain is over.
    if (m_requested == 0 && m_started == 0 && m_running)
    {
        m_running = false;
        Analyzers::setAnalysisRunning(false);
    }
}
