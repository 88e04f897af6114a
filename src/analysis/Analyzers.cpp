#include "analysis/Analyzers.h"

#include <atomic>

namespace
{
std::atomic<bool> analysisRunning { false };
}

void Analyzers::setAnalysisRunning(bool running)
{
    analysisRunning.store(running);
}

bool Analyzers::isAnalysisRunning()
{
    return analysisRunning.load();
}
