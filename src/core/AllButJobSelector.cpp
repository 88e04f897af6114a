/*
 * Selects thread pool jobs by name, passing over only those whose name matches a non-empty title.
 */
#include "core/AllButJobSelector.h"

#include <utility>

AllButJobSelector::AllButJobSelector(std::string titleToKeep)
    : m_titleToKeep(std::move(titleToKeep))
{
}

AllButJobSelector::~AllButJobSelector() = default;

bool AllButJobSelector::isJobSuitable(juce::ThreadPoolJob* job)
{
    // A null job is never selected.
    if (job == nullptr)
        return false;
    return !keeps(m_titleToKeep, job->getJobName().toStdString());
}

bool AllButJobSelector::keeps(const std::string& titleToKeep, const std::string& title)
{
    return !titleToKeep.empty() && title == titleToKeep;
}
