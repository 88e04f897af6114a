/*
 * Integration tests for section detection. Helpers make input in two ways: generateSong runs the
 * project's Python generator and renderer and reads the WAV back, and ababSong synthesises a
 * four-part A B A B signal at 11025 Hz with a beat every half second. runLsd starts
 * SectionLsdDetectTask, or queues and at once cancels a SectionLsdJob, then pumps the message loop
 * until the completion callback fills an LsdResult. The tests check the LSD hierarchy (its shape,
 * repeatability, conversion to markers, short, failing, unusual and cancelled input, and debug
 * dumps), VTraSegment's naming and letter codes, and the contiguous markers from
 * SectionDetectTask.
 */
#include "analysis/sections/SectionDetectJob.h"
#include "analysis/sections/SectionLsdJob.h"
#include "analysis/sections/VTraSegment.h"
#include "audio/AudioTestFiles.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/MessageLoopTestUtils.h"
#include "support/AppPieces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace
{
// A song of the project's generator, rendered by fluidsynth, with its labels.
struct GeneratedSong
{
    juce::AudioBuffer<float> audio;
    // Replaced by the WAV's own rate once the file has been read.
    double rate = 44100.0;
    // Shared so that the same beat list can be handed to the jobs without copying.
    std::shared_ptr<std::vector<double>> beats = std::make_shared<std::vector<double>>();
    double duration = 0.0;
    // Kept at 120 when the labels hold fewer than two beats.
    float tempo = 120.0f;
};

// On unparsable labels or an unreadable WAV this returns early with empty audio; callers assert
// that the sample count is above zero.
GeneratedSong generateSong(const AudioTestFolder& folder, int seed)
{
    GeneratedSong song;
    const auto base = folder.file("song" + juce::String(seed));
    const auto tools = juce::String(CADENZO_SOURCE_DIR) + "/tools/songgen/";
    const auto wav = base.withFileExtension("wav");
    EXPECT_TRUE(AudioTestFolder::run("/usr/bin/python3 " + tools + "generate.py --seed " + juce::String(seed)
                                     + " --out " + AudioTestFolder::quoted(base)));
    std::ifstream in(base.withFileExtension("json").getFullPathName().toStdString());
    // Passing false for allow_exceptions makes a parse error return a discarded value rather than
    // throw.
    const auto labels = nlohmann::json::parse(in, nullptr, false);
    if (labels.is_discarded())
        return song;
    song.duration = labels["duration"].get<double>();
    for (const auto& t : labels["beats"])
        song.beats->push_back(t.get<double>());
    // The render length comes from the labels' duration, so the audio and the beat times cover the
    // same span.
    EXPECT_TRUE(AudioTestFolder::run("/usr/bin/python3 " + tools + "render.py "
                                     + AudioTestFolder::quoted(base.withFileExtension("mid")) + " "
                                     + AudioTestFolder::quoted(wav) + " --seed " + juce::String(seed) + " --duration "
                                     + juce::String(song.duration)));
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(wav.createInputStream().release(), true));
    if (reader == nullptr)
        return song;
    song.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&song.audio, 0, song.audio.getNumSamples(), 0, true, true);
    song.rate = reader->sampleRate;
    if (song.beats->size() > 1)
        song.tempo = static_cast<float>(60.0 * (song.beats->size() - 1) / (song.beats->back() - song.beats->front()));
    return song;
}

// The song as the application holds it: loaded into the audio model, whose
// analysis buffer the analyses read.
std::shared_ptr<const std::vector<double>> loadIntoAudioModel(AppPieces& app, const GeneratedSong& song)
{
    // The whole rendered song is copied and marked as fully loaded before it becomes the primary
    // source, so the analysis buffer is built from complete audio.
    ReferenceCountedBuffer::Ptr shared(
        new ReferenceCountedBuffer("song", song.rate, song.audio.getNumChannels(), song.audio.getNumSamples()));
    shared->buffer.makeCopyOf(song.audio);
    shared->setNumSamplesLoaded(song.audio.getNumSamples());
    app.models.m_audioDataModel.setPrimaryAudioSource(
        "song.wav", std::make_shared<ProgressableMemoryAudioSource>(shared, song.rate), false, 2);
    // The analyses read this mono buffer, which is named for 11 kHz.
    return app.models.m_audioDataModel.monoAnalysisBuffer11k();
}

struct LsdResult
{
    bool called = false;
    juce::ValueTree tree;
    int status = 0;
};

LsdResult runLsd(ProgressMonitoredThreadPool& pool, std::shared_ptr<const std::vector<double>> buffer,
                 std::shared_ptr<const std::vector<double>> beats, float tempo, bool cancel = false)
{
    LsdResult result;
    // result is captured by reference, so runLsd must not return before the callback has run;
    // pumpUntil below waits for it.
    auto completion = [&result](juce::ValueTree tree, SectionLsdDetectTask::CallbackStatus status) {
        result = { true, tree, status };
    };
    if (cancel)
    {
        // The job is built directly here because pool.addJob returns a handle that can be
        // cancelled straight after queueing.
        auto task = pool.addJob(new SectionLsdJob("Section 1", std::move(buffer), std::move(beats), 4, tempo,
                                                  SongSections_LSD::Parameters {}, "", completion));
        task->cancel();
    }
    else
        SectionLsdDetectTask::start(pool, std::move(buffer), std::move(beats), 4, { 0.0f, -1.0f },
                                    SongSections_LSD::Parameters {}, "", "", completion, tempo, 440.0, 0.0f);
    // Each run is limited to 120000 in pumpUntil's units; the test fails if no callback arrives in
    // that time.
    EXPECT_TRUE(pumpUntil([&] { return result.called; }, 120000));
    return result;
}

// Two 16-bar parts at 120 BPM (2 s bars) in the order A B A B: different
// chords, and a sine against a bright pulse timbre.
std::vector<double> ababSong(std::shared_ptr<std::vector<double>>& beats)
{
    const double rate = 11025.0;
    const double bar = 2.0;
    const int chordsA[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };
    const int chordsB[4][3] = { { 64, 68, 71 }, { 59, 63, 66 }, { 61, 64, 68 }, { 57, 61, 64 } };
    // 4 parts × 16 bars × 2 s × 11025 Hz = 1411200 samples, which is 128 s.
    std::vector<double> samples(static_cast<size_t>(4 * 16 * bar * rate));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // Each part lasts 32 s. For example, t = 40 s gives part 1, which is odd and so B, and bar
        // index 20 % 4 = 0, which selects chordsB[0].
        const int part = static_cast<int>(t / (16 * bar));
        const int barIndex = static_cast<int>(t / bar) % 4;
        const bool b = part % 2 == 1;
        const auto& chord = b ? chordsB[barIndex] : chordsA[barIndex];
        const double beatPhase = std::fmod(t, 0.5);
        // The envelope restarts every 0.5 s, one beat at 120 BPM, so each beat has an audible
        // attack.
        const double envelope = std::exp(-3.0 * beatPhase);
        double v = 0.0;
        for (int note : chord)
        {
            const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            // Part B adds six harmonics at 1/h amplitude; part A uses the pure sine. This gives
            // the two parts different timbres as well as different chords.
            if (b)
                for (int h = 1; h <= 6; ++h)
                    v += std::sin(2.0 * M_PI * f * h * t) / h;
            else
                v += std::sin(2.0 * M_PI * f * t);
        }
        samples[i] = 0.1 * envelope * v;
    }
    beats = std::make_shared<std::vector<double>>();
    // 256 beats from 0 to 127.5 s, one every half second, covering the whole signal.
    for (double t = 0.0; t < 128.0; t += 0.5)
        beats->push_back(t);
    return samples;
}

// Times is stored as one comma-separated string on each level node.
std::vector<float> timesOf(const juce::ValueTree& level)
{
    std::vector<float> times;
    for (const auto& t : juce::StringArray::fromTokens(level["Times"].toString(), ",", ""))
        times.push_back(t.getFloatValue());
    return times;
}
} // namespace

TEST(SectionLsdJob, GeneratedSongGivesARepeatableHierarchyThatBecomesMarkers)
{
    AudioTestFolder folder;
    const auto song = generateSong(folder, 1001002);
    ASSERT_GT(song.audio.getNumSamples(), 0);
    AppPieces app;
    const auto buffer = loadIntoAudioModel(app, song);
    ASSERT_NE(buffer, nullptr);

    // The audio model's buffer is passed in, so the job reads the same data that the application
    // would.
    const auto first = runLsd(app.getJobPool(), buffer, song.beats, song.tempo);
    ASSERT_EQ(first.status, SectionLsdDetectTask::finished);
    ASSERT_TRUE(first.tree.hasType("Hierarchy"));
    EXPECT_GE(first.tree.getNumChildren(), 2);
    EXPECT_LE(first.tree.getNumChildren(), 12);
    int previousId = 0;
    for (const auto& level : first.tree)
    {
        // Level Ids must not decrease from one child to the next.
        EXPECT_GE(static_cast<int>(level["Id"]), previousId);
        previousId = level["Id"];
        EXPECT_TRUE(level["Times"].toString().startsWith("0,"));
        // Each level must have as many start times as labels; labels are separated by '|'.
        EXPECT_EQ(timesOf(level).size(),
                  static_cast<size_t>(juce::StringArray::fromTokens(level["Labels"].toString(), "|", "").size()));
    }
    const auto second = runLsd(app.getJobPool(), buffer, song.beats, song.tempo);
    // A second run on the same input must give an identical tree, compared through its XML text.
    EXPECT_EQ(second.tree.toXmlString(), first.tree.toXmlString());

    auto& sections = app.models.m_sectionsDataModel;
    sections.ApplyHierarchy(first.tree, nullptr);
    // A negative index would mean no level was chosen as the default main level.
    const int main = sections.GetDefaultMainLevel();
    ASSERT_GE(main, 0);
    sections.SetMainIndex(main, nullptr);
    sections.SetSubIndex(sections.GetDefaultSubLevel(), nullptr);
    // After the hierarchy is applied, the main level's section count must match that level's
    // number of start times.
    EXPECT_EQ(sections.GetSectionTimings().getNumChildren(),
              static_cast<int>(timesOf(first.tree.getChild(main)).size()));
    EXPECT_GT(sections.GetSubSectionTimings().getNumChildren(), 0);
}

TEST(SectionLsdJob, AbabSongAlternatesTwoLettersOnItsFirstLevel)
{
    std::shared_ptr<std::vector<double>> beats;
    auto samples = std::make_shared<const std::vector<double>>(ababSong(beats));
    ProgressMonitoredThreadPool pool;
    const auto result = runLsd(pool, samples, beats, 120.0f);
    ASSERT_EQ(result.status, SectionLsdDetectTask::finished);
    const auto level = result.tree.getChild(0);
    const auto labels = juce::StringArray::fromTokens(level["Labels"].toString(), "|", "");
    const auto times = timesOf(level);
    // The first level must split the song into exactly the four 32 s parts.
    ASSERT_EQ(labels.size(), 4) << level["Labels"].toString() << " at " << level["Times"].toString();
    EXPECT_EQ(labels[0], labels[2]);
    EXPECT_EQ(labels[1], labels[3]);
    EXPECT_NE(labels[0], labels[1]);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(times[static_cast<size_t>(i)], 32.0f * static_cast<float>(i), 2.0f);
}

TEST(SectionLsdJob, ShortSongsFailuresAndStops)
{
    ProgressMonitoredThreadPool pool;
    std::shared_ptr<std::vector<double>> beats;
    auto samples = std::make_shared<const std::vector<double>>(ababSong(beats));

    // Last beat before 10 s: the one-level tree, finished, no progress.
    SongSections_LSD analysis;
    int reports = 0;
    // The last beat is 9.99 s, just under 10 s.
    const std::vector<double> shortBeats { 1.0, 5.0, 9.99 };
    std::vector<float> floats(samples->begin(), samples->end());
    EXPECT_EQ(analysis.process(
                  floats, 11025, &shortBeats, 4, 2, 13, nullptr, 120.0f, [&reports](int) { return ++reports, false; },
                  "", false),
              0);
    EXPECT_EQ(reports, 0);
    auto result = runLsd(pool, samples, std::make_shared<const std::vector<double>>(shortBeats), 120.0f);
    EXPECT_EQ(result.status, SectionLsdDetectTask::finished);
    EXPECT_TRUE(result.tree.isEquivalentTo(SectionLsdDetectTask::oneLevelTree()));
    // An empty beat list also gives the one-level tree.
    result = runLsd(pool, samples, std::make_shared<const std::vector<double>>(), 120.0f);
    EXPECT_TRUE(result.tree.isEquivalentTo(SectionLsdDetectTask::oneLevelTree()));

    // Beats at or past the end of the signal are left out; here that leaves
    // one interval, too few to analyse: a failure, which leaves the user's
    // sections alone (status 3, empty tree).
    const auto tenSeconds
        = std::make_shared<const std::vector<double>>(samples->begin(), samples->begin() + 102 * 11025 / 10);
    result = runLsd(pool, tenSeconds,
                    std::make_shared<const std::vector<double>>(std::vector<double> { 10.0, 20.0, 30.0 }), 120.0f);
    EXPECT_EQ(result.status, SectionLsdDetectTask::failed);
    // A failure delivers an empty tree rather than the one-level tree.
    EXPECT_EQ(result.tree.getNumChildren(), 0);

    // Hostile beat lists: not finite, out of order, duplicated.
    auto hostile = std::make_shared<std::vector<double>>(*beats);
    // A NaN at index 10.
    hostile->insert(hostile->begin() + 10, std::nan(""));
    // 3.0 is both out of order and a duplicate, since the regular grid already holds 3.0.
    hostile->insert(hostile->begin() + 20, 3.0);
    // An infinite final beat.
    hostile->push_back(std::numeric_limits<double>::infinity());
    result = runLsd(pool, samples, hostile, 120.0f);
    // Despite these entries the analysis must finish and give at least one level.
    EXPECT_EQ(result.status, SectionLsdDetectTask::finished);
    EXPECT_GE(result.tree.getNumChildren(), 1);

    // The job is cancelled straight after queueing, so only the cancelled status is checked.
    result = runLsd(pool, samples, beats, 120.0f, true);
    EXPECT_EQ(result.status, SectionLsdDetectTask::cancelled);
}

TEST(SectionLsdJob, DumpsOnlyWithTheSwitchAndAFolder)
{
    std::shared_ptr<std::vector<double>> beats;
    const auto samples = ababSong(beats);
    // The first 40 s: all of part A and 8 s of part B, with the 80 beats from 0 to 39.5 s.
    const std::vector<float> floats(samples.begin(), samples.begin() + 40 * 11025);
    const std::vector<double> someBeats(beats->begin(), beats->begin() + 80);
    AudioTestFolder folder;
    for (bool on : { false, true })
    {
        const auto dumps = folder.file(on ? "on" : "off");
        SongSections_LSD analysis;
        ASSERT_EQ(analysis.process(floats, 11025, &someBeats, 4, 2, 13, nullptr, 120.0f, {},
                                   dumps.getFullPathName().toStdString(), on),
                  1);
        // The dump files must exist exactly when the switch is on.
        EXPECT_EQ(dumps.getChildFile("combined.mat").existsAsFile(), on);
        EXPECT_EQ(dumps.getChildFile("merged/alignfused_level2.sections").existsAsFile(), on);
        if (!on)
        {
            // With the switch off, not even the dump folder is created.
            EXPECT_FALSE(dumps.exists());
        }
    }
    SongSections_LSD analysis;
    // The switch on with an empty folder path must still return 1.
    ASSERT_EQ(analysis.process(floats, 11025, &someBeats, 4, 2, 13, nullptr, 120.0f, {}, "", true), 1);
}

TEST(VTraSegment, NamesAndLetterCodes)
{
    // P X Y X Y X Y X Q Z Z R
    const std::vector<int> labels { 0, 1, 2, 1, 2, 1, 2, 1, 3, 4, 4, 5 };
    const std::vector<std::string> expected { "Intro",  "Verse", "Chorus", "Verse", "Chorus", "Verse",
                                              "Chorus", "Verse", "Break",  "A",     "A",      "Outro" };
    // As the expected names show, the label only at the start becomes Intro and the one only at
    // the end becomes Outro. The alternating pair becomes Verse and Chorus, the single label in
    // between becomes Break, and the repeated remaining label gets letter code A.
    EXPECT_EQ(VTraSegment::nameSections(labels), expected);
    // A label that repeats is named Verse even when it both opens and closes the song.
    EXPECT_EQ(VTraSegment::nameSections({ 7, 7 }), (std::vector<std::string> { "Verse", "Verse" }));
    EXPECT_EQ(VTraSegment::nameSections({ 1, 2 }), (std::vector<std::string> { "Intro", "Outro" }));
    EXPECT_EQ(VTraSegment::letterCode(0), "A");
    EXPECT_EQ(VTraSegment::letterCode(25), "Z");
    // Codes past 25 repeat the letter rather than counting like spreadsheet columns: 26 gives AA
    // and 52 gives AAA.
    EXPECT_EQ(VTraSegment::letterCode(26), "AA");
    EXPECT_EQ(VTraSegment::letterCode(52), "AAA");
    // The first two pairs become Verse and Chorus; the 27th letter code given
    // out after them is "AA".
    std::vector<int> many { 100 };
    for (int i = 0; i < 30; ++i)
        many.insert(many.end(), { i, i });
    many.push_back(101);
    const auto names = VTraSegment::nameSections(many);
    // Pair 27 gets code 27 - 2 = 25, which is Z; pair 28 gets code 26, which is AA.
    EXPECT_EQ(names[1 + 2 * 27], "Z");
    EXPECT_EQ(names[1 + 2 * 28], "AA");
}

TEST(VTraSegment, FourteenRowsAreTooFewAndConstantBlocksStayFinite)
{
    ChromaFeatureSet features;
    features.resize(14, 12);
    for (int r = 0; r < 14; ++r)
        features.times.push_back(r * 0.5);
    VTraSegment segmenter;
    segmenter.computeSegments(features, {}, 7.0);
    // Fourteen rows give no sections: both the times and the names stay empty.
    EXPECT_TRUE(segmenter.m_times.empty());
    EXPECT_TRUE(segmenter.m_names.empty());

    // 40 rows of one constant chroma: no spread anywhere, still finite sections.
    features.resize(40, 12);
    std::fill(features.data.begin(), features.data.end(), 0.25f);
    features.times.clear();
    for (int r = 0; r < 40; ++r)
        features.times.push_back(r * 0.5);
    segmenter.computeSegments(features, {}, 20.0);
    ASSERT_FALSE(segmenter.m_names.empty());
    // Times are boundaries, so there is one more time than there are names.
    EXPECT_EQ(segmenter.m_times.size(), segmenter.m_names.size() + 1);
    // The final boundary equals the duration passed in, 20.0.
    EXPECT_EQ(segmenter.m_times.back(), 20.0f);
}

TEST(SectionDetectJob, GeneratedSongGivesContiguousMarkersAndCancelGivesNone)
{
    AudioTestFolder folder;
    const auto song = generateSong(folder, 1001007);
    ASSERT_GT(song.audio.getNumSamples(), 0);
    AppPieces app;
    const auto buffer = loadIntoAudioModel(app, song);
    const double length = app.models.m_audioDataModel.getAudioLength();

    struct Result
    {
        bool called = false;
        juce::ValueTree tree;
        int status = 0;
    } result;
    auto resultFunction = [&result](juce::ValueTree& tree, SectionDetectTask::CallbackStatus status) {
        result = { true, tree, status };
    };
    // The empty label, 440.0 and 0.0f are passed the same way as in the LSD start call above.
    SectionDetectTask::start(app.getJobPool(), "Section 1", buffer, song.beats, length, 440.0, 0.0f, resultFunction);
    ASSERT_TRUE(pumpUntil([&] { return result.called; }, 120000));
    EXPECT_EQ(result.status, SectionDetectTask::finished);
    ASSERT_GT(result.tree.getNumChildren(), 1);
    // Markers must tile the song with no gaps: each endTime equals the next marker's startTime.
    for (int i = 0; i + 1 < result.tree.getNumChildren(); ++i)
        EXPECT_EQ(static_cast<float>(result.tree.getChild(i)["endTime"]),
                  static_cast<float>(result.tree.getChild(i + 1)["startTime"]));
    // The last marker must end at the audio length, within 1e-3.
    EXPECT_NEAR(static_cast<double>(result.tree.getChild(result.tree.getNumChildren() - 1)["endTime"]), length, 1e-3);
    EXPECT_FALSE(result.tree.getChild(0).hasProperty("markerColor"));

    // Reset so that the called flag can detect the next callback.
    result = {};
    auto task = app.getJobPool().addJob(
        new SectionDetectJob("Section 1", buffer, song.beats, length, 440.0, 0.0f, resultFunction));
    // Cancelled straight after queueing; the callback still runs and reports cancelled with an
    // empty tree.
    task->cancel();
    ASSERT_TRUE(pumpUntil([&] { return result.called; }, 120000));
    EXPECT_EQ(result.status, SectionDetectTask::cancelled);
    EXPECT_EQ(result.tree.getNumChildren(), 0);

    result = {};
    // An empty beat list finishes normally but gives no markers.
    SectionDetectTask::start(app.getJobPool(), "Section 1", buffer, std::make_shared<std::vector<double>>(), length,
                             440.0, 0.0f, resultFunction);
    ASSERT_TRUE(pumpUntil([&] { return result.called; }, 120000));
    EXPECT_EQ(result.status, SectionDetectTask::finished);
    EXPECT_EQ(result.tree.getNumChildren(), 0);
}
