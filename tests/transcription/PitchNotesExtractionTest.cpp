/*
 * Integration tests for how the pitch model gets notes for a group. On the first request it runs a
 * background job on the thread pool, and on the next it uses the result held in memory. A newly
 * activated model reads saved caches, and a forced request runs the job again. The fixture loads a
 * rendered song into the audio model and wires the pitch model to audio, stems, DSP, pool and
 * scripted prompts. It wraps the note extractor so each run is counted and its tuning recorded.
 * Tests call GetOrExtractPitches, pump the message loop until the completion callback gives a
 * status, then check stored results, listener calls and job titles.
 */
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "models/DspDataModel.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchDetectionProcessor.h"
#include "transcription/PitchModelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{
// Runs the message loop in 10 ms slices so queued callbacks from pool jobs get delivered. The
// condition is checked once more after the deadline, so one met in the last slice still counts.
template <typename Condition> bool pumpUntil(Condition condition, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return condition();
}

struct JobTitles : ProgressMonitoredThreadPool::Listener
{
    void taskAdded(std::shared_ptr<ProgressMonitorTask> task) override
    {
        // Only note extraction jobs are kept, so audio or stem loading jobs on the same pool do
        // not change the counts the tests compare.
        if (juce::String(task->m_title).startsWith("Extracting notes"))
            titles.add(task->m_title);
    }
    void taskFinished(std::shared_ptr<ProgressMonitorTask>) override { }
    juce::StringArray titles;
};

// A song rendered by fluidsynth from a MIDI file written with python3-mido,
// decoded by the audio model from a WAV file that sox made.
juce::File renderSong(const juce::File& folder)
{
    const auto prefix = folder.getChildFile("piano").getFullPathName();
    const auto render = "/usr/bin/python3 '" + juce::String(CADENZO_SOURCE_DIR)
        + "/tools/pitch_fixtures.py' piano_excerpt '" + prefix
        + "' && sox -q -t raw -r 22050 -e floating-point -b 32 -c 2 '" + prefix + ".raw' '" + prefix + ".wav'";
    // Any failure of the shell command gives an empty File, which loadSong treats as no song.
    if (std::system(render.toRawUTF8()) != 0)
        return {};
    return juce::File(prefix + ".wav");
}

class PitchNotesExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks a path, so the folder is made here and removed in TearDown.
        m_folder.createDirectory();
        m_formats.registerBasicFormats();
        m_audio.setLoaderServices(m_pool, m_formats);
        m_stems.setHost(&m_stemHost);
        m_stems.setLoaderServices(m_pool, m_formats);
        m_pool.addListener(&m_jobs);

        // Kept in its own method so a second model in a test can get the same services and
        // extractor.
        wire(m_model);
        m_model.addListener(&m_log);
    }

    void wire(PitchDataModel& model)
    {
        model.setServices(servicesFor(m_folder.getChildFile("pitch")));
        // The pitch detection network runs as the note transcription does.
        const auto inner
            = NoteExtractionJob::processorExtractor([] { return std::make_shared<PitchDetectionProcessor>(); });
        model.setNoteExtractor(
            [this, inner](const NoteExtractionRequest& request, AAudioToPitch::OutputResults& results,
                          const std::function<bool()>& stop)
            {
                // The test reads these after the job reports, so the extractor writes them as
                // atomics.
                ++m_runs;
                m_cents = request.tuningCents;
                auto single = request;
                // The copy passed on has algoName cleared; the incoming request is left as it was.
                single.algoName = {};
                return inner(single, results, stop);
            });
    }
    void TearDown() override
    {
        // Jobs are stopped before the folder is deleted and before the member models are
        // destroyed.
        m_pool.StopAllJobs({});
        m_pool.removeListener(&m_jobs);
        m_folder.deleteRecursively();
    }

    PitchDataModel::Services servicesFor(const juce::File& pitchFolder)
    {
        PitchDataModel::Services services;
        services.audio = &m_audio;
        services.stems = &m_stems;
        services.dsp = &m_dsp;
        services.pool = &m_pool;
        services.prompts = &m_prompts;
        services.averageTempo = [] { return 100.0f; };
        // The folder is created only when the model asks with create set.
        services.pitchFolder = [pitchFolder](bool create)
        {
            if (create)
                pitchFolder.createDirectory();
            return pitchFolder;
        };
        return services;
    }

    bool loadSong()
    {
        const auto wav = renderSong(m_folder);
        // An empty File means rendering failed.
        if (wav == juce::File())
            return false;
        struct Finished : AudioDataModel::Listener
        {
            bool done = false;
            void onAudioFileFinishedLoading(int, const AudioDataModel::SourcePtr&, double) override { done = true; }
        } finished;
        m_audio.addListener(&finished);
        m_audio.LoadPrimaryAudio(wav.getFullPathName());
        // The song counts as loaded only if the finished callback arrived within the default 60 s
        // and a primary source is in place.
        const bool loaded = pumpUntil([&finished] { return finished.done; }) && m_audio.getPrimarySource() != nullptr;
        m_audio.removeListener(&finished);
        return loaded;
    }

    // One line per note in start order, with times and confidence to four decimals, so two note
    // lists can be compared as text.
    static juce::StringArray describe(const NoteEventList& notes)
    {
        juce::StringArray lines;
        for (const auto& n : notes.byStart())
            lines.add(juce::String(n->startTime, 4) + " " + juce::String(n->endTime, 4) + " " + juce::String(n->pitch)
                      + " " + juce::String(n->confidence, 4));
        return lines;
    }

    juce::File m_folder = juce::File::createTempFile("pitch-extraction");
    ProgressMonitoredThreadPool m_pool;
    juce::AudioFormatManager m_formats;
    AudioDataModel m_audio;
    StemFilesHost m_stemHost;
    StemsDataModel m_stems;
    DspDataModel m_dsp;
    ScriptedPitchPrompts m_prompts;
    JobTitles m_jobs;
    PitchDataModel m_model;
    PitchCallLog m_log;
    std::atomic<int> m_runs { 0 };
    // Starts at -1 so a 0 recorded by the extractor can be told apart from no run at all.
    std::atomic<int> m_cents { -1 };
};
} // namespace

TEST_F(PitchNotesExtractionTest, NotesComeFromAJobThenMemoryThenTheCaches)
{
    ASSERT_TRUE(loadSong());
    m_model.Activate(juce::ValueTree(IDs::PitchViewer));
    ASSERT_EQ(groupNames(m_model), juce::StringArray("All"));
    m_log.calls.clear();

    int status = -1;
    // A null return means a job was started; its outcome arrives through the callback, where 0
    // means success.
    EXPECT_EQ(m_model.GetOrExtractPitches("All", false, [&status](int s, const auto&) { status = s; }), nullptr);
    EXPECT_EQ(m_jobs.titles, juce::StringArray("Extracting notes All"));
    ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }, 120000));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(m_log.calls, juce::StringArray("results All"));

    const auto results = m_model.GetOrExtractPitches("All", false);
    ASSERT_NE(results, nullptr);
    // m_runs was 1 after the job, so staying at 1 shows this call was answered from memory.
    EXPECT_EQ(m_runs.load(), 1); // from memory: nothing started
    EXPECT_EQ(m_jobs.titles.size(), 1);
    EXPECT_FLOAT_EQ(results->noteStartApplied, 0.6f);
    ASSERT_GT(results->notes->size(), 4);
    for (const auto& n : results->notes->byStart())
        EXPECT_GE(n->confidence, 0.6f);
    EXPECT_FALSE(results->notesCached || results->activationsCached);

    // Raising and lowering NoteStart gives the same notes back, sorted, and newer stamps.
    const auto shown = describe(*results->notes);
    const auto stamp = results->notes->getModificationCount();
    // Raising NoteStart to 0.8 hides notes below that confidence and bumps the modification count.
    // Setting 0.6 again must restore the exact earlier list and bump the count once more.
    m_model.SetNoteStart(0, 0.8f);
    const auto raised = results->notes->getModificationCount();
    for (const auto& n : results->notes->byStart())
        EXPECT_GE(n->confidence, 0.8f);
    m_model.SetNoteStart(0, 0.6f);
    EXPECT_EQ(describe(*results->notes), shown);
    EXPECT_GT(raised, stamp);
    EXPECT_GT(results->notes->getModificationCount(), raised);
    // Both the start and end orderings must still hold every note after filtering.
    EXPECT_EQ(results->notes->byEnd().size(), static_cast<size_t>(results->notes->size()));

    // Saved, and read back by a model bound to the song anew.
    ASSERT_TRUE(m_model.savePitchCaches(m_folder.getChildFile("pitch")).wasOk());
    PitchDataModel reopened;
    wire(reopened);
    // The copied tree binds the new model to the same song. Its results come from the files saved
    // above, so no second job title appears.
    reopened.Activate(m_model.GetTree().createCopy());
    const auto read = reopened.GetOrExtractPitches("All", false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(describe(*read->notes), shown);
    EXPECT_EQ(read->activations.at("note")->rows, results->activations.at("note")->rows);
    EXPECT_EQ(m_jobs.titles.size(), 1);

    // Forced: transcribed again although the caches are there.
    status = -1;
    // Forcing starts a job even though caches exist. While it runs, the group has an entry holding
    // null, which the job then fills.
    EXPECT_EQ(reopened.GetOrExtractPitches("All", true, [&status](int s, const auto&) { status = s; }), nullptr);
    EXPECT_EQ(reopened.resultsByGroup().count("All"), 1u);
    EXPECT_EQ(reopened.resultsByGroup()["All"], nullptr);
    EXPECT_EQ(m_jobs.titles.size(), 2);
    ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }, 120000));
    EXPECT_EQ(status, 0);
    EXPECT_NE(reopened.resultsByGroup()["All"], nullptr);
}

TEST_F(PitchNotesExtractionTest, TuningBelowNineCentsIsNotCorrected)
{
    ASSERT_TRUE(loadSong());
    m_model.setNoteExtractor(
        [this](const NoteExtractionRequest& request, AAudioToPitch::OutputResults&, const std::function<bool()>&)
        {
            m_cents = request.tuningCents;
            // Returning 2 makes every run fail, and that code is what the callback reports.
            return 2;
        });
    m_model.Activate(juce::ValueTree(IDs::PitchViewer));
    // Each pair is the DSP tuning and the cents the extractor should see. 8 and -8 are under nine
    // cents in size and are passed as 0, while 9 and -12 pass unchanged.
    for (const auto& [cents, passed] : { std::pair { 8, 0 }, { -8, 0 }, { 9, 9 }, { -12, -12 } })
    {
        m_dsp.tuningCents() = cents;
        int status = -1;
        m_model.GetOrExtractPitches("All", false, [&status](int s, const auto&) { status = s; });
        ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }));
        EXPECT_EQ(status, 2);
        EXPECT_EQ(m_cents.load(), passed) << cents;
        EXPECT_EQ(m_model.resultsByGroup().count("All"), 0u); // a failure stores nothing
    }
}

TEST_F(PitchNotesExtractionTest, AResultForASongNoLongerBoundIsDropped)
{
    ASSERT_TRUE(loadSong());
    m_model.Activate(juce::ValueTree(IDs::PitchViewer));
    int status = -1;
    m_model.GetOrExtractPitches("All", false, [&status](int s, const auto&) { status = s; });
    // Activating a fresh tree while the job runs unbinds the song the job was started for.
    m_model.Activate(juce::ValueTree(IDs::PitchViewer)); // the next song, also with a group "All"
    m_log.calls.clear();
    ASSERT_TRUE(pumpUntil([&status] { return status >= 0; }, 120000));
    // Status 1 reports that the result was dropped: nothing is stored and no results notification
    // goes out.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(m_model.resultsByGroup().empty());
    EXPECT_FALSE(m_log.calls.contains("results All"));
}

TEST_F(PitchNotesExtractionTest, StemGroupsWithoutLoadedStemsLoadThemFirst)
{
    m_stems.RestoreTracksFromSong(songStems({ { "bass", "Bass" }, { "drums", "Drums" } }));
    m_stemHost.files = { m_folder.getChildFile("bass.ogg"), m_folder.getChildFile("drums.ogg") };
    m_model.Activate(juce::ValueTree(IDs::PitchViewer));
    ASSERT_TRUE(m_model.hasStemGroups());

    // With its stems not loaded, a request for a stem group starts stem loading and returns null,
    // without running or queuing note extraction.
    EXPECT_EQ(m_model.GetOrExtractPitches("bass", false), nullptr);
    EXPECT_TRUE(m_stems.isLoadingStems());
    EXPECT_EQ(m_runs.load(), 0);
    EXPECT_TRUE(m_jobs.titles.isEmpty());
}
