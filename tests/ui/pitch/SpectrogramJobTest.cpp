/*
 * Runs SpectrogramJob synchronously on generated audio and checks the layer it passes to its
 * onFinished callback. The checks cover column timing, the row-to-note mapping, colouring, tuning
 * shifts, silence, no audio and a cancelled task. runJob fills the job's fields, attaches a
 * progress task and runs the job. It then pumps the message loop until the callback has stored its
 * result, and it requires progress to reach 1 in every case, including aborts.
 */
#include "ui/pitch/SpectrogramJob.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Filled in by the onFinished callback; called stays false until the callback runs.
struct Result
{
    bool called = false;
    PitchTasks::CallbackStatus status = PitchTasks::finished;
    std::shared_ptr<SpectrogramGaborator> layer;
};

Result runJob(std::vector<float> audio, int hop = 256, float tuningOffset = 0.0f, bool abort = false)
{
    SpectrogramJob job("Computing Spectrogram test");
    job.audio = std::make_shared<std::vector<float>>(std::move(audio));
    job.hop = hop;
    job.tuningOffset = tuningOffset;
    // The reference pitch follows the offset in semitones, 440 Hz × 2^(offset / 12); an offset of
    // +0.2 gives about 445.1 Hz.
    job.referenceFrequency = 440.0 * std::pow(2.0, tuningOffset / 12.0);
    job.colour = static_cast<int32_t>(0xFF3366CCu);
    job.layerName = "Bass";
    Result result;
    job.onFinished = [&result](PitchTasks::CallbackStatus status, std::shared_ptr<SpectrogramGaborator> layer) {
        result = { true, status, std::move(layer) };
    };
    auto task = std::make_shared<ProgressMonitorTask>("Computing Spectrogram test");
    job.setTaskProgressMonitor(task);
    // Cancelling the task before the run is what produces the aborted status checked below.
    if (abort)
        task->cancel();
    EXPECT_EQ(job.runJob(), juce::ThreadPoolJob::jobHasFinished);
    // The callback's result arrives through the message loop, so the loop is pumped until called
    // is set.
    EXPECT_TRUE(pumpUntil([&] { return result.called; }));
    EXPECT_GE(task->getProgress(), 1.0);
    return result;
}

std::vector<float> sine(double hz, int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz / 44100.0 * i));
    return out;
}

std::vector<float> noise(int count)
{
    // The fixed seed 7 makes the noise, and the tests on it, repeat exactly.
    juce::Random random(7);
    std::vector<float> out(static_cast<size_t>(count));
    for (auto& v : out)
        v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    return out;
}

int alpha(const juce::Image& image, int x, int y)
{
    return static_cast<int>(image.getPixelAt(x, y).getAlpha());
}

bool rowIsTransparent(const juce::Image& image, int y)
{
    for (int x = 0; x < image.getWidth(); ++x)
        if (alpha(image, x, y) != 0)
            return false;
    return true;
}

TEST(SpectrogramJob, AToneLightsTheRowsOfItsNote)
{
    const auto result = runJob(sine(440.0, 44100));
    ASSERT_EQ(result.status, PitchTasks::finished);
    const auto& layer = *result.layer;
    EXPECT_EQ(layer.getName(), "Bass");
    // At hop 256 one column spans two hops, 512 samples. One second of audio therefore gives 44100
    // / 512 = 86.1, i.e. 86 columns, and times before 0 map to column 0.
    EXPECT_EQ(layer.getSecondsPerColumn(), 512.0 / 44100.0);
    EXPECT_EQ(layer.timeToColumn(1.0), 86);
    EXPECT_EQ(layer.timeToColumn(-0.5), 0);
    EXPECT_EQ(layer.getRowsPerSemitone(), 9);
    EXPECT_EQ(layer.getNoteCount(), 96);
    const auto image = layer.getImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 86);
    ASSERT_EQ(image->getHeight(), 1092);
    ASSERT_EQ(layer.getRowNotes().size(), 1092u);
    // Rows run from the highest note at the top down to note 15 in the bottom row.
    EXPECT_EQ(layer.getRowNotes().back(), 15);
    EXPECT_EQ(layer.m_lowestNote, 15);

    // The most opaque row in the middle of the tone belongs to note 69 and
    // is fully opaque in the layer's colour.
    int best = 0;
    // Column 43 is the middle of the 86 columns. The most opaque row there belongs to note 69, the
    // 440 Hz tone, and is fully opaque with the colour's red 0x33.
    for (int y = 0; y < image->getHeight(); ++y)
        if (alpha(*image, 43, y) > alpha(*image, 43, best))
            best = y;
    EXPECT_EQ(layer.getRowNotes()[static_cast<size_t>(best)], 69);
    EXPECT_EQ(alpha(*image, 43, best), 255);
    EXPECT_EQ(image->getPixelAt(43, best).getRed(), 0x33);
    EXPECT_EQ(alpha(*image, 43, 0), 0);
}

TEST(SpectrogramJob, StepsTuningShiftsSilenceAndAbort)
{
    // Doubling the hop doubles the column span, to 1024 samples.
    EXPECT_EQ(runJob(sine(440.0, 44100), 512).layer->getSecondsPerColumn(), 1024.0 / 44100.0);

    // Sharp songs leave the top rows empty; flat ones the bottom rows, whose
    // notes continue the band grid downwards.
    const auto sharp = runJob(noise(22050), 256, 0.2f).layer;
    const auto sharpImage = sharp->getImage();
    EXPECT_TRUE(rowIsTransparent(*sharpImage, 0));
    EXPECT_TRUE(rowIsTransparent(*sharpImage, 1));
    EXPECT_FALSE(rowIsTransparent(*sharpImage, 2));

    const auto flat = runJob(noise(22050), 256, -0.2f).layer;
    const auto flatImage = flat->getImage();
    const int rows = flatImage->getHeight();
    EXPECT_TRUE(rowIsTransparent(*flatImage, rows - 1));
    EXPECT_TRUE(rowIsTransparent(*flatImage, rows - 2));
    EXPECT_FALSE(rowIsTransparent(*flatImage, rows - 3));
    const auto& notes = flat->getRowNotes();
    // The reversed order is ascending, so the notes fall from top to bottom, and the bottom row's
    // note is 14 or above.
    EXPECT_TRUE(std::is_sorted(notes.rbegin(), notes.rend()));
    EXPECT_GE(notes.back(), 14);

    const auto silent = runJob(std::vector<float>(44100, 0.0f)).layer->getImage();
    // Silence leaves every sampled row, each seventh one, transparent.
    for (int y = 0; y < silent->getHeight(); y += 7)
        ASSERT_TRUE(rowIsTransparent(*silent, y));

    const auto empty = runJob({});
    // No audio still yields a layer, but one with no image and no row notes.
    EXPECT_EQ(empty.layer->getImage(), nullptr);
    EXPECT_TRUE(empty.layer->getRowNotes().empty());

    const auto aborted = runJob(sine(440.0, 44100), 256, 0.0f, true);
    // A task cancelled before the run reports aborted, yet it still hands over a layer with an
    // image.
    EXPECT_EQ(aborted.status, PitchTasks::aborted);
    ASSERT_NE(aborted.layer, nullptr);
    EXPECT_NE(aborted.layer->getImage(), nullptr);
}
} // namespace
