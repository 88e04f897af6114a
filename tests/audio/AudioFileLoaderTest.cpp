/*
 * Checks the asynchronous audio file loader by starting loads through OpenAudioResource or
 * readAudioFile and recording every callback report in a Recorder. Each test pumps the message
 * loop until a report other than Started or Progress arrives, then checks the report sequence, the
 * one shared buffer and its samples against a direct read or a one-piece resample. The fixture
 * owns a temporary folder of generated tones, a format manager and a thread pool. blockPool fills
 * every pool thread with controllable jobs, so a load can be held in the queue and then cancelled
 * or dropped before it runs. WatchingReader wraps a real reader to record which threads exist
 * during reads and to cancel a load partway through its conversion.
 */
#include "audio/AudioFileLoader.h"

#include "audio/AudioTestFiles.h"
#include "audio/SignalMeasures.h"
#include "audio/SpeexResampler.h"
#include "core/BatchWorkers.h"
#include "core/MessageLoopTestUtils.h"
#include "core/PoolTestJobs.h"
#include "core/ProcessThreads.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

// One callback invocation as the test saw it, with enough context to check on which thread it
// arrived and whether the count it reports had already been published in the buffer.
struct Report
{
    ReferenceCountedBuffer::Ptr buffer;
    AudioFileLoader::CallbackStatus status;
    int samplesDone = 0;
    int userValue = 0;
    bool onMessageThread = false;
    int samplesLoadedThen = 0; // the buffer's published count when the report arrived
};

// Collects the loader's reports in the order they arrive.
struct Recorder
{
    std::vector<Report> reports;

    // The lambda captures this, so the Recorder has to outlive every report the load can still
    // deliver. It appends without a lock, and the tests assert that every report arrives on the
    // message thread.
    AudioFileLoader::LoadCallback callback()
    {
        return [this](ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int done, int user)
        {
            // -1 stands for a report that carries no buffer, as the failure and dropped-job cases
            // deliver.
            const int loaded = buffer != nullptr ? buffer->getNumSamplesLoaded() : -1;
            reports.push_back(
                { buffer, status, done, user, juce::MessageManager::getInstance()->isThisTheMessageThread(), loaded });
        };
    }

    // Any status other than Started or Progress counts as an end, so FileNotFound, NoReader and
    // Cancelled stop a wait just as Finished does.
    bool ended() const
    {
        for (const auto& r : reports)
            if (r.status != AudioFileLoader::Started && r.status != AudioFileLoader::Progress)
                return true;
        return false;
    }

    // Only valid once at least one report has arrived, since it reads reports.back().
    const Report& last() const { return reports.back(); }
};

// While it exists, it captures everything written through juce::Logger by installing itself as the
// current logger and removing itself on destruction. The lock is there because messages can come
// from pool threads while the test reads the lines.
struct CapturingLogger : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger(this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock sl(lock);
        lines.add(message);
    }

    juce::StringArray getLines() const
    {
        const juce::ScopedLock sl(lock);
        return lines;
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

// Copies one channel into a vector, the form that peakFrequency takes.
std::vector<float> channelSamples(const juce::AudioBuffer<float>& buffer, int channel)
{
    return { buffer.getReadPointer(channel), buffer.getReadPointer(channel) + buffer.getNumSamples() };
}

class AudioFileLoaderTest : public ::testing::Test
{
protected:
    AudioFileLoaderTest() { m_formats.registerBasicFormats(); }

    // This body runs before the members are destroyed, so pending and running jobs are stopped
    // while the format manager and the file folder they use still exist.
    ~AudioFileLoaderTest() override { m_pool.StopAllJobs({}); }

    // Bundles the fixture's pool and format manager, which every load in these tests shares.
    AudioFileLoader::Services services() { return { m_pool, m_formats }; }

    // Starts a load and pumps the message loop until its final report.
    std::shared_ptr<ProgressMonitorTask> loadAndWait(const juce::String& path, Recorder& recorder,
                                                     double targetRate = 44100.0, int userValue = 7)
    {
        // The default user value 7 is echoed back in every report, which lets tests confirm the
        // value is passed through.
        auto task = AudioFileLoader::OpenAudioResource(services(), path, recorder.callback(), targetRate, userValue);
        // EXPECT rather than ASSERT, so a timeout is recorded and the task is still returned to
        // the caller.
        EXPECT_TRUE(pumpUntil([&] { return recorder.ended(); }, 30000));
        return task;
    }

    // Occupies every pool thread until release() (or the pool's exit signal; a cancelled task
    // does not stop them) so that the next job stays queued.
    void blockPool()
    {
        // One blocker per pool thread. Each blocker waits for release, so once all have started,
        // any job added later has to wait in the queue.
        for (int i = 0; i < ProgressMonitoredThreadPool::numThreads; ++i)
        {
            m_blockers.push_back(std::make_shared<JobProbe>());
            m_pool.addJob(new ControlledTestJob("Blocker", m_blockers.back(), { false, false }));
        }
        // Waiting for every blocker to start guarantees all threads are taken before the caller
        // queues its load. The ASSERT returns from this helper early on a timeout.
        for (auto& probe : m_blockers)
            ASSERT_TRUE(probe->startedEvent.wait(10000));
    }

    // The probes stay in m_blockers after release. A second blockPool call only adds more, which
    // is why the conversion test clears the list between rounds.
    void releasePool()
    {
        for (auto& probe : m_blockers)
            probe->release.signal();
    }

    AudioTestFolder m_files;
    juce::AudioFormatManager m_formats;
    ProgressMonitoredThreadPool m_pool;
    std::vector<std::shared_ptr<JobProbe>> m_blockers;
};

TEST_F(AudioFileLoaderTest, StereoWavReportsStartProgressAndFinishOnTheMessageThreadAndDecodesEverySample)
{
    const auto wav = m_files.makeTone("song.wav", 44100, 2, 10.0);
    const auto expected = readWithFramework(wav);
    ASSERT_NE(expected, nullptr);
    const int length = expected->getNumSamples();

    Recorder recorder;
    // No blocker is involved here, so the job can start at once. The checks that follow still
    // require that nothing is reported from inside this call.
    auto task = AudioFileLoader::OpenAudioResource(services(), wav.getFullPathName(), recorder.callback(), 44100.0, 7);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->m_title, "Load Audio");
    EXPECT_TRUE(recorder.reports.empty()) << "no report from inside the starting call";
    ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }, 30000));

    const auto& reports = recorder.reports;
    // At least Started, one Progress and Finished. The ten-second tone spans several chunks.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().status, AudioFileLoader::Started);
    EXPECT_EQ(reports.front().samplesDone, 0);
    EXPECT_EQ(recorder.last().status, AudioFileLoader::Finished);
    EXPECT_EQ(recorder.last().samplesDone, length);

    int previous = 0;
    for (size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(reports[i].onMessageThread);
        EXPECT_EQ(reports[i].userValue, 7);
        EXPECT_EQ(reports[i].buffer, reports.front().buffer) << "one buffer for the whole load";
        // The first and last reports are excluded, so every report in between must be Progress,
        // with strictly rising counts that never exceed what the buffer had published when the
        // report arrived.
        if (i > 0 && i + 1 < reports.size())
        {
            EXPECT_EQ(reports[i].status, AudioFileLoader::Progress);
            EXPECT_GT(reports[i].samplesDone, previous);
            EXPECT_LE(reports[i].samplesDone, reports[i].samplesLoadedThen) << "reported samples are published";
            previous = reports[i].samplesDone;
        }
    }

    const auto& buffer = *reports.front().buffer;
    EXPECT_EQ(buffer.name, "allAudio");
    EXPECT_EQ(buffer.sampleRate, 44100.0);
    EXPECT_EQ(buffer.getNumSamplesLoaded(), length);
    ASSERT_EQ(buffer.buffer.getNumChannels(), 2);
    ASSERT_EQ(buffer.buffer.getNumSamples(), length);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        // Subtracting the framework's own read of the same file leaves a zero magnitude only if
        // every decoded sample is bit-identical.
        auto difference = buffer.buffer;
        difference.addFrom(ch, 0, *expected, ch, 0, length, -1.0f);
        EXPECT_EQ(difference.getMagnitude(ch, 0, length), 0.0f);
    }
}

TEST_F(AudioFileLoaderTest, ProgressReportsDoNotPileUpWhileTheMessageThreadIsBusy)
{
    const auto wav = m_files.makeTone("song.wav", 44100, 2, 10.0); // 14 chunks
    Recorder recorder;
    auto task = AudioFileLoader::OpenAudioResource(services(), wav.getFullPathName(), recorder.callback(), 44100.0, 0);
    ASSERT_NE(task, nullptr);

    // Let the whole file decode without running the message loop.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    // Polls the job count without running the message loop, so every report the job posts is still
    // waiting when decoding ends.
    while (m_pool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(2);
    ASSERT_EQ(m_pool.getNumJobs(), 0);

    ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }));
    // Although many chunks were decoded, the pending Progress reports collapse into one that
    // carries the newest count.
    ASSERT_EQ(recorder.reports.size(), 3u) << "Started, one Progress with the newest count, Finished";
    EXPECT_EQ(recorder.reports[1].status, AudioFileLoader::Progress);
    EXPECT_EQ(recorder.reports[1].samplesDone, recorder.last().samplesDone);
    EXPECT_EQ(recorder.last().status, AudioFileLoader::Finished);
}

TEST_F(AudioFileLoaderTest, FileAtAnotherRateIsResampledToTheExactLengthAndStaysAligned)
{
    const auto wav = m_files.makeTone("song48.wav", 48000, 2, 3.0);
    const auto original = readWithFramework(wav);
    ASSERT_NE(original, nullptr);
    const int fileLength = original->getNumSamples();

    Recorder recorder;
    loadAndWait(wav.getFullPathName(), recorder, 44100.0);
    ASSERT_EQ(recorder.last().status, AudioFileLoader::Finished);
    const auto& buffer = *recorder.last().buffer;

    // For example, 3 s at 48000 Hz is 144000 samples, and 144000 * 44100 / 48000 = 132300. The
    // product, 6350400000, overflows an int, hence the 64-bit multiply.
    const auto expectedLength = static_cast<int>(static_cast<juce::int64>(fileLength) * 44100 / 48000);
    EXPECT_NEAR(buffer.buffer.getNumSamples(), expectedLength, 1);
    // The final count equals the buffer length, so the whole resampled length counts as decoded.
    EXPECT_EQ(recorder.last().samplesDone, buffer.buffer.getNumSamples());
    EXPECT_EQ(buffer.sampleRate, 44100.0);

    // The same conversion done in one piece: chunked decoding must neither shift nor change it.
    const auto reference = SpeexResampler::resampleBuffer(*original, fileLength, 48000, 44100, 4);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        // The two lengths may differ by one sample, so only the common part is compared.
        const int n = std::min(reference.getNumSamples(), buffer.buffer.getNumSamples());
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(buffer.buffer.getSample(ch, i) - reference.getSample(ch, i)));
        EXPECT_LT(worst, 1.0e-4f);
        // Each generated channel carries its own tone, 55 * (6 - ch) Hz: 330 Hz on channel 0 and
        // 275 Hz on channel 1. A swapped or shifted channel would show up here.
        EXPECT_NEAR(peakFrequency(channelSamples(buffer.buffer, ch), 44100), 55.0 * (6 - ch), 0.5);
    }
}

TEST_F(AudioFileLoaderTest, SixChannelFileKeepsEveryChannel)
{
    const auto wav = m_files.makeTone("surround.wav", 44100, 6, 2.0);
    Recorder recorder;
    loadAndWait(wav.getFullPathName(), recorder);
    ASSERT_EQ(recorder.last().status, AudioFileLoader::Finished);
    const auto& buffer = recorder.last().buffer->buffer;
    // All six channels must survive, with none dropped or folded into stereo.
    ASSERT_EQ(buffer.getNumChannels(), 6);
    for (int ch = 0; ch < 6; ++ch)
    {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(peakFrequency(channelSamples(buffer, ch), 10000), 55.0 * (6 - ch), 0.5);
    }
}

TEST_F(AudioFileLoaderTest, BadPathsAndUnreadableFilesAnswerOnceWithoutBufferOrTask)
{
    m_files.makeRandomBytes("noise.wav", 20000);
    m_files.folder().getChildFile("folder.wav").createDirectory();
    struct Case
    {
        const char* name;
        juce::String path;
        AudioFileLoader::CallbackStatus status;
    };
    // An empty path, a relative name, a missing file and a folder all count as FileNotFound. A
    // file with random bytes and one with an unknown extension exist but give NoReader.
    const Case cases[] = {
        { "empty path", {}, AudioFileLoader::FileNotFound },
        { "missing file", m_files.file("missing.wav").getFullPathName(), AudioFileLoader::FileNotFound },
        { "folder", m_files.file("folder.wav").getFullPathName(), AudioFileLoader::FileNotFound },
        { "relative path", "song.wav", AudioFileLoader::FileNotFound },
        { "random bytes", m_files.file("noise.wav").getFullPathName(), AudioFileLoader::NoReader },
        { "unknown extension", m_files.makeRandomBytes("noise.xyz", 100).getFullPathName(), AudioFileLoader::NoReader },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto task = AudioFileLoader::OpenAudioResource(services(), c.path, recorder.callback(), 44100.0, 3);
        // A failed open returns no task. The only sign of failure is the single report that
        // follows.
        EXPECT_EQ(task, nullptr);
        EXPECT_TRUE(recorder.reports.empty()) << "answered asynchronously";
        ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }));
        // Keeps the loop running a further 20 ms after the end, so any stray second report would
        // be caught by the size check.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // nothing else may follow
        ASSERT_EQ(recorder.reports.size(), 1u);
        EXPECT_EQ(recorder.last().status, c.status);
        EXPECT_EQ(recorder.last().buffer, nullptr);
        EXPECT_EQ(recorder.last().userValue, 3);
        EXPECT_TRUE(recorder.last().onMessageThread);
    }
    // No job was queued for any of the failed opens.
    EXPECT_EQ(m_pool.getNumJobs(), 0);
}

TEST_F(AudioFileLoaderTest, CancellingTheTaskEndsWithCancelledAndThePartDecodedSoFar)
{
    const auto wav = m_files.makeTone("song.wav", 44100, 2, 10.0);
    // Holds every pool thread, so the load job is still queued when the task is cancelled.
    blockPool();
    Recorder recorder;
    auto task = AudioFileLoader::OpenAudioResource(services(), wav.getFullPathName(), recorder.callback(), 44100.0, 0);
    ASSERT_NE(task, nullptr);
    // The cancel comes before the job runs. Even so, the job reports Started and decodes exactly
    // one chunk before it sees the cancel and stops.
    task->cancel();
    releasePool();

    ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }, 30000));
    EXPECT_EQ(recorder.reports.front().status, AudioFileLoader::Started);
    const auto& end = recorder.last();
    EXPECT_EQ(end.status, AudioFileLoader::Cancelled);
    ASSERT_NE(end.buffer, nullptr);
    // A cancelled load still hands over its buffer, and the count it reports matches what the
    // buffer has published.
    EXPECT_EQ(end.samplesDone, end.buffer->getNumSamplesLoaded());
    EXPECT_EQ(end.samplesDone, AudioFileLoader::chunkSize) << "stops after the chunk it was decoding";
    EXPECT_LT(end.samplesDone, end.buffer->buffer.getNumSamples());
    // The task's progress reaches 1.0 after a cancel too, so a progress display can close.
    EXPECT_TRUE(pumpUntil([&] { return task->getProgress() >= 1.0; }));
}

// What a WatchingReader saw; shared, since the job deletes its reader when it is done.
struct ReadWatch
{
    // cancelAt is the sample position at which the first read reaching it cancels the task. It is
    // set high enough never to be reached when no cancel is wanted.
    explicit ReadWatch(juce::int64 cancelAtSample)
        : cancelAt(cancelAtSample)
    {
    }

    const juce::int64 cancelAt;
    std::mutex mutex;
    // Set by the test only after readAudioFile has returned the task, under the mutex. Reads
    // before that point cannot cancel.
    std::shared_ptr<ProgressMonitorTask> task;
    // Stays -1 until the cancel fires. After that it holds the end position of the read that
    // triggered the cancel.
    juce::int64 cancelledAt = -1;
    // Counts reads that began after the cancel. The test expects zero, meaning no further batch
    // was decoded.
    int readsAfterCancel = 0;
    std::set<std::string> seenThreads;
};

// Hands on another reader's samples. Every read (the loading thread decoding the next batch
// while the workers convert the one before) notes the threads alive; the first read that
// reaches the watch's cancelAt cancels the load's task.
class WatchingReader : public juce::AudioFormatReader
{
public:
    // Copies the inner reader's rate, depth, length, channel count and float flag, so the loader
    // sizes and converts exactly as it would for the wrapped file. The base class gets no stream
    // of its own.
    WatchingReader(std::unique_ptr<juce::AudioFormatReader> inner, std::shared_ptr<ReadWatch> watch)
        : juce::AudioFormatReader(nullptr, inner->getFormatName())
        , m_inner(std::move(inner))
        , m_watch(std::move(watch))
    {
        sampleRate = m_inner->sampleRate;
        bitsPerSample = m_inner->bitsPerSample;
        lengthInSamples = m_inner->lengthInSamples;
        numChannels = m_inner->numChannels;
        usesFloatingPointData = m_inner->usesFloatingPointData;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        auto& watch = *m_watch;
        // The lock serialises the inner reader and the watch's fields against the test thread,
        // which reads them after the load ends.
        const std::lock_guard<std::mutex> lock(watch.mutex);
        watch.readsAfterCancel += watch.cancelledAt >= 0 ? 1 : 0;
        // Snapshotting the process's threads during every read is how the test later counts the
        // conversion workers that ran alongside decoding.
        for (const auto& id : processThreadIds())
            watch.seenThreads.insert(id);
        const bool ok = m_inner->readSamples(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                             numSamples);
        // The cancel fires after the read that ends at or past cancelAt. With 960000 file samples
        // and cancelAt 640000, the batch covering sample 640000 triggers it, and that batch itself
        // is still read.
        if (watch.cancelledAt < 0 && watch.task != nullptr && startSampleInFile + numSamples >= watch.cancelAt)
        {
            watch.cancelledAt = startSampleInFile + numSamples;
            watch.task->cancel();
        }
        return ok;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> m_inner;
    const std::shared_ptr<ReadWatch> m_watch;
};

// Converting a file at another rate runs on worker threads the job starts once and ends before
// its final report: over many batches no more threads than cores come and go, and when the
// report arrives every one of them is gone. A cancel in the middle of the conversion stops the
// load at the batch in hand, with what it reports decoded converted correctly.
TEST_F(AudioFileLoaderTest, ConversionWorkersAreTheJobsOwnAndStopWithIt)
{
    // 20 s at 48000 Hz gives 960000 samples, enough batches to tell workers started once from
    // workers started per batch.
    const auto wav = m_files.makeTone("long48.wav", 48000, 2, 20.0);
    const auto original = readWithFramework(wav);
    ASSERT_NE(original, nullptr);
    const auto reference = SpeexResampler::resampleBuffer(*original, original->getNumSamples(), 48000, 44100, 4);

    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        // With a cancel, it fires at 960000 * 2 / 3 = 640000. Otherwise cancelAt is 1920000, which
        // no read reaches, so the load runs to Finished.
        const juce::int64 cancelAt = cancel ? original->getNumSamples() * 2 / 3 : original->getNumSamples() * 2;
        blockPool();
        // Taken after the blockers are running, so pool threads and blockers are already in this
        // baseline. The timer thread is left out of both snapshots because it may appear at any
        // time.
        const auto before = withoutTimerThread(processThreadIds());
        auto watch = std::make_shared<ReadWatch>(cancelAt);
        std::unique_ptr<juce::AudioFormatReader> reader = std::make_unique<WatchingReader>(
            std::unique_ptr<juce::AudioFormatReader>(m_formats.createReaderFor(wav)), watch);

        Recorder recorder;
        std::set<std::string> threadsAtEnd;
        int liveWorkersAtEnd = -1;
        auto record = recorder.callback();
        // readAudioFile is called directly so that the wrapped reader, rather than one opened from
        // the path, is what the job decodes.
        auto task = AudioFileLoader::readAudioFile(
            m_pool, reader, 44100.0,
            [&](ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int done, int user)
            {
                // The threads and the live worker count are captured inside the final report,
                // which is the point by which the workers must already be gone.
                if (status == AudioFileLoader::Finished || status == AudioFileLoader::Cancelled)
                {
                    threadsAtEnd = processThreadIds();
                    liveWorkersAtEnd = BatchWorkers::liveThreadCount();
                }
                record(std::move(buffer), status, done, user);
            },
            0, AudioFileLoader::loadAudioJobTitle);
        ASSERT_NE(task, nullptr);
        {
            const std::lock_guard<std::mutex> lock(watch->mutex);
            // The pool is still blocked, so the job cannot have read anything before the watch
            // learns its task.
            watch->task = task;
        }
        releasePool();
        ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }, 30000));
        const auto& end = recorder.last();

        EXPECT_EQ(liveWorkersAtEnd, 0);
        std::vector<std::string> outlived;
        threadsAtEnd = withoutTimerThread(threadsAtEnd);
        // Any thread present at the final report but absent from the baseline has outlived the
        // job.
        std::set_difference(threadsAtEnd.begin(), threadsAtEnd.end(), before.begin(), before.end(),
                            std::back_inserter(outlived));
        EXPECT_TRUE(outlived.empty()) << outlived.size() << " threads outlived the job";

        const std::lock_guard<std::mutex> lock(watch->mutex);
        std::vector<std::string> workers;
        const auto seen = withoutTimerThread(watch->seenThreads);
        // Threads seen during reads but absent from the baseline are the job's own workers. There
        // must be at least one, and no more than BatchWorkers::maxThreads(); more would mean
        // threads were created per batch.
        std::set_difference(seen.begin(), seen.end(), before.begin(), before.end(), std::back_inserter(workers));
        EXPECT_GE(workers.size(), 1u) << "the conversion ran side by side";
        EXPECT_LE(workers.size(), static_cast<size_t>(BatchWorkers::maxThreads())) << "threads were started per batch";

        ASSERT_NE(end.buffer, nullptr);
        EXPECT_EQ(end.samplesDone, end.buffer->getNumSamplesLoaded());
        if (cancel)
        {
            EXPECT_EQ(end.status, AudioFileLoader::Cancelled);
            ASSERT_GE(watch->cancelledAt, 0);
            EXPECT_EQ(watch->readsAfterCancel, 0) << "no batch decoded after the cancel";
            // The converted count may not pass what had been read: 640000 * 44100 / 48000 = 588000
            // when the triggering read ends exactly at cancelAt.
            EXPECT_LE(end.samplesDone, watch->cancelledAt * 44100 / 48000) << "no more than was decoded";
            EXPECT_LT(end.samplesDone, end.buffer->buffer.getNumSamples());
        }
        else
        {
            EXPECT_EQ(end.status, AudioFileLoader::Finished);
            EXPECT_EQ(end.samplesDone, end.buffer->buffer.getNumSamples());
        }
        float worst = 0.0f;
        // Only the samples reported as done are compared with the reference, so a cancelled load
        // must also have converted its reported part correctly.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < std::min(end.samplesDone, reference.getNumSamples()); ++i)
                worst = std::max(worst, std::abs(end.buffer->buffer.getSample(ch, i) - reference.getSample(ch, i)));
        EXPECT_LT(worst, 1.0e-4f) << "the samples reported decoded are converted";
        // Drops the released probes so the next round's blockPool starts from an empty list.
        m_blockers.clear();
    }
}

TEST_F(AudioFileLoaderTest, JobRemovedBeforeItRanStillEndsTheLoad)
{
    const auto wav = m_files.makeTone("song.wav", 44100, 1, 1.0);
    blockPool();
    Recorder recorder;
    // The load job is queued behind the blockers and has not run when the pool is stopped.
    ASSERT_NE(AudioFileLoader::OpenAudioResource(services(), wav.getFullPathName(), recorder.callback(), 0.0, 0),
              nullptr);
    // The queued load is dropped before the blockers are told to exit: it never runs.
    m_pool.StopAllJobs({});

    ASSERT_TRUE(pumpUntil([&] { return recorder.ended(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Exactly one ending report is allowed, even though the job never executed to send it itself.
    int endings = 0;
    for (const auto& r : recorder.reports)
        endings += r.status == AudioFileLoader::Cancelled || r.status == AudioFileLoader::Finished ? 1 : 0;
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(recorder.last().status, AudioFileLoader::Cancelled);
    // No decoding ever started, so the Cancelled report carries no buffer.
    EXPECT_EQ(recorder.last().buffer, nullptr) << "it never decoded";
}

TEST_F(AudioFileLoaderTest, EmptyFileStartsAndFinishesWithoutProgress)
{
    auto file = m_files.file("empty.wav");
    {
        // The writer is destroyed at the end of the block, which finishes the file as a WAV header
        // with zero samples.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
    }
    Recorder recorder;
    loadAndWait(file.getFullPathName(), recorder);
    // Started followed directly by Finished: a zero-length file produces no Progress report.
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[0].status, AudioFileLoader::Started);
    EXPECT_EQ(recorder.reports[1].status, AudioFileLoader::Finished);
    EXPECT_EQ(recorder.reports[1].samplesDone, 0);
}

TEST_F(AudioFileLoaderTest, TruncatedMp3LoadsWithASilentTailAndAnErrorInTheLog)
{
    const auto wav = m_files.makeTone("song.wav", 44100, 2, 4.0);
    const auto mp3 = m_files.makeMp3("song.mp3", wav);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(mp3.loadFileAsData(bytes));
    auto truncated = m_files.file("cut.mp3");
    // Keeps only the first half of the MP3's bytes, so the stream ends while its header still
    // announces four seconds.
    truncated.replaceWithData(bytes.getData(), bytes.getSize() / 2);

    CapturingLogger logger;
    Recorder recorder;
    loadAndWait(truncated.getFullPathName(), recorder);
    ASSERT_EQ(recorder.last().status, AudioFileLoader::Finished);
    const auto& buffer = recorder.last().buffer->buffer;
    const int length = buffer.getNumSamples();
    // The tolerance of 1152 is one MPEG audio frame. The buffer keeps the announced length rather
    // than the decodable one.
    EXPECT_NEAR(length, 4 * 44100, 1152) << "the length the file announces";
    // The first third holds the tone, and the last third is exact silence where nothing could be
    // decoded.
    EXPECT_GT(buffer.getMagnitude(0, 0, length / 3), 0.1f);
    EXPECT_EQ(buffer.getMagnitude(0, length * 2 / 3, length / 3), 0.0f);

    bool logged = false;
    // The loader must have logged a line that starts with "ERROR: " and names the truncated file.
    for (const auto& line : logger.getLines())
        logged = logged || (line.startsWith("ERROR: ") && line.contains("cut.mp3"));
    EXPECT_TRUE(logged) << logger.getLines().joinIntoString("\n");
}

} // namespace

// Every format the program opens, at both common rates and in mono, stereo and
// six channels, comes out of a load at the song rate with its length and its
// tones intact.
TEST_F(AudioFileLoaderTest, EveryFormatLoadsToTheSongRateWithItsLengthAndTones)
{
    // Runs an external encoder as "command output input" with both paths quoted, and returns the
    // output file. The existence check in the loop catches a failed encoder.
    const auto encode = [&](const juce::String& command, const juce::File& wav, const juce::String& name)
    {
        auto out = m_files.file(name);
        AudioTestFolder::run(command + " " + AudioTestFolder::quoted(out) + " " + AudioTestFolder::quoted(wav));
        return out;
    };
    constexpr double seconds = 2.0;
    const auto mono44 = m_files.makeTone("mono44.wav", 44100, 1, seconds);
    const auto stereo48 = m_files.makeTone("stereo48.wav", 48000, 2, seconds);
    const auto six48 = m_files.makeTone("six48.wav", 48000, 6, seconds);
    const auto six44 = m_files.makeTone("six44.wav", 44100, 6, seconds);

    struct Case
    {
        const char* name;
        juce::File file;
        int channels;
        int lengthTolerance; // lossy encoders may pad or trim a little
    };
    // Mixes formats, channel counts and rates of 44.1, 48, 22.05 and 44.056 kHz, so both the
    // pass-through path and the resampling path are covered for each container.
    const Case cases[] = {
        { "WAV mono 44.1", mono44, 1, 1 },
        { "WAV 6ch 48", six48, 6, 1 },
        { "AIFF stereo 48", m_files.makeTone("stereo48.aiff", 48000, 2, seconds), 2, 1 },
        { "FLAC 6ch 44.1", encode("flac --silent -o", six44, "six44.flac"), 6, 1 },
        { "FLAC stereo 48", encode("flac --silent -o", stereo48, "stereo48.flac"), 2, 1 },
        { "Ogg 6ch 48", encode("oggenc --quiet -o", six48, "six48.ogg"), 6, 1200 },
        { "Ogg mono 44.1", encode("oggenc --quiet -o", mono44, "mono44.ogg"), 1, 1200 },
        { "MP3 stereo 48", m_files.makeMp3("stereo48.mp3", stereo48), 2, 1200 },
        { "MP3 mono 44.1", m_files.makeMp3("mono44.mp3", mono44), 1, 1200 },
        { "WAV stereo 22.05", m_files.makeTone("stereo22.wav", 22050, 2, seconds), 2, 1 },
        // Rates whose common period is long are converted channel by channel, front to back.
        { "WAV stereo 44.056", m_files.makeTone("stereo44056.wav", 44056, 2, seconds), 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.file.existsAsFile());
        Recorder recorder;
        loadAndWait(c.file.getFullPathName(), recorder);
        ASSERT_EQ(recorder.last().status, AudioFileLoader::Finished);
        const auto& buffer = *recorder.last().buffer;
        EXPECT_EQ(buffer.sampleRate, 44100.0);
        ASSERT_EQ(buffer.buffer.getNumChannels(), c.channels);
        // Two seconds at the 44100 Hz target is 88200 samples, give or take each case's tolerance.
        EXPECT_NEAR(buffer.buffer.getNumSamples(), 44100 * seconds, c.lengthTolerance);
        // Vorbis keeps its own order of surround channels: compare the tones as a set.
        std::vector<double> found, expected;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Rounding to whole hertz lets the sorted lists be compared for exact equality, for
            // example {275, 330} for stereo.
            found.push_back(std::round(peakFrequency(channelSamples(buffer.buffer, ch), 44100)));
            expected.push_back(55.0 * (6 - ch));
        }
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
}
