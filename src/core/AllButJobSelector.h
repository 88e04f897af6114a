#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Selects every pool job except those named with the title to keep.
class AllButJobSelector : public juce::ThreadPool::JobSelector
{
public:
    explicit AllButJobSelector(std::string titleToKeep);
    ~AllButJobSelector() override;

    bool isJobSuitable(juce::ThreadPoolJob* job) override;

    // An empty title keeps nothing: at shutdown every job has to stop before
    // the models it works on go, nameless jobs included. Otherwise exactly the
    // jobs (and tasks) with that name are kept; the comparison is byte-wise.
    static bool keeps(const std::string& titleToKeep, const std::string& title);

private:
    std::string m_titleToKeep;
};
