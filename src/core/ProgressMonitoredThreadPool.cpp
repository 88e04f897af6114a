/*
 * Runs monitored jobs on a fixed juce::ThreadPool and keeps one shared progress task per queued
 * job. addJob creates the task, gives it to the job and the listeners, then queues the job. A
 * timer runs while any task is kept; it purges tasks whose progress reached 1 and reports each one
 * to listeners. StopAllJobs cancels and removes jobs in bulk.
 */
#include "core/ProgressMonitoredThreadPool.h"

#include "core/AllButJobSelector.h"

#include <cstddef>

// JUCE names every worker thread of a ThreadPool "Pool".
ProgressMonitoredThreadPool::ProgressMonitoredThreadPool()
    : m_threadPool(numThreads, 0, juce::Thread::Priority::normal)
{
}

ProgressMonitoredThreadPool::~ProgressMonitoredThreadPool()
{
    stopTimer();
}

std::shared_ptr<ProgressMonitorTask> ProgressMonitoredThreadPool::addJob(JobWithTaskMonitoring* job)
{
    if (job == nullptr)
    {
        jassertfalse;
        return {};
    }

    auto task = std::make_shared<ProgressMonitorTask>(job->getJobName().toStdString());
    m_tasks.push_back(task);
    startTimer(purgeIntervalMs);
    sendChangeMessage();

    // The task is given to the job before queueing, so a running job always has its task.
    job->setTaskProgressMonitor(task);
    m_listeners.call([&task](Listener& l) { l.taskAdded(task); });

    // Passing true makes the pool delete the job once it has finished.
    m_threadPool.addJob(job, true);
    return task;
}

void ProgressMonitoredThreadPool::StopAllJobs(const std::string& titleToKeep)
{
    // A task at progress 1 is finished and is left alone. cancel() may run the job's m_onCancel to
    // interrupt a blocking step.
    for (auto& task : m_tasks)
        if (task->getProgress() != 1.0 && !AllButJobSelector::keeps(titleToKeep, task->m_title))
            task->cancel();

    const int numBefore = getNumJobs();
    juce::Logger::writeToLog("v--ProgressMonitoredThreadPool.StopAllJobs: num=" + juce::String(numBefore));

    if (numBefore > 0)
        for (const auto& name : m_threadPool.getNamesOfAllJobs(true))
            juce::Logger::writeToLog("Job: " + name);

    AllButJobSelector selector(titleToKeep);
    // Waits up to stopTimeoutMs for the removed jobs to stop. Queued jobs are dropped without
    // running.
    m_threadPool.removeAllJobs(true, stopTimeoutMs, &selector);

    juce::Logger::writeToLog("^--ProgressMonitoredThreadPool.StopAllJobs: num=" + juce::String(getNumJobs()));
}

int ProgressMonitoredThreadPool::getNumJobs() const
{
    return m_threadPool.getNumJobs();
}

void ProgressMonitoredThreadPool::addListener(Listener* listener)
{
    m_listeners.add(listener);
}

void ProgressMonitoredThreadPool::removeListener(Listener* listener)
{
    m_listeners.remove(listener);
}

void ProgressMonitoredThreadPool::timerCallback()
{
    bool removedAny = false;

    // Indexed, because a listener may queue a follow-up job (and so grow the
    // list) from inside taskFinished.
    for (size_t i = 0; i < m_tasks.size();)
    {
        if (m_tasks[i]->getProgress() >= 1.0)
        {
            auto task = m_tasks[i];
            // i is not advanced, so the element that moved into slot i is checked next.
            m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(i));
            removedAny = true;
            // The local copy keeps the task alive for the listeners now that the list no longer
            // holds it.
            m_listeners.call([&task](Listener& l) { l.taskFinished(task); });
        }
        else
        {
            ++i;
        }
    }

    if (removedAny)
        sendChangeMessage();

    if (m_tasks.empty())
        stopTimer();
}
