#pragma once

#include "ui/controls/GuiAttachment.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Mixed into a view that shows the progress of the jobs whose title contains
// a given text: while such a job runs, a gauge sits over the view's top-left
// corner. A site shows at most one gauge at a time.
class ProgressMonitorSite : public ProgressMonitoredThreadPool::Listener
{
public:
    // An empty filter matches every job. The pool may be null (no gauges then).
    ProgressMonitorSite(std::string jobTitleFilter, std::string gaugeTitle, juce::Component* host,
                        ProgressMonitoredThreadPool* pool);
    ~ProgressMonitorSite() override;

    void taskAdded(std::shared_ptr<ProgressMonitorTask> task) override;
    void taskFinished(std::shared_ptr<ProgressMonitorTask> task) override;

    // Hosts override these to adjust themselves around the gauge.
    virtual void attachGauge(std::shared_ptr<GuiAttachment> gauge);
    virtual void detachGauge(std::shared_ptr<GuiAttachment> gauge);

    // While disabled, starting jobs bring up no gauge.
    void setGaugeEnabled(bool enabled) { m_enabled = enabled; }
    bool isGaugeEnabled() const { return m_enabled; }

    bool matchesJobTitle(const std::string& title) const;
    std::shared_ptr<GuiAttachment> getGauge() const { return m_gauge; }

protected:
    std::string m_jobTitleFilter;
    std::string m_gaugeTitle;
    juce::Component* m_host = nullptr;
    std::shared_ptr<GuiAttachment> m_gauge;
    bool m_enabled = true;
    ProgressMonitoredThreadPool* m_pool = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE(ProgressMonitorSite)
};
