#include "core/JobWithTaskMonitoring.h"

#include <utility>

JobWithTaskMonitoring::JobWithTaskMonitoring(const juce::String& name)
    : juce::ThreadPoolJob(name)
{
}

JobWithTaskMonitoring::~JobWithTaskMonitoring()
{
    // A cancelled job can be deleted without ever running (the pool drops
    // queued jobs when they are stopped), so it never gets to report that it
    // is done. Do it here, or its task and gauges would stay forever.
    if (m_taskProgressMonitor != nullptr && m_taskProgressMonitor->isCancelled()
        && !(m_taskProgressMonitor->getProgress() >= 1.0))
        m_taskProgressMonitor->setProgress(1.0);
    m_taskProgressMonitor.reset();
}

void JobWithTaskMonitoring::setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task)
{
    m_taskProgressMonitor = std::move(task);
}

bool JobWithTaskMonitoring::shouldStop() const
{
    return shouldExit() || (m_taskProgressMonitor != nullptr && m_taskProgressMonitor->isCancelled());
}

void JobWithTaskMonitoring::setProgress(double fraction)
{
    if (m_taskProgressMonitor != nullptr)
        m_taskProgressMonitor->setProgress(fraction);
}
