/*
 * Holds one job's progress and estimates its finish time from the rate of progress since timing
 * started. setProgress always stores the capped fraction, but it computes an estimate only once
 * startTiming has switched the state to stateTiming. cancel raises the flag the job polls, then
 * runs m_onCancel if one was installed.
 */
#include "core/ProgressMonitorTask.h"

#include <chrono>
#include <utility>

ProgressMonitorTask::ProgressMonitorTask(std::string title, Clock clock)
    : m_title(std::move(title))
    , m_clock(std::move(clock))
{
}

int64_t ProgressMonitorTask::steadyClockMs()
{
    const auto ns
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Integer division truncates, so 1,999,999 ns gives 1 ms.
    return static_cast<int64_t>(ns.count() / 1000000);
}

int64_t ProgressMonitorTask::nowMs() const
{
    return m_clock ? m_clock() : steadyClockMs();
}

void ProgressMonitorTask::setProgress(double fraction)
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Written so that NaN fails the comparison and lands on 1: a job that
    // reports garbage still ends up finished and gets purged.
    const double progress = fraction < 1.0 ? fraction : 1.0;
    m_progress.store(progress, relaxed);

    if (m_state.load(relaxed) != stateTiming)
        return;

    if (!(progress > 0.0 && progress < 1.0))
    {
        m_estimatedFinishMs.store(-1, relaxed);
        return;
    }

    const int64_t now = nowMs();
    // A start time not yet stored is taken as now, counting from zero progress.
    if (m_startTimeMs.load(relaxed) < 0)
    {
        m_startTimeMs.store(now, relaxed);
        m_progressAtStart.store(0.0, relaxed);
    }

    const int64_t elapsed = now - m_startTimeMs.load(relaxed);
    const double gained = progress - m_progressAtStart.load(relaxed);

    // Under 750 ms the rate is too noisy to be worth showing.
    if (elapsed < 1 || gained <= 0.0 || elapsed < 750)
    {
        m_estimatedFinishMs.store(-1, relaxed);
        return;
    }

    // Extrapolates the average rate since the start. For example, 0.25 gained in 1000 ms at
    // progress 0.25 leaves 1000 * 0.75 / 0.25 = 3000 ms.
    double remaining = static_cast<double>(elapsed) * (1.0 - progress) / gained;
    if (remaining < 0.0)
        remaining = 0.0;
    m_estimatedFinishMs.store(now + static_cast<int64_t>(remaining), relaxed);
}

void ProgressMonitorTask::startTiming()
{
    m_state.store(stateTiming, std::memory_order_relaxed);
    // Progress 0 resets the stored fraction and clears the estimate before the start time and the
    // starting progress are recorded.
    setProgress(0.0);
    m_startTimeMs.store(nowMs(), std::memory_order_relaxed);
    m_progressAtStart.store(m_progress.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void ProgressMonitorTask::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    if (m_onCancel)
        m_onCancel();
}
