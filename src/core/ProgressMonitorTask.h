#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The progress record of one queued job. The job writes it from its worker
// thread; the pool and the gauges read it on the message thread. Every field
// the two sides share is a relaxed atomic: readers only need a recent value,
// not a consistent snapshot of all fields.
class ProgressMonitorTask
{
public:
    // Milliseconds of a monotonic clock. Tests replace it to check time
    // estimates without waiting.
    using Clock = std::function<int64_t()>;

    static constexpr int32_t stateIdle = 0;
    static constexpr int32_t stateTiming = 2;

    explicit ProgressMonitorTask(std::string title, Clock clock = {});

    // The steady clock in whole milliseconds (nanoseconds / 1e6, truncated).
    static int64_t steadyClockMs();

    // Now, as this task's clock sees it.
    int64_t nowMs() const;

    // Stores the fraction done (capped at 1; NaN counts as done) and, while
    // timing, updates the estimated finish time.
    void setProgress(double fraction);

    // Marks the start of the work whose duration is worth estimating.
    void startTiming();

    // Sets m_cancelled, then lets the job interrupt a blocking inner step.
    void cancel();

    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    double getProgress() const { return m_progress.load(std::memory_order_relaxed); }

    const std::string m_title;
    std::atomic<double> m_progress { 0.0 };
    std::atomic<bool> m_cancelled { false };
    std::atomic<int32_t> m_state { stateIdle };
    std::atomic<int64_t> m_startTimeMs { -1 };
    std::atomic<double> m_progressAtStart { 0.0 };
    std::atomic<int64_t> m_estimatedFinishMs { -1 };
    // Installed before the job is queued, called on the message thread.
    std::function<void()> m_onCancel;

private:
    Clock m_clock;
};
