#pragma once

#include "core/JobWithTaskMonitoring.h"
#include "core/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

// The one pool of worker threads all long work runs on. It keeps the progress
// record of every queued job until the job reports it is done, tells listeners
// when a task starts and when it is purged, and stops jobs in bulk.
// Used from the message thread only.
class ProgressMonitoredThreadPool : public juce::ChangeBroadcaster, public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void taskAdded(std::shared_ptr<ProgressMonitorTask> task) = 0;
        virtual void taskFinished(std::shared_ptr<ProgressMonitorTask> task) = 0;
    };

    static constexpr int numThreads = 3;
    static constexpr int purgeIntervalMs = 100;
    static constexpr int stopTimeoutMs = 40000;

    ProgressMonitoredThreadPool();
    ~ProgressMonitoredThreadPool() override;

    // Takes ownership of the job (deleted when it has finished) and returns its
    // task. Listeners see the task before the job can start running.
    std::shared_ptr<ProgressMonitorTask> addJob(JobWithTaskMonitoring* job);

    // Cancels every unfinished task and removes every job, except those named
    // titleToKeep (an empty title keeps nothing). Returns once the removed jobs
    // have stopped or after stopTimeoutMs.
    void StopAllJobs(const std::string& titleToKeep);

    // Queued and running jobs.
    int getNumJobs() const;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    const std::vector<std::shared_ptr<ProgressMonitorTask>>& getTasks() const { return m_tasks; }

    // Purges the tasks whose jobs reported completion.
    void timerCallback() override;

private:
    // Declared in this order so the listeners go first and the worker threads
    // are stopped before the task list.
    std::vector<std::shared_ptr<ProgressMonitorTask>> m_tasks;
    juce::ThreadPool m_threadPool;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(ProgressMonitoredThreadPool)
};
