/*
 * Checks the stem loader, which opens several files as tracks of one MultiMixer, reports
 * MixerCreated and then a final status on the message thread. Each test calls OpenStemAudioFiles
 * with fixture services whose stemTracks hook returns m_stemTracks and whose showWarning hook
 * appends to m_warnings. It then pumps the message loop until a status other than MixerCreated
 * arrives. TitleRecorder listens to the pool, so the tests can see which per-file "Loading Stem n"
 * jobs were added, or that none were. Blocking jobs on every pool thread keep those file jobs
 * queued, so cancellation can be tested before any buffer exists.
 */
#include "audio/AudioStemFilesLoader.h"

#include "core/MessageLoopTestUtils.h"
#include "core/PoolTestJobs.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "audio/AudioTestFiles.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One callback invocation, with the mixer it carried and whether it came on the message thread.
struct Report
{
    std::shared_ptr<MultiMixer> mixer;
    AudioStemFilesLoader::CallbackStatus status;
    bool onMessageThread = false;
};

// Records the title of every task added to the pool, blockers included.
struct TitleRecorder : ProgressMonitoredThreadPool::Listener
{
    void taskAdded(std::shared_ptr<ProgressMonitorTask> task) override { titles.push_back(task->m_title); }
    void taskFinished(std::shared_ptr<ProgressMonitorTask>) override { }
    std::vector<std::string> titles;
};

class AudioStemFilesLoaderTest : public ::testing::Test
{
protected:
    AudioStemFilesLoaderTest()
    {
        m_formats.registerBasicFormats();
        m_pool.addListener(&m_titles);
    }

    // Jobs are stopped before the listener is removed, so no task is added while m_titles is going
    // away.
    ~AudioStemFilesLoaderTest() override
    {
        m_pool.StopAllJobs({});
        m_pool.removeListener(&m_titles);
    }

    AudioStemFilesLoader::Services services()
    {
        // The two empty slots are the stemTracks and showWarning hooks, filled in below with
        // lambdas that capture the fixture.
        AudioStemFilesLoader::Services s { m_pool, m_formats, {}, {} };
        s.stemTracks = [this] { return m_stemTracks; };
        s.showWarning
            = [this](const juce::String& title, const juce::String& text) { m_warnings.add(title + ": " + text); };
        return s;
    }

    // The two integer arguments must be 0 in every report the stem loader delivers.
    AudioStemFilesLoader::StemLoadCallback callback()
    {
        return [this](std::shared_ptr<MultiMixer> mixer, AudioStemFilesLoader::CallbackStatus status, int a, int b)
        {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
            m_reports.push_back({ mixer, status, juce::MessageManager::getInstance()->isThisTheMessageThread() });
        };
    }

    // Every status other than MixerCreated ends a load, including NoReader and Cancelled.
    bool ended() const
    {
        for (const auto& r : m_reports)
            if (r.status != AudioStemFilesLoader::MixerCreated)
                return true;
        return false;
    }

    std::shared_ptr<ProgressMonitorTask> loadAndWait(const std::vector<juce::File>& files,
                                                     const std::vector<bool>& flags = {}, bool applyIgnoreFlags = false)
    {
        auto task
            = AudioStemFilesLoader::OpenStemAudioFiles(services(), files, callback(), 44100.0, flags, applyIgnoreFlags);
        EXPECT_TRUE(m_reports.empty()) << "nothing happens inside the starting call";
        EXPECT_TRUE(pumpUntil([&] { return ended(); }, 30000));
        // The 20 ms run after the end lets any report that follows the final one show up in the
        // size checks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // nothing may follow the end
        return task;
    }

    std::vector<juce::File> makeStems(const juce::StringArray& names, int channels = 2)
    {
        std::vector<juce::File> files;
        for (const auto& name : names)
            files.push_back(m_files.makeTone(name + ".wav", 44100, channels, 2.0));
        return files;
    }

    // Returns nullptr for an empty track slot or for a track of another source type.
    ProgressableMemoryAudioSource* trackSource(const MultiMixer& mixer, int n)
    {
        return dynamic_cast<ProgressableMemoryAudioSource*>(mixer.getTrack(n).get());
    }

    AudioTestFolder m_files;
    juce::AudioFormatManager m_formats;
    ProgressMonitoredThreadPool m_pool;
    TitleRecorder m_titles;
    std::vector<AudioStemFilesLoader::StemTrackInfo> m_stemTracks;
    juce::StringArray m_warnings;
    std::vector<Report> m_reports;
};

TEST_F(AudioStemFilesLoaderTest, ThreeFilesGiveOneMixerOfThreeTracksNamedAfterTheFiles)
{
    const auto files = makeStems({ "Drums", "Bass", "Vocals" });
    auto task = loadAndWait(files);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->m_title, "Loading Stems");

    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[0].status, AudioStemFilesLoader::MixerCreated);
    EXPECT_EQ(m_reports[1].status, AudioStemFilesLoader::Finished);
    EXPECT_TRUE(m_reports[0].onMessageThread && m_reports[1].onMessageThread);
    ASSERT_NE(m_reports[0].mixer, nullptr);
    EXPECT_EQ(m_reports[1].mixer, m_reports[0].mixer);
    // One pool job per requested file, numbered from 1 in file order.
    EXPECT_EQ(m_titles.titles, (std::vector<std::string> { "Loading Stem 1", "Loading Stem 2", "Loading Stem 3" }));
    EXPECT_EQ(task->getProgress(), 1.0);

    auto& mixer = *m_reports[0].mixer;
    EXPECT_EQ(mixer.getNumTracks(), 3);
    EXPECT_EQ(mixer.getTrackNames(), (std::vector<juce::String> { "Drums", "Bass", "Vocals" }));
    EXPECT_EQ(mixer.getChannelsPerTrack(), (std::vector<int> { 2, 2, 2 }));
    EXPECT_EQ(mixer.getSampleRate(), 44100.0);
    // Each stem is two seconds at 44100 Hz: 88200 samples.
    EXPECT_EQ(mixer.getTotalLength(), 2 * 44100);
    for (int n = 0; n < 3; ++n)
    {
        auto* source = trackSource(mixer, n);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->getNumSamplesDecoded(), 2 * 44100) << n;
    }

    // The mixer plays the three tones summed.
    mixer.prepareToPlay(4096, 44100.0);
    mixer.setNextReadPosition(10000);
    juce::AudioBuffer<float> out(2, 4096);
    mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 4096));
    const auto* drums = trackSource(mixer, 0);
    const float expected = 3.0f * drums->getBuffer()->buffer.getSample(0, 10000 + 17);
    EXPECT_NEAR(out.getSample(0, 17), expected, 1.0e-5f) << "identical tones, so three times one";
}

TEST_F(AudioStemFilesLoaderTest, FlagsAndIgnoredStemTracksLeaveTheirTracksEmpty)
{
    struct Case
    {
        const char* name;
        std::vector<bool> flags;
        bool applyIgnoreFlags;
        std::vector<AudioStemFilesLoader::StemTrackInfo> stemTracks;
        std::vector<bool> loaded;
    };
    // A flag of false skips its file, and files past the end of the flags load. With ignore flags
    // applied, a stem track whose name matches a file regardless of case and whose second value is
    // true leaves that file unloaded. A track count different from the file count, or ignore flags
    // not applied, loads every file.
    const Case cases[] = {
        { "explicit flags skip a file", { true, false }, false, {}, { true, false } },
        { "files beyond the flags load", { false }, false, {}, { false, true } },
        { "ignored stem track named like the file",
          {},
          true,
          { { "BASS", true }, { "drums", false } },
          { true, false } },
        { "no matching track loads the file", {}, true, { { "Guitar", true }, { "Drums", false } }, { true, true } },
        { "track count differs: everything loads", {}, true, { { "Bass", true } }, { true, true } },
        { "ignore flags not applied", {}, false, { { "Bass", true }, { "Drums", false } }, { true, true } },
    };
    const auto files = makeStems({ "Drums", "Bass" });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_reports.clear();
        m_stemTracks = c.stemTracks;
        loadAndWait(files, c.flags, c.applyIgnoreFlags);
        ASSERT_EQ(m_reports.size(), 2u);
        EXPECT_EQ(m_reports[1].status, AudioStemFilesLoader::Finished);
        const auto& mixer = *m_reports[1].mixer;
        ASSERT_EQ(mixer.getNumTracks(), 2);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(mixer.getTrack(n) != nullptr, c.loaded[static_cast<size_t>(n)]) << n;
        EXPECT_EQ(mixer.getChannelsPerTrack(), (std::vector<int> { 2, 2 })) << "counted even when skipped";
    }
    // Skipping by flag or by stem track is not a failure, so no warning is shown.
    EXPECT_TRUE(m_warnings.isEmpty());
}

TEST_F(AudioStemFilesLoaderTest, UnreadableFilesWarnAndTheOthersStillLoad)
{
    auto files = makeStems({ "Drums" });
    files.push_back(m_files.makeRandomBytes("Noise.wav", 5000));
    loadAndWait(files);
    // A single warning covers the unreadable file, and the readable one still loads.
    EXPECT_EQ(m_warnings, juce::StringArray("Audio Stem Loader: Unable to read all audio files"));
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1].status, AudioStemFilesLoader::Finished);
    const auto& mixer = *m_reports[1].mixer;
    ASSERT_EQ(mixer.getNumTracks(), 2);
    EXPECT_NE(mixer.getTrack(0), nullptr);
    EXPECT_EQ(mixer.getTrack(1), nullptr);
    // The unreadable slot stays empty and counts zero channels, unlike a skipped file, which still
    // counts its channels.
    EXPECT_EQ(mixer.getChannelsPerTrack(), (std::vector<int> { 2, 0 }));
}

TEST_F(AudioStemFilesLoaderTest, NothingReadableEndsWithNoReaderAndNoMixer)
{
    loadAndWait({ m_files.makeRandomBytes("a.wav", 5000), m_files.file("missing.wav") });
    // No file could be read, so there is no MixerCreated, just a single NoReader, and no file job
    // is queued.
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].status, AudioStemFilesLoader::NoReader);
    EXPECT_EQ(m_reports[0].mixer, nullptr);
    EXPECT_EQ(m_warnings.size(), 1);
    EXPECT_TRUE(m_titles.titles.empty());
}

TEST_F(AudioStemFilesLoaderTest, NoFileRequestedGivesAMixerOfEmptyTracks)
{
    // Both flags are false: the mixer is still built with two empty slots, and no file job is
    // added.
    loadAndWait(makeStems({ "Drums", "Bass" }), { false, false });
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[0].status, AudioStemFilesLoader::MixerCreated);
    EXPECT_EQ(m_reports[1].status, AudioStemFilesLoader::Finished);
    ASSERT_NE(m_reports[1].mixer, nullptr);
    EXPECT_EQ(m_reports[1].mixer->getNumTracks(), 2);
    EXPECT_EQ(m_reports[1].mixer->getTrack(0), nullptr);
    EXPECT_TRUE(m_titles.titles.empty());
}

TEST_F(AudioStemFilesLoaderTest, CancellingTheStemsTaskEndsOnceWithCancelled)
{
    const auto files = makeStems({ "Drums", "Bass", "Vocals" });
    // Keep the file jobs queued: their Started reports come only after the cancellation.
    std::vector<std::shared_ptr<JobProbe>> blockers;
    // One blocker per pool thread keeps the per-file jobs waiting in the queue.
    for (int i = 0; i < ProgressMonitoredThreadPool::numThreads; ++i)
    {
        blockers.push_back(std::make_shared<JobProbe>());
        m_pool.addJob(new ControlledTestJob("Blocker", blockers.back(), { false, false }));
    }
    auto task = AudioStemFilesLoader::OpenStemAudioFiles(services(), files, callback(), 44100.0, {}, true);
    // The listener sees the blockers as well as the three file jobs, so the wait is for numThreads
    // + 3 titles.
    ASSERT_TRUE(pumpUntil([&] { return m_titles.titles.size() == 3u + ProgressMonitoredThreadPool::numThreads; }));
    std::vector<std::shared_ptr<ProgressMonitorTask>> fileTasks;
    // Picks the per-file tasks out by their title prefix, so the test can check later that the
    // parent's cancel reached them.
    for (const auto& t : m_pool.getTasks())
        if (t->m_title.rfind("Loading Stem ", 0) == 0)
            fileTasks.push_back(t);
    ASSERT_EQ(fileTasks.size(), 3u);

    // The parent is cancelled while its file jobs are still queued, before any buffer exists.
    task->cancel();
    for (auto& probe : blockers)
        probe->release.signal();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }, 30000));
    // Let the file jobs run out and deliver their late reports.
    ASSERT_TRUE(pumpUntil([&] { return m_pool.getNumJobs() == 0; }, 30000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    // The file jobs' late reports after the cancel must not produce a mixer or a second ending.
    ASSERT_EQ(m_reports.size(), 1u) << "no mixer: the buffers did not exist yet";
    EXPECT_EQ(m_reports[0].status, AudioStemFilesLoader::Cancelled);
    EXPECT_EQ(m_reports[0].mixer, nullptr);
    for (const auto& fileTask : fileTasks)
        EXPECT_TRUE(fileTask->isCancelled());
    // The cancelled parent task still reaches full progress.
    EXPECT_EQ(task->getProgress(), 1.0);
}

TEST_F(AudioStemFilesLoaderTest, CancelledBeforeItStartedLoadsNothing)
{
    auto task
        = AudioStemFilesLoader::OpenStemAudioFiles(services(), makeStems({ "Drums" }), callback(), 0.0, {}, false);
    // The cancel comes right after the starting call, and the empty title list shows that no file
    // job was ever added.
    task->cancel();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].status, AudioStemFilesLoader::Cancelled);
    EXPECT_TRUE(m_titles.titles.empty());
}

} // namespace
