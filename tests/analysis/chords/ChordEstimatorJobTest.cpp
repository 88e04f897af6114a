/*
 * Runs chord estimation end to end, as the program does. `runJob` starts `ChordEstimatorTask` on a
 * `ProgressMonitoredThreadPool` and pumps messages until the result callback fires. Along the way
 * it records the marker tree, the status and the recogniser handed over afterwards. Songs are
 * rendered from a MIDI fixture with fluidsynth and sox, then loaded through `AudioDataModel`, and
 * the resulting markers are checked for contiguity, short time notation and the four-bar
 * progression. Other tests cover silence, empty audio, cancelling, tuning estimation,
 * `formatTime`, and `ChordsDataModel` keeping the recogniser. A guard test compares the five
 * chroma bands of the front end with stored values.
 */
#include "analysis/chords/ChordEstimatorJob.h"
#include "../../audio/AudioTestFiles.h"
#include "analysis/chords/ChordRecognizer.h"
#include "core/Identifiers.h"
#include "core/PoolTestJobs.h"
#include "core/ProgressMonitorTask.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "document/AudioThumbnailDataModel.h"
#include "document/MonoAnalysisBuffer.h"
#include "models/ChordsDataModel.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

namespace
{
// Resolved against the source directory, so the tests do not depend on the working directory.
const juce::File fixtures = juce::File(CADENZO_SOURCE_DIR).getChildFile("tests/fixtures/chords");

struct JobResult
{
    juce::ValueTree tree;
    // The status stays -1 until the result callback runs; `called` is what `pumpUntil` waits on.
    int status = -1;
    bool called = false;
    std::shared_ptr<ChordRecognizer> recognizer;
    // Set by the hand-over callback, which may run separately from the result callback.
    bool handedOverOnMessageThread = false;
};

// Runs the job on a pool as the sequencer does; with `cancel` every pool
// thread is kept busy until the cancel is in, so the job cannot finish first.
JobResult runJob(std::shared_ptr<const std::vector<double>> audio, float tuning = 0.0f, bool cancel = false)
{
    // The pool is local, so it is torn down when `runJob` returns.
    ProgressMonitoredThreadPool pool;
    std::vector<std::shared_ptr<JobProbe>> blockers;
    if (cancel)
        for (int i = 0; i < ProgressMonitoredThreadPool::numThreads; ++i)
        {
            blockers.push_back(std::make_shared<JobProbe>());
            pool.addJob(new ControlledTestJob("blocker", blockers.back()));
            blockers.back()->startedEvent.wait(5000);
        }
    JobResult result;
    ChordEstimatorTask::start(
        pool, std::move(audio), nullptr, 0, "Best", std::make_shared<const std::vector<double>>(), "",
        [&result](const juce::ValueTree& tree, ChordEstimatorTask::CallbackStatus status)
        {
            result.tree = tree;
            result.status = status;
            result.called = true;
        },
        tuning, 0.0f,
        [&result](std::shared_ptr<ChordRecognizer> recognizer)
        {
            result.recognizer = std::move(recognizer);
            // Records whether the recogniser arrived on the message thread rather than on a pool
            // thread.
            result.handedOverOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        });
    // The chord job is the task added last, after any blockers.
    EXPECT_EQ(pool.getTasks().back()->m_title, "Chord 1");
    if (cancel)
        pool.getTasks().back()->cancel();
    for (auto& blocker : blockers)
        blocker->release.signal();
    // If the deadline passes, the test fails, but the result gathered so far is still returned.
    EXPECT_TRUE(pumpUntil([&] { return result.called; }, 60000));
    return result;
}

std::string text(const juce::ValueTree& marker, const juce::Identifier& id)
{
    return marker[id].toString().toStdString();
}

// Written in the default notation of a double: at most six significant digits.
bool isShortNotation(const std::string& value)
{
    // Round-trips the text through the default stream format of six significant digits. "3.00036"
    // passes; "3.000363" would print as "3.00036" and fail.
    std::ostringstream again;
    again << std::stod(value);
    return again.str() == value;
}

// The song loaded through the audio model, as the program loads a song.
MonoAnalysisBuffer::Ptr loadWithAudioModel(const juce::File& file)
{
    ProgressMonitoredThreadPool pool;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    AudioThumbnailDataModel thumbnails;
    AudioDataModel model;
    // Only when loading finishes does the listener flag become true; the wait below depends on
    // that.
    model.setLoaderServices(pool, formats);
    model.setThumbnailModel(&thumbnails);
    // The analyses start once the whole file is in, as the program starts them.
    struct FinishedListener : AudioDataModel::Listener
    {
        bool finished = false;
        void onAudioFileFinishedLoading(int, const AudioDataModel::SourcePtr&, double) override { finished = true; }
    } listener;
    model.addListener(&listener);
    model.LoadPrimaryAudio(file.getFullPathName());
    EXPECT_TRUE(pumpUntil([&] { return listener.finished; }, 30000));
    // The listener is removed before it goes out of scope with this function.
    model.removeListener(&listener);
    // The test reads the 11025 Hz mono buffer that the analyses use.
    return model.monoAnalysisBuffer11k();
}

juce::File renderFourBars(const AudioTestFolder& folder, const juce::String& soundfont)
{
    const auto raw = folder.file(soundfont + "_raw.wav");
    // fluidsynth writes the MIDI file to a 44.1 kHz WAV at gain 0.6 with the named system
    // soundfont, without interaction or console output.
    AudioTestFolder::run("fluidsynth -ni -q -g 0.6 -r 44100 -F " + AudioTestFolder::quoted(raw)
                         + " /usr/share/sounds/sf2/" + soundfont + ".sf2 "
                         + AudioTestFolder::quoted(fixtures.getChildFile("four_bars.mid")));
    const auto out = folder.file(soundfont + ".wav");
    // `sox -D` copies without dithering, and `trim 0 8.5` keeps the first 8.5 s: four 2 s bars
    // plus half a second.
    AudioTestFolder::run("sox -D " + AudioTestFolder::quoted(raw) + " " + AudioTestFolder::quoted(out) + " trim 0 8.5");
    return out;
}

// A label reduced to its root and major or minor triad ("C:maj7" -> "C",
// "A:m7" -> "A:m"), the level at which the models' accuracy is measured;
// other qualities stay as they are.
std::string majorOrMinor(const std::string& label)
{
    // Drops any bass note after '/': "C:maj7/3" becomes "C:maj7" and then "C".
    const auto head = label.substr(0, label.find('/'));
    const auto colon = head.find(':');
    // Labels without a colon, such as a plain root or "N", are already at this level.
    if (colon == std::string::npos)
        return head;
    const auto root = head.substr(0, colon);
    const auto quality = head.substr(colon + 1);
    for (const char* minor : { "m", "m7", "m9", "m11", "m13", "mM7" })
        if (quality == minor)
            return root + ":m";
    for (const char* major : { "maj7", "maj9", "maj13", "6", "7", "9", "11", "13", "#9", "b9", "#11" })
        if (quality == major)
            return root;
    // A quality in neither list keeps its "root:quality" form, so it will not match the expected
    // triads.
    return head;
}

// The suite runs once per soundfont name.
class ChordEstimatorJobRender : public testing::TestWithParam<const char*>
{
};

TEST_P(ChordEstimatorJobRender, FindsTheChordsOfARenderedSongOnThePool)
{
    AudioTestFolder folder;
    // The working directory is moved into an empty folder so that any file the analysis writes
    // there can be counted. It is restored before the count.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    folder.file("cwd").createDirectory();
    folder.file("cwd").setAsCurrentWorkingDirectory();

    const auto audio = loadWithAudioModel(renderFourBars(folder, GetParam()));
    ASSERT_NE(audio, nullptr);
    const auto result = runJob(audio);
    cwd.setAsCurrentWorkingDirectory();
    EXPECT_EQ(folder.file("cwd").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0)
        << "the analysis writes no files";

    ASSERT_EQ(result.status, ChordEstimatorTask::finished);
    ASSERT_TRUE(result.tree.hasType(IDs::Chords));
    ASSERT_GT(result.tree.getNumChildren(), 0);
    EXPECT_NE(result.recognizer, nullptr);
    EXPECT_TRUE(result.handedOverOnMessageThread);

    struct Chord
    {
        double start, end;
        std::string label;
    };
    std::vector<Chord> chords;
    for (int i = 0; i < result.tree.getNumChildren(); ++i)
    {
        const auto marker = result.tree.getChild(i);
        EXPECT_TRUE(marker.hasType(IDs::Marker));
        EXPECT_FALSE(marker.hasProperty(IDs::markerColor));
        const auto start = text(marker, IDs::startTime);
        const auto end = text(marker, IDs::endTime);
        // Both times must be in six-significant-digit form.
        EXPECT_TRUE(isShortNotation(start) && isShortNotation(end)) << start << " " << end;
        // Neighbours must share the same time string exactly, so no gap or overlap can hide behind
        // rounding.
        if (i > 0)
            EXPECT_EQ(start, text(result.tree.getChild(i - 1), IDs::endTime)) << "contiguous";
        else
            EXPECT_EQ(start, "0");
        chords.push_back({ std::stod(start), std::stod(end), text(marker, IDs::markerText) });
    }
    // The buffer is at 11025 Hz, so samples / 11025 is the song's length in seconds.
    EXPECT_EQ(text(result.tree.getChild(result.tree.getNumChildren() - 1), IDs::endTime),
              ChordEstimatorJob::formatTime(static_cast<double>(audio->size()) / 11025.0).toStdString())
        << "the last chord ends at the song's end";

    // Short edges (the attack, the ring-out) aside, the four bars' chords in
    // order, changing within a quarter second of each bar line.
    std::vector<Chord> main;
    // Chords of 0.3 s or less are dropped, which removes short fragments at the attack and the
    // ring-out.
    for (const auto& c : chords)
        if (c.end - c.start > 0.3)
            main.push_back(c);
    const std::vector<std::string> expected = { "C", "A:m", "F", "G" };
    std::vector<std::string> labels;
    std::string found;
    for (const auto& c : main)
    {
        labels.push_back(majorOrMinor(c.label));
        found += c.label + " ";
    }
    SCOPED_TRACE("found " + found);
    // A trailing "N" from the ring-out into silence is not part of the progression.
    if (!labels.empty() && labels.back() == "N")
        labels.pop_back();
    ASSERT_EQ(labels, expected);
    // Bars last 2 s, so bars 1 to 3 should start near 2, 4 and 6 s, within 0.25 s.
    for (size_t bar = 1; bar < 4; ++bar)
        EXPECT_NEAR(main[bar].start, 2.0 * static_cast<double>(bar), 0.25) << expected[bar];
}

INSTANTIATE_TEST_SUITE_P(BothSoundfonts, ChordEstimatorJobRender, testing::Values("FluidR3_GM", "TimGM6mb"));

TEST(ChordEstimatorJob, SilenceEmptyAudioCancelAndTuning)
{
    // This is 3 s plus 4 samples. 4/11025 ≈ 0.000363 s, so the end reads "3.00036" at six digits.
    const auto silence = std::make_shared<const std::vector<double>>(11025 * 3 + 4, 0.0);
    auto result = runJob(silence, 440.0f);
    ASSERT_EQ(result.status, ChordEstimatorTask::finished);
    ASSERT_EQ(result.tree.getNumChildren(), 1);
    EXPECT_EQ(text(result.tree.getChild(0), IDs::markerText), "N");
    EXPECT_EQ(text(result.tree.getChild(0), IDs::startTime), "0");
    EXPECT_EQ(text(result.tree.getChild(0), IDs::endTime), "3.00036");

    // Empty audio still finishes, with an empty Chords tree.
    result = runJob(std::make_shared<const std::vector<double>>());
    EXPECT_EQ(result.status, ChordEstimatorTask::finished);
    EXPECT_EQ(result.tree.getNumChildren(), 0);
    EXPECT_TRUE(result.tree.hasType(IDs::Chords));

    std::vector<double> tone(11025 * 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3 * std::sin(2.0 * M_PI * 440.0 * std::exp2(0.3 / 12.0) * static_cast<double>(i) / 11025.0);
    // The tone is run with the cancel flag set; the job cannot start before the cancel, so it ends
    // cancelled with no markers and no recogniser.
    result = runJob(std::make_shared<const std::vector<double>>(tone), 0.0f, true);
    EXPECT_EQ(result.status, ChordEstimatorTask::cancelled);
    EXPECT_EQ(result.tree.getNumChildren(), 0);
    EXPECT_EQ(result.recognizer, nullptr);

    // A tuning of 0 is estimated from the audio.
    float tuning = 0.0f;
    float deviation = 0.0f;
    testing::internal::CaptureStdout();
    // With null models, `computeChords` reports a missing model file and fails. The tuning and
    // deviation it estimates before failing are still written back.
    const auto outcome = ChordEstimatorJob::computeChords(tone, nullptr, nullptr, tuning, deviation, {});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Model file was not found."), std::string::npos);
    EXPECT_NEAR(deviation, 0.3f, 0.011f);
    // ±0.3 Hz around about 447.7 Hz.
    EXPECT_NEAR(tuning, 440.0 * std::exp2(0.3 / 12.0), 0.3);
    EXPECT_EQ(outcome.status, ChordEstimatorTask::failed) << "no models were given";

    // Six significant digits: 1234.5678 rounds to "1234.57", while 0.0928798 already has six and
    // is kept as it is.
    EXPECT_EQ(ChordEstimatorJob::formatTime(1234.5678), "1234.57");
    EXPECT_EQ(ChordEstimatorJob::formatTime(0.0928798), "0.0928798");
}

TEST(ChordEstimatorJob, TheChordsModelKeepsTheHandedOverRecogniser)
{
    ChordsDataModel model;
    // A new model holds no recogniser; `SetRecognizer` stores the same pointer that
    // `GetRecognizer` returns.
    EXPECT_EQ(model.GetRecognizer(), nullptr);
    auto recognizer = std::make_shared<ChordRecognizer>(ChordModelParameters {}, 440.0, 0.0f);
    model.SetRecognizer(recognizer);
    EXPECT_EQ(model.GetRecognizer(), recognizer);
}

// The models were trained on this front end's chroma. If this fails, the
// front end has changed: retrain the chord models (tools/chordmodels/train_all.sh).
TEST(ChordModelGuard, TheFrontEndStillMakesTheChromaTheModelsWereTrainedOn)
{
    const auto stored
        = juce::JSON::parse(juce::File(CADENZO_SOURCE_DIR).getChildFile("resources/models/ChordModels.guard.json"));
    ASSERT_TRUE(stored.isObject());
    const auto* bands = stored["bands"].getArray();
    ASSERT_NE(bands, nullptr);
    ASSERT_EQ(bands->size(), 5);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(fixtures.getChildFile("guard.wav").createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(1, length);
    reader->read(&buffer, 0, length, 0, true, true);
    // The WAV goes through the same mono analysis build as loaded audio.
    const auto audio = MonoAnalysisBuffer::build(buffer, length, reader->sampleRate);

    auto models = std::make_shared<ChordRecognitionModelData>();
    // The model data holds only the built-in record and the parameters read from it, with no model
    // sets. The hook below copies each band's chroma.
    models->record = builtInChordModelRecord();
    ChromaParams::fromRecord(models->record.data(), models->record.size(), models->parameters);
    float tuning = 0.0f;
    float deviation = 0.0f;
    bool compared = false;
    std::vector<std::vector<float>> bandValues;
    ChordEstimatorJob::computeChords(*audio, nullptr, models, tuning, deviation, {},
                                     [&](const ChordRecognizer& recognizer)
                                     {
                                         compared = true;
                                         for (const auto& band : recognizer.m_chroma)
                                             bandValues.push_back(band->data);
                                         return true;
                                     });
    ASSERT_EQ(bandValues.size(), 5u);
    for (int j = 0; j < 5; ++j)
    {
        const auto& rows = *(*bands)[j].getArray();
        // Each band is stored frame by frame, 12 values per frame, so value (t, c) sits at index
        // t·12 + c.
        ASSERT_EQ(bandValues[static_cast<size_t>(j)].size(), static_cast<size_t>(rows.size()) * 12);
        for (int t = 0; t < rows.size(); ++t)
            for (int c = 0; c < 12; ++c)
                ASSERT_NEAR(bandValues[static_cast<size_t>(j)][static_cast<size_t>(t * 12 + c)],
                            static_cast<double>(rows[t][c]), 1e-4)
                    << "band " << j << " frame " << t << ": the chroma front end changed; retrain the chord models";
    }
    EXPECT_TRUE(compared);
}
} // namespace
