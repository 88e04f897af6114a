#pragma once

#include "core/JobWithTaskMonitoring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Estimates a song's tuning on the job pool and hands the result to a
// callback on the message thread: the tuning frequency in Hz, the deviation
// from 440 Hz in semitones, and a status. A failed estimate (no samples)
// reports `failed` with 440 Hz and 0, so no receiver ever takes it for a
// tuning. A cancel request does not interrupt the estimate; it only turns
// the status into `aborted`.
class TuningEstimatorJob : public JobWithTaskMonitoring
{
public:
    enum Status
    {
        completed = 0,
        aborted = 1,
        failed = 2
    };

    using Callback = std::function<void(double tuningHz, double deviation, int status)>;

    TuningEstimatorJob(std::shared_ptr<const std::vector<double>> signal, uint32_t sampleRate, Callback callback);
    ~TuningEstimatorJob() override;

    JobStatus runJob() override;

    static constexpr const char* title = "Estimate Tuning";

private:
    std::shared_ptr<const std::vector<double>> m_signal;
    uint32_t m_sampleRate;
    Callback m_callback;
};
