#include "ui/controls/ProgressMonitorSite.h"

#include "ui/controls/ProgressGaugeGuiAttachment.h"

#include <utility>

ProgressMonitorSite::ProgressMonitorSite(std::string jobTitleFilter, std::string gaugeTitle, juce::Component* host,
                                         ProgressMonitoredThreadPool* pool)
    : m_jobTitleFilter(std::move(jobTitleFilter))
    , m_gaugeTitle(std::move(gaugeTitle))
    , m_host(host)
    , m_pool(pool)
{
    if (m_pool != nullptr)
        m_pool->addListener(this);
}

ProgressMonitorSite::~ProgressMonitorSite()
{
    if (m_pool != nullptr)
        m_pool->removeListener(this);
    m_gauge.reset();
}

bool ProgressMonitorSite::matchesJobTitle(const std::string& title) const
{
    return m_jobTitleFilter.empty() || title.find(m_jobTitleFilter) != std::string::npos;
}

void ProgressMonitorSite::taskAdded(std::shared_ptr<ProgressMonitorTask> task)
{
    if (!m_enabled || task == nullptr || !matchesJobTitle(task->m_title))
        return;

    std::shared_ptr<GuiAttachment> gauge
        = std::make_shared<ProgressGaugeGuiAttachment>(juce::String(m_gaugeTitle), task, false);
    attachGauge(std::move(gauge));
}

void ProgressMonitorSite::taskFinished(std::shared_ptr<ProgressMonitorTask> task)
{
    if (task == nullptr || !matchesJobTitle(task->m_title) || m_gauge == nullptr)
        return;

    // Only the end of the task this gauge shows takes it away: when two
    // matching jobs overlap, the gauge of the later one must stay until that
    // job is done. An overlay that is not tied to a task goes with any
    // matching task, as it cannot tell which one it stands for.
    if (auto* gauge = dynamic_cast<ProgressGaugeGuiAttachment*>(m_gauge.get()))
        if (gauge->getTask() != nullptr && gauge->getTask() != task)
            return;

    detachGauge(m_gauge);
}

void ProgressMonitorSite::attachGauge(std::shared_ptr<GuiAttachment> gauge)
{
    // A replaced gauge leaves the view even if someone else still holds it.
    if (m_gauge != nullptr && m_gauge != gauge && m_host != nullptr)
        m_host->removeChildComponent(m_gauge.get());

    m_gauge = std::move(gauge);
    if (m_gauge != nullptr && m_host != nullptr)
    {
        m_host->addAndMakeVisible(*m_gauge);
        m_gauge->toFront(false);
        m_gauge->setTopLeftPosition(1, 2);
    }
}

void ProgressMonitorSite::detachGauge(std::shared_ptr<GuiAttachment>)
{
    if (m_gauge != nullptr && m_host != nullptr)
        m_host->removeChildComponent(m_gauge.get());
    m_gauge.reset();
}
