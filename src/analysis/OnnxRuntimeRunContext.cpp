/*
 * Lets one thread stop another thread's model run through shared run options. The mutex keeps
 * cancel() and prepareRun() from setting and clearing the terminate flag at the same time.
 */
#include "analysis/OnnxRuntimeRunContext.h"

#include "transcription/SharedOrtEnv.h"

namespace
{
Ort::RunOptions makeRunOptions()
{
    checkedOrtApi();
    return Ort::RunOptions {};
}
} // namespace

OnnxRuntimeRunContext::OnnxRuntimeRunContext()
    : runOptions(makeRunOptions())
{
}

void OnnxRuntimeRunContext::cancel()
{
    cancelled.store(true);
    std::lock_guard<std::mutex> lock(mutex);
    runOptions.SetTerminate();
}

void OnnxRuntimeRunContext::prepareRun()
{
    std::lock_guard<std::mutex> lock(mutex);
    cancelled.store(false);
    runOptions.UnsetTerminate();
}
