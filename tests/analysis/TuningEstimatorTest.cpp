/*
 * Checks tuning estimation. estimate_tuning reports a deviation from 440 Hz in semitones for tones
 * and for a pitch-shifted song, copes with equal-weight and single-frame inputs, and returns 0 or
 * invalidTuning with stderr messages on silent, short or bad input. TuningEstimatorJob is then run
 * on a thread pool. It must report its result, failure or abort through a callback, which is
 * delivered while the test pumps the message loop.
 */
#include "analysis/TuningEstimator.h"
#include "analysis/AnalysisAudio.h"
#include "analysis/TuningEstimatorJob.h"
#include "core/MessageLoopTestUtils.h"
#include "core/PoolTestJobs.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Uses default PitchTrackParams, and 11025 Hz unless another rate is given.
double estimate(const std::vector<double>& samples, uint32_t rate = 11025)
{
    return estimate_tuning(samples.data(), static_cast<int32_t>(samples.size()), rate, PitchTrackParams {});
}

std::vector<double> sine(double hz, size_t count, double amplitude = 0.5)
{
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = amplitude * std::sin(2.0 * M_PI * hz / 11025.0 * static_cast<double>(i));
    return out;
}

struct TuningCase
{
    const char* name;
    const char* synth;
    const char* effects;
    double expected;
};

TEST(TuningEstimator, FindsTheOffsetOfRealTonesAndRenders)
{
    AudioTestFolder folder;
    // 447.69 Hz is 440·2^(0.30/12), so it reads 0.30, and 431.5 Hz reads -0.34. The 1e-9 tolerance
    // expects results in exact hundredths of a semitone.
    const TuningCase cases[] = {
        { "swelling 447.69 Hz", "sine 447.69", "tremolo 0.1 60", 0.30 },
        { "steady 440 Hz", "sine 440", "gain -6", 0.00 },
        { "steady 447.69 Hz", "sine 447.69", "gain -6", 0.30 },
        { "steady 431.5 Hz", "sine 431.5", "gain -6", -0.34 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto samples
            = analysis_audio::readMono(analysis_audio::makeSynth(folder, "tone", 11025, 20.0, c.synth, c.effects));
        ASSERT_EQ(samples.size(), 220500u);
        EXPECT_NEAR(estimate(samples), c.expected, 1e-9);
    }

    const auto shifted
        = analysis_audio::readMono(analysis_audio::renderSong(folder, "song", 20.0, 44100, "pitch 30 rate 11025"));
    ASSERT_GT(shifted.size(), 200000u);
    // A full song shifted by the render effects gets a wider tolerance of 0.01.
    EXPECT_NEAR(estimate(shifted), 0.30, 0.01 + 1e-9);
}

// Candidates of equal weight leave nothing above their median: a tone whose
// frames are all alike, or a single frame, still gives its own offset.
TEST(TuningEstimator, EqualWeightsAndASingleCandidateStillCount)
{
    // 41 whole periods fit in each 1024-sample hop, so every frame is alike. The expected value is
    // the deviation rounded to hundredths of a semitone.
    const double hz = 41 * 11025.0 / 1024.0; // whole periods in every hop: identical frames
    const double offset = std::round(100.0 * 12.0 * std::log2(hz / 440.0)) / 100.0;
    EXPECT_NEAR(estimate(sine(hz, 11025 * 5)), offset, 1e-9);
    // 2048 samples form a single frame; one sample fewer finds no pitch at all in the next test.
    EXPECT_NEAR(estimate(sine(440.0 * std::pow(2.0, 0.3 / 12), 2048)), 0.30, 1e-9);
}

TEST(TuningEstimator, SilenceShortSignalsAndBadInput)
{
    struct Case
    {
        const char* name;
        std::vector<double> samples;
        PitchTrackParams params;
        uint32_t rate;
        double expected;
        const char* messages;
    };
    // An FFT length of 2 passes ifptrack's own checks but fails in ifgram, so that case prints
    // three messages.
    PitchTrackParams tinyFft;
    tinyFft.fftLength = 2;
    PitchTrackParams noFft;
    noFft.fftLength = 0;
    // A 440 Hz tone with one NaN and one infinity must still read 0 and print nothing.
    std::vector<double> noisy = sine(440.0, 11025);
    noisy[100] = NAN;
    noisy[5000] = INFINITY;
    const Case cases[] = {
        { "silence",
          std::vector<double>(11025 * 4, 0.0),
          {},
          11025,
          0.0,
          "Estimate tuning didn't find any pitches!\n" },
        { "shorter than a window", sine(440.0, 2047), {}, 11025, 0.0, "Estimate tuning didn't find any pitches!\n" },
        { "empty",
          {},
          {},
          11025,
          invalidTuning,
          "Error in ifptrack: the signal size is 0.\nError in estimate_tuning finding pitches.\n" },
        { "rate 0",
          sine(440.0, 8192),
          {},
          0,
          invalidTuning,
          "Error in ifptrack: the parameters are not correct.\nError in estimate_tuning finding pitches.\n" },
        { "no FFT", sine(440.0, 8192), noFft, 11025, invalidTuning,
          "Error in ifptrack: the parameters are not correct.\nError in estimate_tuning finding pitches.\n" },
        { "FFT of 2", sine(440.0, 8192), tinyFft, 11025, invalidTuning,
          "Error in ifgram: the parameters are not correct.\nError in function ifptrack.\n"
          "Error in estimate_tuning finding pitches.\n" },
        { "NaN and infinity", noisy, {}, 11025, 0.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // The empty case passes nullptr rather than the data pointer of an empty vector.
        const double result = c.samples.empty()
            ? estimate_tuning(nullptr, 0, c.rate, c.params)
            : estimate_tuning(c.samples.data(), static_cast<int32_t>(c.samples.size()), c.rate, c.params);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_NEAR(result, c.expected, 1e-9);
    }
}

// Defaults of -1 and false show whether the callback ever wrote the result.
struct JobResult
{
    double tuningHz = -1.0, deviation = -1.0;
    int status = -1;
    bool called = false;
};

JobResult runJob(std::shared_ptr<const std::vector<double>> signal, bool cancel = false)
{
    ProgressMonitoredThreadPool pool;
    // For a cancel, every pool thread is kept busy until the cancel is in, so
    // the job cannot finish before it.
    std::vector<std::shared_ptr<JobProbe>> blockers;
    // Each pool thread gets a blocker job, and the test waits for it to start before adding the
    // next. This way every thread is taken before the tuning job is queued.
    if (cancel)
        for (int i = 0; i < ProgressMonitoredThreadPool::numThreads; ++i)
        {
            blockers.push_back(std::make_shared<JobProbe>());
            pool.addJob(new ControlledTestJob("blocker", blockers.back()));
            blockers.back()->startedEvent.wait(5000);
        }
    JobResult result;
    auto* job = new TuningEstimatorJob(std::move(signal), 11025,
                                       [&result](double hz, double deviation, int status) {
                                           result = { hz, deviation, status, true };
                                       });
    auto task = pool.addJob(job);
    if (cancel)
        task->cancel();
    for (auto& blocker : blockers)
        blocker->release.signal();
    // The callback arrives on the message thread, so the loop is pumped until it has run. Progress
    // must read as complete even for an aborted job.
    EXPECT_TRUE(pumpUntil([&] { return result.called; }));
    EXPECT_GE(task->getProgress(), 1.0);
    return result;
}

TEST(TuningEstimatorJob, ReportsTuningAbortAndFailureOnTheMessageThread)
{
    const auto tuned = std::make_shared<const std::vector<double>>(sine(440.0 * std::pow(2.0, 0.3 / 12), 11025 * 3));
    const auto done = runJob(tuned);
    EXPECT_EQ(done.status, TuningEstimatorJob::completed);
    EXPECT_NEAR(done.deviation, 0.30, 1e-9);
    EXPECT_NEAR(done.tuningHz, 447.69, 0.005);

    testing::internal::CaptureStderr();
    const auto empty = runJob(std::make_shared<const std::vector<double>>());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in ifptrack: the signal size is 0.\nError in estimate_tuning finding pitches.\n");
    EXPECT_EQ(empty.status, TuningEstimatorJob::failed);
    EXPECT_EQ(empty.tuningHz, 440.0) << "a failed estimate is never a tuning of 0 Hz";
    EXPECT_EQ(empty.deviation, 0.0);

    // The same tuned signal, cancelled while every thread is blocked, must end as aborted.
    const auto cancelled = runJob(tuned, true);
    EXPECT_EQ(cancelled.status, TuningEstimatorJob::aborted);
}
} // namespace
