/*
 * Tests ProgressMonitoredThreadPool, which runs jobs on three threads named Pool and pairs each
 * job with a ProgressMonitorTask. addJob hands the task to the job and to listeners before the job
 * runs, and starts a timer. Each tick removes the tasks whose progress reached 1, tells listeners
 * and change listeners, and stops the timer once the list is empty. StopAllJobs cancels every job
 * except those titled exactly as given, logs the counts and titles, and drops queued jobs unrun.
 * Jobs are ControlledTestJobs, whose JobProbe reports to the test even after the pool deletes the
 * job.
 */
#include "core/ProgressMonitoredThreadPool.h"

#include "core/PoolTestJobs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

namespace
{

// A generous upper bound; every wait ends as soon as its condition holds.
constexpr int waitMs = 10000;

// Keeps each task passed to either callback in call order, so tests can check order and that a
// duplicate registration is called once.
struct RecordingListener : ProgressMonitoredThreadPool::Listener
{
    void taskAdded(std::shared_ptr<ProgressMonitorTask> task) override
    {
        added.push_back(task);
        if (onAdded)
            onAdded(task);
    }
    void taskFinished(std::shared_ptr<ProgressMonitorTask> task) override { finished.push_back(task); }

    std::vector<std::shared_ptr<ProgressMonitorTask>> added, finished;
    // An optional hook run inside taskAdded so a test can inspect the job at that exact moment.
    std::function<void(const std::shared_ptr<ProgressMonitorTask>&)> onAdded;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class CapturingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        // Messages and the test's reads are serialized by this mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.add(message);
    }
    juce::StringArray lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    juce::StringArray m_lines;
};

class ProgressMonitoredThreadPoolTest : public ::testing::Test
{
protected:
    // Queues a blocking job and returns its probe and task.
    std::pair<std::shared_ptr<JobProbe>, std::shared_ptr<ProgressMonitorTask>>
    addBlockingJob(const juce::String& name, ControlledTestJob::Options options = {})
    {
        auto probe = std::make_shared<JobProbe>();
        // The pool takes the raw job and deletes it. The probe is shared with the test and
        // outlives the job.
        auto task = pool.addJob(new ControlledTestJob(name, probe, options));
        return { probe, task };
    }

    bool poolIsEmpty()
    {
        // Both checks are needed: the timer purges tasks while jobs leave the pool on their own,
        // so either can lag behind the other.
        return pumpUntil([this] { return pool.getTasks().empty() && pool.getNumJobs() == 0; }, waitMs);
    }

    ProgressMonitoredThreadPool pool;
};

TEST_F(ProgressMonitoredThreadPoolTest, RunsThreeJobsAtOnceOnThreadsNamedPoolAndQueuesTheFourth)
{
    std::vector<std::shared_ptr<JobProbe>> probes;
    for (auto name : { "One", "Two", "Three" })
        probes.push_back(addBlockingJob(name).first);

    std::set<juce::Thread::ThreadID> threads;
    for (auto& probe : probes)
    {
        ASSERT_TRUE(probe->startedEvent.wait(waitMs));
        EXPECT_EQ(probe->threadName, "Pool");
        threads.insert(probe->threadId);
    }
    EXPECT_EQ(threads.size(), 3u);

    // Every worker is held by a blocked job, so the fourth cannot start yet.
    auto fourth = addBlockingJob("Four").first;
    EXPECT_FALSE(fourth->started);
    EXPECT_EQ(pool.getNumJobs(), 4);

    probes[1]->release.signal();
    ASSERT_TRUE(fourth->startedEvent.wait(waitMs));
    // The fourth job runs on the thread freed by job Two, not on a fourth thread.
    EXPECT_EQ(fourth->threadId, probes[1]->threadId);

    for (auto& probe : probes)
        probe->release.signal();
    fourth->release.signal();
    EXPECT_TRUE(poolIsEmpty());
}

TEST_F(ProgressMonitoredThreadPoolTest, AddJobGivesJobAndListenersTheTaskBeforeTheJobRuns)
{
    EXPECT_FALSE(pool.isTimerRunning()) << "an idle pool has no timer running";

    RecordingListener listener;
    pool.addListener(&listener);
    pool.addListener(&listener); // a second registration keeps one entry
    ChangeCounter changes;
    pool.addChangeListener(&changes);

    auto probe = std::make_shared<JobProbe>();
    auto* job = new ControlledTestJob("Chord Estimation", probe);
    bool jobHadTaskWhenListenerRan = false;
    // Starts true so the check fails if the listener never runs.
    bool jobHadStartedWhenListenerRan = true;
    listener.onAdded = [&](const std::shared_ptr<ProgressMonitorTask>& task)
    {
        jobHadTaskWhenListenerRan = job->getTaskProgressMonitor() == task;
        jobHadStartedWhenListenerRan = probe->started;
    };

    auto task = pool.addJob(job);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->m_title, "Chord Estimation");
    EXPECT_EQ(task->getProgress(), 0.0);
    EXPECT_FALSE(task->isCancelled());
    EXPECT_EQ(task->m_state, ProgressMonitorTask::stateIdle);
    EXPECT_EQ(task->m_startTimeMs, -1);
    EXPECT_EQ(task->m_estimatedFinishMs, -1);

    ASSERT_EQ(listener.added.size(), 1u);
    EXPECT_EQ(listener.added[0], task);
    EXPECT_TRUE(jobHadTaskWhenListenerRan);
    // Listeners ran inside addJob before the job could start on a pool thread.
    EXPECT_FALSE(jobHadStartedWhenListenerRan);
    EXPECT_TRUE(pool.isTimerRunning());
    ASSERT_EQ(pool.getTasks().size(), 1u);

    ASSERT_TRUE(probe->startedEvent.wait(waitMs));
    EXPECT_TRUE(probe->sawTaskWhenStarted);
    // Change messages arrive through the message loop, so the loop has to be pumped.
    EXPECT_TRUE(pumpUntil([&] { return changes.count >= 1; }, waitMs)) << "adding a job broadcasts a change";

    probe->release.signal();
    EXPECT_TRUE(poolIsEmpty());
    pool.removeChangeListener(&changes);
    pool.removeListener(&listener);
}

TEST_F(ProgressMonitoredThreadPoolTest, TimerPurgesFinishedTasksInOrderAndStopsWhenTheListEmpties)
{
    RecordingListener listener;
    pool.addListener(&listener);
    ChangeCounter changes;
    pool.addChangeListener(&changes);

    auto [a, taskA] = addBlockingJob("A");
    auto [b, taskB] = addBlockingJob("B");
    auto [c, taskC] = addBlockingJob("C");
    // Waiting for the add broadcast first means a later rise in the count can only come from the
    // purge.
    ASSERT_TRUE(pumpUntil([&] { return changes.count >= 1; }, waitMs));
    const int changesBeforePurge = changes.count;

    b->release.signal();
    ASSERT_TRUE(pumpUntil([&] { return pool.getTasks().size() == 2; }, waitMs));
    // Purging B leaves the remaining tasks in the order they were added.
    EXPECT_EQ(pool.getTasks()[0], taskA);
    EXPECT_EQ(pool.getTasks()[1], taskC);
    ASSERT_EQ(listener.finished.size(), 1u);
    EXPECT_EQ(listener.finished[0], taskB);
    EXPECT_TRUE(pool.isTimerRunning());
    EXPECT_TRUE(pumpUntil([&] { return changes.count > changesBeforePurge; }, waitMs));

    a->release.signal();
    c->release.signal();
    ASSERT_TRUE(pumpUntil([&] { return pool.getTasks().empty(); }, waitMs));
    // An empty list stops the timer.
    EXPECT_FALSE(pool.isTimerRunning());
    EXPECT_EQ(listener.finished.size(), 3u);

    // The next job starts the timer again.
    auto [d, taskD] = addBlockingJob("D");
    EXPECT_TRUE(pool.isTimerRunning());
    d->release.signal();
    EXPECT_TRUE(poolIsEmpty());
    pool.removeChangeListener(&changes);
    pool.removeListener(&listener);
}

TEST_F(ProgressMonitoredThreadPoolTest, OnlyProgressOfOneOrMoreRemovesATask)
{
    auto [probe, task] = addBlockingJob("Stuck");
    ASSERT_TRUE(probe->startedEvent.wait(waitMs));

    task->setProgress(0.99);
    // Calling timerCallback directly checks one purge pass without waiting for ticks. 0.99 is not
    // done.
    pool.timerCallback();
    ASSERT_EQ(pool.getTasks().size(), 1u);

    task->setProgress(1.5);
    // 1.5 is stored as 1.0, which counts as done.
    EXPECT_EQ(task->getProgress(), 1.0);
    pool.timerCallback();
    EXPECT_TRUE(pool.getTasks().empty());
    EXPECT_FALSE(pool.isTimerRunning());

    probe->release.signal();
    EXPECT_TRUE(poolIsEmpty());
}

TEST_F(ProgressMonitoredThreadPoolTest, NullJobIsRefused)
{
    // A null job gets no task and does not start the timer.
    EXPECT_EQ(pool.addJob(nullptr), nullptr);
    EXPECT_TRUE(pool.getTasks().empty());
    EXPECT_FALSE(pool.isTimerRunning());
}

// The logger is installed per test so StopAllJobs's lines can be compared exactly. It is removed
// in TearDown, before the logger member is destroyed.
class ProgressMonitoredThreadPoolStopTest : public ProgressMonitoredThreadPoolTest
{
protected:
    void SetUp() override { juce::Logger::setCurrentLogger(&logger); }
    void TearDown() override { juce::Logger::setCurrentLogger(nullptr); }

    // These jobs stop only on the pool's exit signal, so cancelling a task
    // cannot change the job count between the log lines.
    static ControlledTestJob::Options exitSignalOnly(bool cancelHook = false)
    {
        ControlledTestJob::Options options;
        options.honourCancelFlag = false;
        options.installCancelHook = cancelHook;
        return options;
    }

    CapturingLogger logger;
};

TEST_F(ProgressMonitoredThreadPoolStopTest, KeepsExactlyTheJobsNamedWithTheTitleToKeep)
{
    // A job that has finished but whose task the timer has not purged yet.
    auto [done, doneTask] = addBlockingJob("Done");
    done->release.signal();
    // Once the pool has deleted the job, its task reads 1.0 but stays listed until the timer
    // purges it.
    ASSERT_TRUE(done->deletedEvent.wait(waitMs));
    ASSERT_EQ(doneTask->getProgress(), 1.0);

    auto [kept, keptTask] = addBlockingJob("Saving Stems", exitSignalOnly());
    auto [otherCase, otherCaseTask] = addBlockingJob("saving stems", exitSignalOnly(true));
    auto [nameless, namelessTask] = addBlockingJob("", exitSignalOnly());
    for (auto* probe : { kept.get(), otherCase.get(), nameless.get() })
        ASSERT_TRUE(probe->startedEvent.wait(waitMs));
    // All three pool threads are held, so these two jobs wait in the queue.
    auto [queued, queuedTask] = addBlockingJob("Analysis", exitSignalOnly(true));
    auto [queuedKept, queuedKeptTask] = addBlockingJob("Saving Stems", exitSignalOnly());

    pool.StopAllJobs("Saving Stems");

    // num=5 counts three running and two queued jobs; the finished job is gone. The middle lines
    // name the three running jobs, the kept one included, but no queued job. num=2 leaves the two
    // jobs titled Saving Stems.
    const juce::StringArray expected { "v--ProgressMonitoredThreadPool.StopAllJobs: num=5", "Job: Saving Stems",
                                       "Job: saving stems",
                                       "Job: ", "^--ProgressMonitoredThreadPool.StopAllJobs: num=2" };
    EXPECT_EQ(logger.lines(), expected) << logger.lines().joinIntoString("\n");

    EXPECT_FALSE(keptTask->isCancelled());
    EXPECT_FALSE(queuedKeptTask->isCancelled());
    EXPECT_FALSE(kept->stoppedEarly);
    EXPECT_FALSE(doneTask->isCancelled()) << "a finished task is left alone";

    EXPECT_TRUE(otherCaseTask->isCancelled()) << "the title comparison is case-sensitive";
    EXPECT_TRUE(otherCase->onCancelCalled);
    EXPECT_TRUE(otherCase->stoppedEarly);
    EXPECT_TRUE(namelessTask->isCancelled());
    EXPECT_TRUE(nameless->stoppedEarly);
    EXPECT_TRUE(queuedTask->isCancelled());
    EXPECT_TRUE(queued->onCancelCalled);
    // A dropped job is still deleted by the pool and has its cancel hook called.
    EXPECT_TRUE(queued->deletedEvent.wait(waitMs));
    EXPECT_FALSE(queued->started) << "a queued job is dropped without running";
    EXPECT_EQ(queuedTask->getProgress(), 1.0) << "a dropped job's task counts as done, or it would never be purged";

    ASSERT_TRUE(queuedKept->startedEvent.wait(waitMs)) << "the kept queued job still runs";
    kept->release.signal();
    queuedKept->release.signal();
    EXPECT_TRUE(poolIsEmpty());
}

TEST_F(ProgressMonitoredThreadPoolStopTest, EmptyTitleStopsEveryJobIncludingNamelessOnes)
{
    auto [nameless, namelessTask] = addBlockingJob("", exitSignalOnly());
    auto [stems, stemsTask] = addBlockingJob("Saving Stems", exitSignalOnly());
    auto [analysis, analysisTask] = addBlockingJob("Analysis", exitSignalOnly());
    for (auto* probe : { nameless.get(), stems.get(), analysis.get() })
        ASSERT_TRUE(probe->startedEvent.wait(waitMs));

    // An empty title keeps nothing, so all three running jobs are stopped.
    pool.StopAllJobs("");

    // No job is left in the pool by the time StopAllJobs returns.
    EXPECT_EQ(pool.getNumJobs(), 0);
    const auto lines = logger.lines();
    // Two count lines plus the three running titles.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "v--ProgressMonitoredThreadPool.StopAllJobs: num=3");
    EXPECT_EQ(lines[4], "^--ProgressMonitoredThreadPool.StopAllJobs: num=0");
    for (auto& task : { namelessTask, stemsTask, analysisTask })
        EXPECT_TRUE(task->isCancelled()) << "task '" << task->m_title << "'";
    for (auto* probe : { nameless.get(), stems.get(), analysis.get() })
    {
        EXPECT_TRUE(probe->stoppedEarly);
        EXPECT_TRUE(probe->deletedEvent.wait(waitMs));
    }

    // Stopped jobs still report progress 1, so their tasks are purged.
    EXPECT_TRUE(poolIsEmpty());
}

TEST_F(ProgressMonitoredThreadPoolStopTest, IdlePoolLogsOnlyTheCounts)
{
    // With no jobs, only the two count lines are logged, both zero.
    pool.StopAllJobs("");
    const juce::StringArray expected { "v--ProgressMonitoredThreadPool.StopAllJobs: num=0",
                                       "^--ProgressMonitoredThreadPool.StopAllJobs: num=0" };
    EXPECT_EQ(logger.lines(), expected);
}

} // namespace
