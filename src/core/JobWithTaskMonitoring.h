#pragma once

#include "core/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>

#include <memory>

// Base of every background job. The pool hands the job its progress record
// before queueing it; the job reports into it and polls it for cancellation.
class JobWithTaskMonitoring : public juce::ThreadPoolJob
{
public:
    explicit JobWithTaskMonitoring(const juce::String& name);
    ~JobWithTaskMonitoring() override;

    JobStatus runJob() override = 0;

    // Jobs that can interrupt a blocking inner step override this to install
    // the task's m_onCancel before storing it.
    virtual void setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task);

    std::shared_ptr<ProgressMonitorTask> getTaskProgressMonitor() const { return m_taskProgressMonitor; }

protected:
    // True once the pool asks the job to exit or the user cancelled its task.
    bool shouldStop() const;

    // Reports progress when the job has a task; a no-op otherwise.
    void setProgress(double fraction);

    std::shared_ptr<ProgressMonitorTask> m_taskProgressMonitor;

private:
    JUCE_DECLARE_NON_COPYABLE(JobWithTaskMonitoring)
};
