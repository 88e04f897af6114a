/*
 * Runs SourceSeparationJob on a ProgressMonitoredThreadPool end to end and checks what its
 * completion callback receives. sourceOf wraps a buffer in the memory source the job reads. JobRun
 * starts one job, and its callback stores the outcome, the stems and how many completion lines
 * were logged by then. The fixture owns the pool and a processor whose backend each test sets,
 * either Quillon_Backend over a generated model or FakeSeparationBackend.
 */
#include "separation/SourceSeparationJob.h"

#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SpeexResampler.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "separation/Quillon_Backend.h"

#include "../audio/AudioTestFiles.h"
#include "FakeSeparationBackend.h"
#include "StemTestSupport.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
std::shared_ptr<ProgressableMemoryAudioSource> sourceOf(const juce::AudioBuffer<float>& audio, double rate)
{
    ReferenceCountedBuffer::Ptr buffer
        = new ReferenceCountedBuffer("song", rate, audio.getNumChannels(), audio.getNumSamples());
    buffer->buffer.makeCopyOf(audio);
    // All samples are marked loaded, so the job can read the whole song.
    buffer->setNumSamplesLoaded(audio.getNumSamples());
    return std::make_shared<ProgressableMemoryAudioSource>(buffer, rate);
}

// Runs one separation job on the pool and collects its completion.
struct JobRun
{
    void start(ProgressMonitoredThreadPool& pool, std::shared_ptr<ProgressableMemoryAudioSource> source,
               SourceSeparationProcessor& processor)
    {
        // The callback captures this, so the JobRun must stay alive until the job has completed;
        // each test waits for that. The completion log count is taken inside the callback, so it
        // covers only lines logged before completion.
        task = pool.addJob(new SourceSeparationJob(SourceSeparationJob::title, std::move(source), &processor, 4, {}, {},
                                                   [this](SourceSeparationProcessor*, StemBufferMap& stems, int32_t o)
                                                   {
                                                       outcome = o;
                                                       results = stems;
                                                       completedLogLines = log.count("Stem separation completed...");
                                                   }));
    }
    bool wait(int timeoutMs = 60000)
    {
        // outcome starts at -1, so any value of 0 or more means the callback ran. pumpUntil runs
        // the message loop until that happens or the timeout passes.
        return pumpUntil([this] { return outcome >= 0; }, timeoutMs);
    }
    StemLogCapture log;
    std::shared_ptr<ProgressMonitorTask> task;
    int32_t outcome = -1;
    StemBufferMap results;
    int completedLogLines = 0;
};

class SourceSeparationJobTest : public ::testing::Test
{
protected:
    // m_processor is destroyed before m_pool, so jobs are stopped first to keep no job using the
    // processor after it is gone.
    void TearDown() override { m_pool.StopAllJobs({}); }

    // The real back end over a generated model, as "assets4.dat" in the test's home.
    void useModel(const char* model)
    {
        auto folder = juce::File("~/stem_models");
        folder.createDirectory();
        const auto file = folder.getChildFile("assets4.dat");
        ASSERT_TRUE(stemTestModel(model).copyFileTo(file));
        auto backend = std::make_unique<Quillon_Backend>();
        // SetHighestQuality(0) matches the setting used in the Quillon back end tests.
        backend->SetHighestQuality(0);
        backend->SetModelPath(file.getFullPathName().toWideCharPointer());
        m_processor.backend = std::move(backend);
    }

    AudioTestFolder m_files;
    ProgressMonitoredThreadPool m_pool;
    SourceSeparationProcessor m_processor;
};
} // namespace

// A sox-made 4-minute song through the 4-stem filter bank at the usual 8 s chunk: progress rises
// chunk by chunk to 1 and the stems add up to the song; run again and cancelled half way, the
// job stops within about one chunk's time with outcome 1.
TEST_F(SourceSeparationJobTest, FourMinuteSongProgressesPerChunkAndCancelsWithinAChunk)
{
    const auto wav = m_files.file("song.wav");
    // 240 s of stereo 44.1 kHz 16-bit pink noise at −6 dB, made without dither (-D) so the file's
    // samples are the same from run to run.
    ASSERT_TRUE(AudioTestFolder::run("sox -D -n -r 44100 -c 2 -b 16 " + AudioTestFolder::quoted(wav)
                                     + " synth 240 pinknoise gain -6"));
    const auto audio = readWithFramework(wav);
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->getNumSamples(), 240 * 44100);
    useModel("bank4_dyn.onnx");

    JobRun run;
    run.start(m_pool, sourceOf(*audio, 44100.0), m_processor);
    std::vector<double> seen;
    // Each distinct progress value is recorded until the callback sets an outcome, giving the
    // sequence of steps the job reported.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            const double p = run.task->getProgress();
            if (seen.empty() || p != seen.back())
                seen.push_back(p);
            return run.outcome >= 0;
        },
        120000));
    ASSERT_EQ(run.outcome, separationSucceeded);
    EXPECT_EQ(run.completedLogLines, 1);
    // At least 5 distinct values, rising and ending at 1, show that progress is reported between
    // chunks rather than only at the end.
    EXPECT_GE(seen.size(), 5u) << "progress is seen rising between chunks";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    ASSERT_EQ(run.results.size(), 4u);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < audio->getNumSamples(); ++j)
        {
            // Stems are laid out channel after channel, so sample j of channel c is at c ×
            // numSamples + j.
            const size_t i = static_cast<size_t>(c * audio->getNumSamples() + j);
            float sum = 0.0f;
            for (const auto& [name, stem] : run.results)
                sum += (*stem)[i];
            worst = std::max(worst, std::abs(sum - audio->getSample(c, j)));
        }
    EXPECT_LE(worst, 1e-5f);

    // Again, cancelled once a third is done: at most the chunk under way when the cancel came
    // still runs (counted in chunks, as wall time swings with the machine's load).
    const int chunks = 31; // 8 s chunks with 0.1 s overlap and padding
    auto* backend = dynamic_cast<Quillon_Backend*>(m_processor.backend.get());
    ASSERT_EQ(backend->getLastRunChunks(), chunks);
    JobRun cancelled;
    cancelled.start(m_pool, sourceOf(*audio, 44100.0), m_processor);
    // A progress of 0.3 is about 9 of the 31 chunks (0.3 × 31 = 9.3). The outcome check then
    // confirms the job had not already finished.
    ASSERT_TRUE(pumpUntil([&] { return cancelled.task->getProgress() >= 0.3 || cancelled.outcome >= 0; }, 120000));
    ASSERT_LT(cancelled.outcome, 0) << "still running";
    // Converts progress to whole chunks, for example 0.3 × 31 = 9.3, which rounds to 9.
    const auto chunksDone = [&] { return static_cast<int>(std::lround(cancelled.task->getProgress() * chunks)); };
    const int doneBefore = chunksDone();
    cancelled.task->cancel();
    const int doneAtCancel = chunksDone(); // a chunk may have ended between the two reads
    ASSERT_TRUE(cancelled.wait());
    EXPECT_EQ(cancelled.outcome, separationCancelled);
    EXPECT_EQ(cancelled.completedLogLines, 1);
    EXPECT_TRUE(cancelled.results.empty());
    // The cancelled run must have done at least the chunks seen before the cancel and at most one
    // more than were done at the cancel.
    EXPECT_GE(backend->getLastRunChunks(), doneBefore);
    EXPECT_LE(backend->getLastRunChunks(), doneAtCancel + 1);
}

TEST_F(SourceSeparationJobTest, A48kHzSongIsResampledBeforeSeparation)
{
    const auto wav = m_files.file("song48.wav");
    // A 3 s mono 48 kHz sweep from 300 to 900 Hz, which the job has to bring to 44.1 kHz.
    ASSERT_TRUE(AudioTestFolder::run("sox -D -n -r 48000 -c 1 -b 16 " + AudioTestFolder::quoted(wav)
                                     + " synth 3 sine 300:900 gain -3"));
    const auto audio = readWithFramework(wav);
    ASSERT_NE(audio, nullptr);
    useModel("gain4_22050.onnx");

    JobRun run;
    run.start(m_pool, sourceOf(*audio, 48000.0), m_processor);
    ASSERT_TRUE(run.wait());
    ASSERT_EQ(run.outcome, separationSucceeded);
    // The expected signal is the song resampled to 44100 Hz with SpeexResampler. A match within
    // 1e-6, after the Drums gain of 0.5, shows the job resampled it the same way before
    // separation.
    const auto resampled = SpeexResampler::resampleBuffer(*audio, audio->getNumSamples(), 48000, 44100, 4);
    ASSERT_EQ(resampled.getNumSamples(), 3 * 44100);
    const auto& drums = *run.results["Drums"];
    // The mono song comes back as two channels: 2 × 3 × 44100 samples.
    ASSERT_EQ(drums.size(), size_t(2 * 3 * 44100)) << "44100 Hz frames";
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c) // the mono song on both sides
        for (int j = 0; j < resampled.getNumSamples(); ++j)
            worst = std::max(
                worst, std::abs(drums[size_t(c * resampled.getNumSamples() + j)] - 0.5f * resampled.getSample(0, j)));
    EXPECT_LE(worst, 1e-6f);
}

TEST_F(SourceSeparationJobTest, FailuresExceptionsAndMissingAudioGiveTheirOutcome)
{
    juce::AudioBuffer<float> audio(2, 1000);
    audio.clear();
    auto fake = std::make_unique<FakeSeparationBackend>();
    auto* backend = fake.get();
    m_processor.backend = std::move(fake);

    struct Case
    {
        std::function<bool(const float* const*, int32_t, StemBufferMap&, const std::shared_ptr<ProgressMonitorTask>&)>
            process;
        bool withSource;
        int32_t outcome;
        const char* stdoutLine;
    };
    // Thrown exceptions, and runs that return true with no stems or plain false, all end as
    // separationFailed, with only exceptions printing to stdout. A null source gives
    // separationNoAudio.
    const Case cases[] = {
        { [](auto, auto, auto&, auto&) -> bool { throw std::runtime_error("out of tensors"); }, true, separationFailed,
          "!!! Exception caught in extracting STEMS: out of tensors\n" },
        { [](auto, auto, auto&, auto&) -> bool { throw 42; }, true, separationFailed,
          "!!! Unknown exception caught extracting STEMS\n" },
        { [](auto, auto, auto&, auto&) { return true; }, true, separationFailed, "" }, // true with no stems
        { [](auto, auto, auto&, auto&) { return false; }, true, separationFailed, "" },
        { {}, false, separationNoAudio, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.outcome);
        backend->process = c.process;
        // runs is reset for each case so the count below covers one job only.
        backend->runs = 0;
        testing::internal::CaptureStdout();
        JobRun run;
        run.start(m_pool, c.withSource ? sourceOf(audio, 44100.0) : nullptr, m_processor);
        const bool done = run.wait();
        const auto out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(done);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(out, c.stdoutLine);
        // Without a source the backend is never called.
        EXPECT_EQ(backend->runs, c.withSource ? 1 : 0);
        EXPECT_TRUE(run.results.empty());
        // Whatever the outcome, one completion line is logged before the callback runs.
        EXPECT_EQ(run.completedLogLines, 1);
    }
}
