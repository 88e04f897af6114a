/*
 * Tests ProgressMonitorTask's progress and finish estimate. setProgress stores values above one,
 * NaN and infinity as 1.0, and keeps negatives. startTiming resets progress to zero and records
 * the start time from the task's clock. Later setProgress calls set m_estimatedFinishMs from the
 * rate since then, or -1 when no estimate applies. cancel sets the flag before calling m_onCancel.
 */
#include "core/ProgressMonitorTask.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{

// A task on a clock the test moves by hand.
struct FakeClockTask
{
    // The task reads the clock only through the lambda, and the test alone moves `now`, so every
    // estimate is exact.
    int64_t now = 5000000;
    ProgressMonitorTask task { "Separating", [this] { return now; } };
};

TEST(ProgressMonitorTaskTest, StoresProgressCappedAtOneAndNaNAsDone)
{
    struct Case
    {
        double fraction;
        double stored;
    };
    const Case cases[] = {
        { 0.3, 0.3 },
        { 1.0, 1.0 },
        { 1.5, 1.0 },
        { std::numeric_limits<double>::quiet_NaN(), 1.0 },
        { std::numeric_limits<double>::infinity(), 1.0 },
        { -0.5, -0.5 }, // "cannot measure": gauges show a busy bar
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        ProgressMonitorTask task("Job");
        task.setProgress(c.fraction);
        EXPECT_EQ(task.getProgress(), c.stored);
        EXPECT_EQ(task.m_estimatedFinishMs, -1) << "no estimate without timing";
    }
}

TEST(ProgressMonitorTaskTest, EstimatesFinishFromTheRateSinceTimingStarted)
{
    struct Case
    {
        int64_t elapsedMs;
        double progress;
        int64_t expectedRemainingMs; // -1: no estimate
    };
    // 1000 ms for 0.25 means 4000 ms in all, so 3000 ms are left. 0.3 in 1000 ms gives 1000/0.3 -
    // 1000 = 2333.3, truncated to 2333. Under 750 ms elapsed gives no estimate. So do zero, full
    // or negative progress and zero elapsed time.
    const Case cases[] = {
        { 1000, 0.25, 3000 }, { 700, 0.25, -1 }, // too early to trust the rate
        { 749, 0.25, -1 },    { 750, 0.25, 2250 }, { 1000, 0.3, 2333 }, // truncated to whole milliseconds
        { 1000, 0.0, -1 },    { 1000, 1.0, -1 },   { 1000, -0.2, -1 },  { 0, 0.5, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.elapsedMs << " ms, progress " << c.progress);
        FakeClockTask t;
        t.task.startTiming();
        EXPECT_EQ(t.task.m_state, ProgressMonitorTask::stateTiming);
        EXPECT_EQ(t.task.m_startTimeMs, t.now);

        t.now += c.elapsedMs;
        t.task.setProgress(c.progress);
        // The estimate is an absolute clock time, the current time plus the remaining
        // milliseconds.
        const int64_t expected = c.expectedRemainingMs < 0 ? -1 : t.now + c.expectedRemainingMs;
        EXPECT_EQ(t.task.m_estimatedFinishMs, expected);
    }
}

TEST(ProgressMonitorTaskTest, EstimateFollowsProgressAndClearsWhenDone)
{
    FakeClockTask t;
    // Progress set before timing starts is discarded when startTiming resets it to zero.
    t.task.setProgress(0.5);
    t.now += 10000;
    t.task.setProgress(0.6);
    EXPECT_EQ(t.task.m_estimatedFinishMs, -1) << "a task that never started timing gets no estimate";

    t.task.startTiming();
    EXPECT_EQ(t.task.getProgress(), 0.0) << "timing starts from zero";
    EXPECT_EQ(t.task.m_progressAtStart, 0.0);

    t.now += 1000;
    t.task.setProgress(0.5);
    // From 0 to 0.5 in 1000 ms leaves 1000 ms. At 0.75 after 3000 ms, 3000/0.75 - 3000 also leaves
    // 1000 ms.
    EXPECT_EQ(t.task.m_estimatedFinishMs, t.now + 1000);
    t.now += 2000;
    t.task.setProgress(0.75);
    EXPECT_EQ(t.task.m_estimatedFinishMs, t.now + 1000);

    t.task.setProgress(1.0);
    EXPECT_EQ(t.task.m_estimatedFinishMs, -1);
}

TEST(ProgressMonitorTaskTest, CancelSetsTheFlagBeforeCallingTheHook)
{
    ProgressMonitorTask bare("Job");
    bare.cancel();
    EXPECT_TRUE(bare.isCancelled());

    ProgressMonitorTask hooked("Job");
    bool flagSeenByHook = false;
    // The hook reads the flag itself, so it records true only if cancel set the flag first.
    hooked.m_onCancel = [&] { flagSeenByHook = hooked.isCancelled(); };
    hooked.cancel();
    EXPECT_TRUE(flagSeenByHook);
}

TEST(ProgressMonitorTaskTest, DefaultClockIsTheSteadyClockInMilliseconds)
{
    ProgressMonitorTask task("Job");
    const int64_t before = ProgressMonitorTask::steadyClockMs();
    const int64_t now = task.nowMs();
    const int64_t after = ProgressMonitorTask::steadyClockMs();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
