/*
 * Runs the built-in note networks and a resampler probe network through ONNX Runtime and checks
 * properties of their outputs. tones makes 16 kHz test audio: a new decaying four-harmonic note
 * every 4800 samples. runNetwork feeds that audio with an onset threshold to a fresh session and
 * returns the onset, velocity and note activations, each 88 key rows by some number of frames. The
 * tests check that the resampler reproduces sines at 22,050 Hz across window seams, that each
 * network gives the expected frame count with values in 0 to 1, and that its onsets are
 * thresholded peaks.
 */
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/SharedOrtEnv.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// frames stays -1 if an output lacks three dimensions, so a shape failure also fails the
// frame-count checks; each entry of values holds 88 rows by frames, flattened row by row.
struct Outputs
{
    int64_t frames = -1;
    std::array<std::vector<float>, 3> values; // onset, velocity, note
};

Outputs runNetwork(const OVF_PitchProcessor::Model& model, std::vector<float> input, float threshold)
{
    Ort::SessionOptions options;
    Ort::RunOptions runOptions;
    configureOrtOptions(options, runOptions);
    // A new session is built from the model's bytes on every call, so each run starts with no
    // state left over from an earlier one.
    Ort::Session session(getSharedOrtEnv(), model.data, model.size, options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const int64_t n = static_cast<int64_t>(input.size());
    const int64_t one = 1;
    // CreateTensor over a caller pointer wraps that memory, so input and threshold must outlive
    // Run; both are locals of this function, so they do.
    std::array<Ort::Value, 2> inputs { Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), &n, 1),
                                       Ort::Value::CreateTensor<float>(memory, &threshold, 1, &one, 1) };
    const std::array<const char*, 2> inNames { "input", "onset_thresh" };
    const std::array<const char*, 3> outNames { "onset", "velocity", "note" };
    auto outputs = session.Run(runOptions, inNames.data(), inputs.data(), 2, outNames.data(), 3);
    Outputs result;
    for (size_t o = 0; o < 3; ++o)
    {
        const auto shape = outputs[o].GetTensorTypeAndShapeInfo().GetShape();
        EXPECT_EQ(shape.size(), 3u);
        // Returning early leaves frames at -1 and avoids reading data of an unexpected shape.
        if (shape.size() != 3)
            return result;
        EXPECT_EQ(shape[0], 1);
        EXPECT_EQ(shape[1], 88);
        result.frames = shape[2];
        const float* data = outputs[o].GetTensorData<float>();
        // Copies 1 x 88 x frames values, so the result outlives the session and its output
        // tensors.
        result.values[o].assign(data, data + shape[0] * shape[1] * shape[2]);
    }
    return result;
}

// Piano-like tones: a new note every 0.3 s, decaying.
std::vector<float> tones(int n)
{
    std::vector<float> s(static_cast<size_t>(n));
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < n; ++i)
    {
        // 4800 samples at 16 kHz is 0.3 s; t restarts at every note, so each note's envelope
        // begins at full level.
        const int note = i / 4800;
        const double t = (i % 4800) / 16000.0;
        // (note * 5) % 24 - 12 steps in fourths through semitones -12 to 11 around 440 Hz: note 0
        // is 220 Hz, note 1 is seven semitones below 440 Hz, about 293.7 Hz.
        const double hz = 440.0 * std::pow(2.0, ((note * 5) % 24 - 12) / 12.0);
        double v = 0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2 * pi * hz * h * t) / h;
        // exp(-4t) falls to about 0.30 by the end of each 0.3 s note.
        s[static_cast<size_t>(i)] = static_cast<float>(0.3 * v * std::exp(-4.0 * t));
    }
    return s;
}

// Indexed by model position in builtInModels, so it needs one entry for each built-in model.
const char* names[] = { "guitar dist", "general", "grand piano" };

std::vector<char> readFixture(const char* file)
{
    // CADENZO_TEST_FIXTURES is a compile-time path; if the file cannot be opened the vector is
    // empty, which the test asserts against.
    std::ifstream in(std::string(CADENZO_TEST_FIXTURES) + "/" + file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}
} // namespace

// The networks' resampler alone, window after window as the networks run it:
// tones at 16 kHz come out as the same tones at 22,050 Hz, sample for sample
// and without a seam where one window takes over from the next.
TEST(NoteNetworks, ResampleTonesTo22050HzAcrossWindowSeams)
{
    const auto bytes = readFixture("note_resampler_probe.onnx");
    ASSERT_FALSE(bytes.empty());
    Ort::SessionOptions options;
    Ort::RunOptions runOptions;
    configureOrtOptions(options, runOptions);
    Ort::Session session(getSharedOrtEnv(), bytes.data(), bytes.size(), options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const double pi = juce::MathConstants<double>::pi;
    for (const double hz : { 440.0, 1234.5, 5000.0 })
    {
        SCOPED_TRACE(hz);
        std::vector<float> input(100000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(0.5 * std::sin(2 * pi * hz * static_cast<double>(i) / 16000.0));
        const int64_t n = static_cast<int64_t>(input.size());
        // Passed as a scalar tensor (null shape, zero dimensions) asking the probe for three
        // windows.
        int64_t windows = 3;
        std::array<Ort::Value, 2> inputs { Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), &n, 1),
                                           Ort::Value::CreateTensor<int64_t>(memory, &windows, 1, nullptr, 0) };
        const std::array<const char*, 2> inNames { "input", "windows" };
        const char* outName = "resampled";
        auto outputs = session.Run(runOptions, inNames.data(), inputs.data(), 2, &outName, 1);
        const auto shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
        // Each window yields 36096 samples, so three windows give 108288.
        ASSERT_EQ(shape, std::vector<int64_t> { 3 * 36096 });
        const float* out = outputs[0].GetTensorData<float>();
        // From the 64th sample on, past the filter's reach into the silence before the start.
        double worst = 0.0;
        int64_t worstAt = 0;
        // Sample g is compared with the ideal sine at g / 22050 s, so a seam at 36096 or 72192
        // would show up as a large error there.
        for (int64_t g = 64; g < shape[0]; ++g)
        {
            const double expected = 0.5 * std::sin(2 * pi * hz * static_cast<double>(g) / 22050.0);
            const double error = std::abs(out[g] - expected);
            if (error > worst)
            {
                worst = error;
                worstAt = g;
            }
        }
        EXPECT_LT(worst, 1e-3) << "at 22,050 Hz sample " << worstAt;
    }
}

TEST(NoteNetworks, KeepTheContract)
{
    const auto models = OVF_PitchProcessor::builtInModels();
    for (size_t m = 0; m < models.size(); ++m)
    {
        SCOPED_TRACE(names[m]);
        // Each pair gives a sample count and the frame count the networks must return for it.
        for (const auto& [samples, frames] : { std::pair { 1024, 1 }, { 2048, 3 }, { 100000, 258 } })
        {
            SCOPED_TRACE(samples);
            const auto out = runNetwork(models[m], tones(samples), 0.1f);
            EXPECT_EQ(out.frames, frames);
            for (const auto& v : out.values)
                EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x >= 0.0f && x <= 1.0f; }));
        }
    }
}

TEST(NoteNetworks, KeepOnsetsOnlyAtSmoothedPeaksAtOrAboveTheThreshold)
{
    const auto models = OVF_PitchProcessor::builtInModels();
    const auto audio = tones(100000);
    for (size_t m = 0; m < models.size(); ++m)
    {
        SCOPED_TRACE(names[m]);
        const auto low = runNetwork(models[m], audio, 0.1f);
        // The same audio at two thresholds: the 0.5 run must equal the 0.1 run with every value
        // below 0.5 set to zero.
        const auto high = runNetwork(models[m], audio, 0.5f);
        ASSERT_EQ(low.frames, 258);
        const auto& onsetLow = low.values[0];
        const auto& onsetHigh = high.values[0];
        int peaks = 0;
        int strongPeaks = 0;
        for (int r = 0; r < 88; ++r)
            for (int c = 0; c < 258; ++c)
            {
                // Row-major with 258 frames per key row, so key r at frame c is at r * 258 + c.
                const float v = onsetLow[static_cast<size_t>(r * 258 + c)];
                const float w = onsetHigh[static_cast<size_t>(r * 258 + c)];
                // Raising the threshold only drops the values below it.
                EXPECT_EQ(w, v >= 0.5f ? v : 0.0f);
                if (v == 0.0f)
                    continue;
                ++peaks;
                // Counts the kept onsets that also survive the 0.5 threshold.
                strongPeaks += w > 0.0f ? 1 : 0;
                EXPECT_GE(v, 0.1f);
                // A peak is at least its neighbours: two kept values side by side are equal.
                if (c + 1 < 258 && onsetLow[static_cast<size_t>(r * 258 + c + 1)] != 0.0f)
                {
                    EXPECT_EQ(onsetLow[static_cast<size_t>(r * 258 + c + 1)], v);
                }
            }
        // 6.25 s of tones, a new one every 0.3 s.
        EXPECT_GE(peaks, 15);
        EXPECT_GE(strongPeaks, 10);
        // The note and velocity activations show the tones too.
        EXPECT_GT(*std::max_element(low.values[2].begin(), low.values[2].end()), 0.5f);
    }
}
