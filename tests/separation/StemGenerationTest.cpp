/*
 * Runs stem separation end to end on three seconds of stereo noise and checks what StemsDataModel
 * installs. The fixture wires a StemsDataModel, an AudioDataModel and one thread pool together,
 * and GenerationHost plays the application's part, recording every playback switch. Each test
 * calls GenerateStems and then pumps the message loop until the busy state is back at zero. It
 * then compares each mixer track with the song scaled by a known gain, because the gain models
 * make every stem a fixed multiple of the input. Failures are seen through the generation alert,
 * which the fixture collects as "title|text" strings.
 */
#include "separation/StemsDataModel.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "separation/Quillon_Backend.h"

#include "../audio/AudioTestFiles.h"
#include "FakeSeparationBackend.h"
#include "StemTestSupport.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Host for the tests: stem lookup goes back to the model with the model's own readability check,
// so the files found are ones the model itself accepts.
struct GenerationHost : StemsDataModel::Host
{
    explicit GenerationHost(StemsDataModel& m)
        : model(m)
    {
    }
    juce::Array<juce::File> findSongStemFiles() override
    {
        return model.findStemFiles(model.getStemFolder(true),
                                   [this](const juce::File& f) { return model.isReadableAudioFile(f); });
    }
    // Every switch is appended, so a test reads the latest choice from the back of the vector.
    void selectPlaybackSource(bool stems) override { selections.push_back(stems); }
    juce::File getSongFile() override { return songFile; }
    StemsDataModel& model;
    juce::File songFile;
    std::vector<bool> selections;
};

// A song of 3 s of stereo noise in the audio model, a stems model with the real back end and
// the generated gain models as "assets4.dat" and "assets3.dat" in its model folder.
class StemGenerationTest : public ::testing::Test
{
protected:
    // The cache and song folders are put in the tree before setSettingsTree hands it over. Both
    // models take the same pool and format manager, so the tests can watch generation tasks in
    // m_pool and TearDown can stop them.
    void SetUp() override
    {
        m_formats.registerBasicFormats();
        m_settings.setProperty(IDs::StemCacheDir, m_files.folder().getChildFile("Stems").getFullPathName(), nullptr);
        m_settings.setProperty(IDs::SongDir, m_files.folder().getChildFile("Songs").getFullPathName(), nullptr);
        m_model.setSettingsTree(m_settings);
        // A file counts as audio when a registered format claims its extension; the file's
        // contents are not opened for this check.
        m_model.setAudioFileCheck([this](const juce::File& f)
                                  { return m_formats.findFormatForFileExtension(f.getFileExtension()) != nullptr; });
        m_model.setHost(&m_host);
        m_model.setLoaderServices(m_pool, m_formats);
        m_model.setAudioModel(&m_audio);
        m_audio.setLoaderServices(m_pool, m_formats);
        m_audio.setStemsModel(&m_model);
        // Title and text are joined with "|" so that one string comparison checks both.
        m_model.setGenerationAlert([this](const juce::String& title, const juce::String& text)
                                   { m_alerts.add(title + "|" + text); });
        m_host.songFile = m_files.folder().getChildFile("Songs/Song A.song");

        m_modelFolder = m_files.folder().getChildFile("models");
        m_modelFolder.createDirectory();
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs
        // without both model files.
        ASSERT_TRUE(stemTestModel("gain4_22050.onnx").copyFileTo(m_modelFolder.getChildFile("assets4.dat")));
        ASSERT_TRUE(stemTestModel("gain6_22050.onnx").copyFileTo(m_modelFolder.getChildFile("assets3.dat")));
        m_model.setStemModelFolder(m_modelFolder);
        auto backend = std::make_unique<Quillon_Backend>();
        // The raw pointer is taken before ownership moves to the model, so tests can still read
        // the real back end's stem count, model path and loaded state.
        m_backend = backend.get();
        m_model.setBackend(std::move(backend));

        // m_song is planar, 2 * 132300 floats with channel c starting at c * length, so sample j
        // of the right channel is m_song[132300 + j].
        m_song = stemTestNoise(2 * length, 21);
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("song", 44100.0, 2, length);
        for (int c = 0; c < 2; ++c)
            buffer->buffer.copyFrom(c, 0, m_song.data() + c * length, length);
        // All 132300 frames are marked as loaded, so the source is complete before it becomes the
        // primary audio.
        buffer->setNumSamplesLoaded(length);
        m_audio.setPrimaryAudioSource("song.wav", std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0),
                                      false, AudioDataModel::statusFinished);
    }

    void TearDown() override
    {
        m_audio.setStemsModel(nullptr);
        m_pool.StopAllJobs({});
    }

    // Waits only for the busy state to clear, with 60000 passed to pumpUntil as its limit; a
    // failed generation still returns true here.
    bool generate(const juce::StringArray& names, int count)
    {
        m_model.GenerateStems(names, count);
        return pumpUntil([this] { return m_model.getBusyState() == 0; }, 60000);
    }

    // Track t of the current mixer against gain * song at every sample.
    float worstDifference(int track, float gain)
    {
        juce::AudioBuffer<float> audio(2, length);
        EXPECT_TRUE(m_model.getMixer()->copyTrackAudio(track, 0, length, audio, 0));
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < length; ++j)
                worst = std::max(worst, std::abs(audio.getSample(c, j) - gain * m_song[size_t(c * length + j)]));
        return worst;
    }

    // 3 s at 44100 Hz gives 132300 frames per channel.
    static constexpr int length = 3 * 44100;
    AudioTestFolder m_files;
    juce::File m_modelFolder;
    juce::ValueTree m_settings { "AppSettings" };
    juce::AudioFormatManager m_formats;
    ProgressMonitoredThreadPool m_pool;
    AudioDataModel m_audio;
    StemsDataModel m_model;
    GenerationHost m_host { m_model };
    Quillon_Backend* m_backend = nullptr;
    juce::StringArray m_alerts;
    std::vector<float> m_song;
};
} // namespace

// The requested stems become the mixer's tracks in model order; stems not asked for fold into
// "the rest" when it was asked for and are dropped otherwise. Playback switches to the stems,
// the saved flag is clear and the model is unloaded again.
TEST_F(StemGenerationTest, RequestedStemsBecomeTheStemMixer)
{
    // Each case holds the requested names, the count passed to GenerateStems, and the expected
    // tracks in mixer order with the gain each should carry.
    struct Case
    {
        juce::StringArray names;
        int count;
        std::vector<std::pair<const char*, float>> tracks;
    };
    // The four gains of the 4-stem model in the third case are 0.5 + 0.25 + 0.125 + 0.125 = 1.0,
    // so the stems together rebuild the whole song.
    const Case cases[] = {
        // the rest = residual 0.125 + drums 0.5 + bass 0.25
        { { "Vocals", "the rest" }, 4, { { "the rest", 0.875f }, { "Vocals", 0.125f } } },
        { { "Vocals" }, 4, { { "Vocals", 0.125f } } },
        { { "Vocals", "Bass", "Drums", "the rest" },
          4,
          { { "Drums", 0.5f }, { "Bass", 0.25f }, { "the rest", 0.125f }, { "Vocals", 0.125f } } },
        // Any count but 4 takes the 6-stem model, "assets3.dat".
        { { "Guitar", "Vocals" }, 5, { { "Vocals", 0.3f }, { "Guitar", 0.15f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.names.joinIntoString(","));
        // The saved flag is set first, so the later areStemsSaved check proves that generation
        // cleared it.
        m_model.setStemsSaved(true);
        ASSERT_TRUE(generate(c.names, c.count));
        EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.joinIntoString("\n");
        const auto mixer = m_model.getMixer();
        ASSERT_NE(mixer, nullptr);
        // The audio model must hold the very mixer the stems model owns, compared by pointer.
        EXPECT_EQ(m_audio.getStemMixer(), mixer);
        ASSERT_EQ(mixer->getNumTracks(), static_cast<int>(c.tracks.size()));
        EXPECT_EQ(m_model.getNumTracks(), mixer->getNumTracks());
        for (size_t t = 0; t < c.tracks.size(); ++t)
        {
            EXPECT_EQ(mixer->getTrackNames()[t], c.tracks[t].first);
            EXPECT_EQ(m_model.getStemNames()[int(t)], c.tracks[t].first);
            EXPECT_LE(worstDifference(int(t), c.tracks[t].second), 2e-6f) << c.tracks[t].first;
        }
        // The back end's stem count and model path are read after it has unloaded, so these checks
        // rely on both outlasting the unload.
        EXPECT_EQ(m_backend->getStemCount(), c.count == 4 ? 4 : 6);
        EXPECT_TRUE(
            juce::String(m_backend->getModelPath().c_str()).endsWith(c.count == 4 ? "assets4.dat" : "assets3.dat"));
        EXPECT_FALSE(m_backend->isModelLoaded()) << "unloaded after the separation";
        EXPECT_FALSE(m_model.areStemsSaved());
        ASSERT_FALSE(m_host.selections.empty());
        EXPECT_TRUE(m_host.selections.back()) << "playback switched to the stems";
        EXPECT_TRUE(m_model.stemsEnabled().get());
    }
}

TEST_F(StemGenerationTest, ASecondRequestWhileRunningIsIgnoredAndCancellingKeepsTheStems)
{
    ASSERT_TRUE(generate({ "Vocals", "Drums" }, 4));
    const auto first = m_model.getMixer();
    ASSERT_NE(first, nullptr);
    // Waiting for an empty pool means the single task counted below can only be the fake
    // separation.
    ASSERT_TRUE(pumpUntil([this] { return m_pool.getTasks().empty(); }));

    // A separation that runs until it is cancelled.
    auto fake = std::make_unique<FakeSeparationBackend>();
    // The fake spins inside its task until cancelled and then reports failure, keeping the model
    // busy for as long as the test needs.
    fake->process = [](auto, auto, auto&, const std::shared_ptr<ProgressMonitorTask>& task)
    {
        while (!task->isCancelled())
            juce::Thread::sleep(1);
        return false;
    };
    m_model.setBackend(std::move(fake));
    m_model.GenerateStems({ "Bass" }, 4);
    // GenerateStems has already set the busy state and queued its task when it returns; both are
    // checked without pumping the loop.
    ASSERT_EQ(m_model.getBusyState(), 1);
    ASSERT_EQ(m_pool.getTasks().size(), 1u);
    const auto task = m_pool.getTasks().front();
    // A different name and count would need the other model and a new task, so one task afterwards
    // shows this request was dropped, not queued.
    m_model.GenerateStems({ "Vocals" }, 6);
    EXPECT_EQ(m_pool.getTasks().size(), 1u) << "the second request started nothing";
    task->cancel();
    ASSERT_TRUE(pumpUntil([this] { return m_model.getBusyState() == 0; }));
    // The first run's mixer survives even though the cancelled run returned false.
    EXPECT_EQ(m_model.getMixer(), first) << "cancelled or not, the old stems stay until new ones arrive";
    EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.joinIntoString("\n");
}

TEST_F(StemGenerationTest, GeneratedStemsSavedAndReopenedAreTheSame)
{
    ASSERT_TRUE(generate({ "Vocals", "the rest" }, 4));
    const auto generated = m_model.getMixer();
    // Saving runs in the background; the saved flag is read only after isSavingStems turns false.
    m_model.saveCurrentStems();
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isSavingStems(); }));
    ASSERT_TRUE(m_model.areStemsSaved()) << m_model.getLastSaveError();

    // Reopen: the song's saved stem tracks, the stems switched on, loaded from the files.
    const auto savedTracks = m_model.GetTree().createCopy();
    // Clearing the audio model's mixer and switching the stems off and on again makes the stems
    // load anew; ASSERT_NE below confirms a new mixer came from that.
    m_audio.setStemsMixer(nullptr);
    m_model.RestoreTracksFromSong(savedTracks);
    m_model.enableStems(false, true, true);
    m_model.enableStems(true, true, true);
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isLoadingStems() && m_model.getMixer() != nullptr; }));
    const auto reopened = m_model.getMixer();
    ASSERT_NE(reopened, generated);
    ASSERT_EQ(reopened->getTrackNames(), generated->getTrackNames());
    // Only the two generated tracks, Vocals and the rest, are compared; the limit of 1/32768
    // allows one step of 16-bit audio per sample.
    for (int t = 0; t < 2; ++t)
    {
        juce::AudioBuffer<float> a(2, length), b(2, length);
        ASSERT_TRUE(generated->copyTrackAudio(t, 0, length, a, 0));
        ASSERT_TRUE(reopened->copyTrackAudio(t, 0, length, b, 0));
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < length; ++j)
                worst = std::max(worst, std::abs(a.getSample(c, j) - b.getSample(c, j)));
        EXPECT_LE(worst, 1.0f / 32768.0f) << t;
    }
}

// Without audio or without the model file nothing starts and the alert says why; a back end that
// fails names its cause, and only a failure without one gives the memory alert.
TEST_F(StemGenerationTest, FailuresNameTheirCause)
{
    // Count 6 needs assets3.dat, so with it gone the request stops before any task is queued, as
    // the zero busy state and empty pool confirm.
    m_modelFolder.getChildFile("assets3.dat").deleteFile();
    m_model.GenerateStems({ "Piano" }, 6);
    EXPECT_EQ(m_model.getBusyState(), 0);
    EXPECT_EQ(m_pool.getTasks().size(), 0u);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0],
              "Stem model missing|The 6-stem separation model \"assets3.dat\" was not found.\n\n"
              "Place the model file in "
                  + m_modelFolder.getFullPathName() + " and try again.");

    auto fake = std::make_unique<FakeSeparationBackend>();
    auto* backend = fake.get();
    m_model.setBackend(std::move(fake));
    // megabytes feeds the physical memory query, and cause is what the fake back end reports as
    // its last error.
    struct Case
    {
        int64_t megabytes;
        std::string cause;
        juce::String alert;
    };
    // The cases put the memory limit between 4999 and 5000 MB: below it comes the memory alert, at
    // 5000 the general alert, and a named cause wins even at 1000 MB. The totals shown are
    // megabytes / 1000 to one decimal, so 4999 reads 5.0 and 4096 reads 4.1.
    const Case cases[] = {
        { 4999, "",
          "Insufficient Memory|You have less than the required amount of memory Cadenzo\nneeds to generate STEM "
          "audio tracks. [Error=3]\n\nYou have 5.0GBs---the required amount is 8GBs" },
        { 4096, "",
          "Insufficient Memory|You have less than the required amount of memory Cadenzo\nneeds to generate STEM "
          "audio tracks. [Error=3]\n\nYou have 4.1GBs---the required amount is 8GBs" },
        { 5000, "",
          "Problem generating stems|This may be caused by low memory and/or limited disk space. You might try "
          "rebooting your computer and trying again to see if that makes the issue go away." },
        { 1000, "Quillon model load failed: ONNX model load failed: bad protobuf",
          "Problem generating stems|The stems could not be generated:\n\nQuillon model load failed: ONNX model load "
          "failed: bad protobuf" },
    };
    const auto before = m_model.getMixer();
    for (const auto& c : cases)
    {
        m_alerts.clear();
        backend->lastError = c.cause;
        // Megabytes become bytes in 64-bit arithmetic; 4999 * 1048576 = 5241831424, which is past
        // the 32-bit range.
        m_model.setPhysicalMemoryQuery([mb = c.megabytes] { return mb * 1048576; });
        ASSERT_TRUE(generate({ "Vocals" }, 4));
        ASSERT_EQ(m_alerts.size(), 1);
        EXPECT_EQ(m_alerts[0], c.alert);
        EXPECT_EQ(m_model.getMixer(), before) << "no stems installed";
        // The back end is unloaded after a failed run too.
        EXPECT_GE(backend->unloads, 1);
    }

    m_alerts.clear();
    // With the audio cleared nothing runs: the fake's run count stays the same and a single alert
    // gives its own title.
    m_audio.clearAudio();
    const int runs = backend->runs;
    m_model.GenerateStems({ "Vocals" }, 4);
    EXPECT_EQ(m_model.getBusyState(), 0);
    EXPECT_EQ(backend->runs, runs);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts[0].startsWith("Cannot generate stems|")) << m_alerts[0];
}
