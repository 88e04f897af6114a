/*
 * Tests the site that watches a ProgressMonitoredThreadPool and shows, inside a host component,
 * one gauge for the latest job whose title matches its filter. An empty filter matches every job,
 * and matching is case-sensitive. Each job is a ControlledTestJob that stays open until its
 * JobProbe's release is signalled, so each test decides when jobs end. On teardown the fixture
 * releases all jobs and waits for the pool to empty.
 */
#include "ui/controls/ProgressMonitorSite.h"

#include "core/PoolTestJobs.h"
#include "ui/controls/ProgressGaugeGuiAttachment.h"

#include <gtest/gtest.h>

namespace
{

// Upper bound in milliseconds for each pumpUntil wait.
constexpr int waitMs = 10000;

class ProgressMonitorSiteTest : public ::testing::Test
{
protected:
    ProgressMonitorSiteTest() { host.setSize(400, 100); }

    ~ProgressMonitorSiteTest() override
    {
        // Releases any job still held and pumps until the pool has no jobs or tasks, before the
        // pool and host are destroyed.
        for (auto& probe : probes)
            probe->release.signal();
        pumpUntil([this] { return pool.getTasks().empty() && pool.getNumJobs() == 0; }, waitMs);
    }

    // Keeps the probe in probes so teardown can release the job, and returns it together with the
    // pool's task.
    std::pair<std::shared_ptr<JobProbe>, std::shared_ptr<ProgressMonitorTask>> addJob(const juce::String& name)
    {
        probes.push_back(std::make_shared<JobProbe>());
        return { probes.back(), pool.addJob(new ControlledTestJob(name, probes.back())) };
    }

    // Ends the job and waits until its task has left pool.getTasks(), returning false on timeout.
    bool finishAndPurge(JobProbe& probe, const std::shared_ptr<ProgressMonitorTask>& task)
    {
        probe.release.signal();
        return pumpUntil(
            [&]
            {
                const auto& tasks = pool.getTasks();
                return std::find(tasks.begin(), tasks.end(), task) == tasks.end();
            },
            waitMs);
    }

    // Gives the gauge's task, or nullptr when the attachment is not a progress gauge.
    static std::shared_ptr<ProgressMonitorTask> taskOf(const std::shared_ptr<GuiAttachment>& gauge)
    {
        auto* progressGauge = dynamic_cast<ProgressGaugeGuiAttachment*>(gauge.get());
        return progressGauge != nullptr ? progressGauge->getTask() : nullptr;
    }

    ProgressMonitoredThreadPool pool;
    juce::Component host;
    std::vector<std::shared_ptr<JobProbe>> probes;
};

TEST_F(ProgressMonitorSiteTest, EmptyFilterShowsAGaugeForEveryJob)
{
    ProgressMonitorSite site("", "Working", &host, &pool);

    // An empty title is included, because an empty filter must match even that.
    for (auto name : { "Tuning Estimation", "Load Audio", "" })
    {
        SCOPED_TRACE(name);
        auto [probe, task] = addJob(name);
        const auto gauge = site.getGauge();
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(taskOf(gauge), task);
        EXPECT_EQ(host.getNumChildComponents(), 1) << "a site shows one gauge at a time";
        EXPECT_EQ(gauge->getParentComponent(), &host);
        EXPECT_TRUE(gauge->isVisible());
        // The gauge is placed at (1, 2) with the 250 x 25 size it is created with.
        EXPECT_EQ(gauge->getBounds(), juce::Rectangle<int>(1, 2, 250, 25));
        auto* label = dynamic_cast<juce::Label*>(gauge->getChildComponent(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), "Working");
    }
}

TEST_F(ProgressMonitorSiteTest, GaugeStaysUntilItsOwnTaskEnds)
{
    ProgressMonitorSite site("Chord", "Chords", &host, &pool);

    auto [first, firstTask] = addJob("Chord Estimation");
    auto [second, secondTask] = addJob("Chord Estimation");
    auto [other, otherTask] = addJob("Tuning Estimation");
    // The non-matching Tuning job is ignored, and the second matching job takes the gauge from the
    // first.
    ASSERT_EQ(taskOf(site.getGauge()), secondTask) << "the later matching job replaces the gauge";

    // Ending the other job and the replaced first job must leave the second job's gauge in place.
    ASSERT_TRUE(finishAndPurge(*other, otherTask));
    ASSERT_TRUE(finishAndPurge(*first, firstTask));
    EXPECT_EQ(taskOf(site.getGauge()), secondTask) << "the second job still runs";
    EXPECT_EQ(host.getNumChildComponents(), 1);

    ASSERT_TRUE(finishAndPurge(*second, secondTask));
    EXPECT_EQ(site.getGauge(), nullptr);
    EXPECT_EQ(host.getNumChildComponents(), 0);
}

TEST_F(ProgressMonitorSiteTest, ShowsNoGaugeWhenDisabledOrTheTitleDoesNotMatch)
{
    ProgressMonitorSite site("Chord", "Chords", &host, &pool);

    addJob("chord estimation"); // byte-wise, case-sensitive match
    EXPECT_EQ(site.getGauge(), nullptr);

    // While disabled, even a matching job shows nothing. After re-enabling, the next matching job
    // gets a gauge.
    site.setGaugeEnabled(false);
    addJob("Chord Estimation");
    EXPECT_EQ(site.getGauge(), nullptr);
    EXPECT_EQ(host.getNumChildComponents(), 0);

    site.setGaugeEnabled(true);
    addJob("Chord Estimation");
    EXPECT_NE(site.getGauge(), nullptr);
}

TEST_F(ProgressMonitorSiteTest, StopsListeningWhenDestroyed)
{
    {
        ProgressMonitorSite site("", "Working", &host, &pool);
        addJob("First");
        EXPECT_EQ(host.getNumChildComponents(), 1);
    }
    // Destroying the site removes its gauge and stops it reacting to new jobs.
    EXPECT_EQ(host.getNumChildComponents(), 0) << "the gauge goes with the site";
    addJob("Second");
    EXPECT_EQ(host.getNumChildComponents(), 0);

    // A null pool is accepted, and the site then has no gauge.
    ProgressMonitorSite siteWithoutPool("", "Working", &host, nullptr);
    EXPECT_EQ(siteWithoutPool.getGauge(), nullptr);
}

} // namespace
