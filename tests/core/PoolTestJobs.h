#pragma once

#include "core/JobWithTaskMonitoring.h"
#include "core/MessageLoopTestUtils.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// What a test job did; outlives the job, which the pool deletes.
struct JobProbe
{
    std::atomic<bool> started { false };
    std::atomic<bool> stoppedEarly { false };
    std::atomic<bool> sawTaskWhenStarted { false };
    std::atomic<bool> onCancelCalled { false };
    std::atomic<bool> deleted { false };
    juce::String threadName; // written before `started` is set
    juce::Thread::ThreadID threadId = nullptr;
    juce::WaitableEvent startedEvent { true };
    juce::WaitableEvent release { true };
    juce::WaitableEvent deletedEvent { true };
};

// A job that blocks until the test releases it or it is told to stop, then
// reports completion the way every job of the program must (progress 1).
class ControlledTestJob : public JobWithTaskMonitoring
{
public:
    struct Options
    {
        // Stop on the task's cancel flag, not only on the pool's exit signal.
        bool honourCancelFlag = true;
        // Install an m_onCancel hook, as jobs with an interruptible inner step do.
        bool installCancelHook = false;
    };

    ControlledTestJob(const juce::String& name, std::shared_ptr<JobProbe> probe, Options options)
        : JobWithTaskMonitoring(name)
        , m_probe(std::move(probe))
        , m_options(options)
    {
    }

    ControlledTestJob(const juce::String& name, std::shared_ptr<JobProbe> probe)
        : ControlledTestJob(name, std::move(probe), Options {})
    {
    }

    ~ControlledTestJob() override
    {
        m_probe->deleted = true;
        m_probe->deletedEvent.signal();
    }

    void setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task) override
    {
        if (task != nullptr && m_options.installCancelHook)
            task->m_onCancel = [probe = m_probe] { probe->onCancelCalled = true; };
        JobWithTaskMonitoring::setTaskProgressMonitor(std::move(task));
    }

    JobStatus runJob() override
    {
        m_probe->threadName = juce::Thread::getCurrentThread()->getThreadName();
        m_probe->threadId = juce::Thread::getCurrentThreadId();
        m_probe->sawTaskWhenStarted = m_taskProgressMonitor != nullptr;
        m_probe->started = true;
        m_probe->startedEvent.signal();

        while (!m_probe->release.wait(2))
        {
            if (m_options.honourCancelFlag ? shouldStop() : shouldExit())
            {
                m_probe->stoppedEarly = true;
                break;
            }
        }

        setProgress(1.0);
        return jobHasFinished;
    }

private:
    std::shared_ptr<JobProbe> m_probe;
    Options m_options;
};
