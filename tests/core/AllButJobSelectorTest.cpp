/*
 * Checks that AllButJobSelector selects every job except those whose name equals the title to keep
 * exactly. Case, trailing text and an empty name all count as different. An empty title to keep
 * keeps no job at all, not even nameless ones.
 */
#include "core/AllButJobSelector.h"

#include <gtest/gtest.h>

namespace
{

struct NamedJob : juce::ThreadPoolJob
{
    using juce::ThreadPoolJob::ThreadPoolJob;
    // The body never runs: the job is never queued, and the selector only looks at the name passed
    // to the inherited constructor.
    JobStatus runJob() override { return jobHasFinished; }
};

TEST(AllButJobSelectorTest, SelectsEveryJobButThoseWithTheExactTitleToKeep)
{
    struct Case
    {
        const char* keep;
        const char* jobName;
        bool selected;
    };
    const Case cases[] = {
        { "Saving Stems", "Saving Stems", false },
        { "Saving Stems", "saving stems", true },
        { "Saving Stems", "Saving Stems 2", true },
        { "Saving Stems", "", true },
        // An empty title to keep keeps nothing, nameless jobs included.
        { "", "", true },
        { "", "Analysis", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("keep '") + c.keep + "', job '" + c.jobName + "'");
        AllButJobSelector selector(c.keep);
        NamedJob job(c.jobName);
        EXPECT_EQ(selector.isJobSuitable(&job), c.selected);
    }
}

} // namespace
