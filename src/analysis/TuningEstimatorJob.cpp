/*
 * Runs the tuning estimate on a pool thread and posts the outcome to the message thread. The
 * callback is queued with copies of every value it needs, so it does not depend on the job still
 * existing.
 */
#include "analysis/TuningEstimatorJob.h"

#include "analysis/TuningEstimator.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cmath>
#include <utility>

TuningEstimatorJob::TuningEstimatorJob(std::shared_ptr<const std::vector<double>> signal, uint32_t sampleRate,
                                       Callback callback)
    : JobWithTaskMonitoring(title)
    , m_signal(std::move(signal))
    , m_sampleRate(sampleRate)
    , m_callback(std::move(callback))
{
}

TuningEstimatorJob::~TuningEstimatorJob() = default;

juce::ThreadPoolJob::JobStatus TuningEstimatorJob::runJob()
{
    const PitchTrackParams params;
    const double* data = m_signal != nullptr ? m_signal->data() : nullptr;
    const auto size = m_signal != nullptr ? m_signal->size() : 0;
    // Longer signals are clamped to INT32_MAX samples because the estimator takes an int32_t
    // count.
    const auto count = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
    const double deviation = estimate_tuning(data, count, m_sampleRate, params);
    setProgress(1.0);

    const bool isAborted = shouldStop();
    const bool isFailed = deviation == invalidTuning;
    const int status = isAborted ? aborted : (isFailed ? failed : completed);
    const double reported = isFailed ? 0.0 : deviation;
    // A failure reports 0 semitones and so 440 Hz. A deviation of 0.5 semitones gives 440 *
    // 2^(0.5/12), about 452.9 Hz.
    const double tuningHz = 440.0 * std::pow(2.0, reported / 12.0);

    juce::MessageManager::callAsync(
        [callback = m_callback, tuningHz, reported, status]
        {
            if (callback)
                callback(tuningHz, reported, status);
        });
    return jobHasFinished;
}
