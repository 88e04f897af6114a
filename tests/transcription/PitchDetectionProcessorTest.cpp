/*
 * Tests PitchDetectionProcessor against a small fixture ONNX network and against the built-in one,
 * and tests the shared ONNX Runtime environment. The fixture, loaded by StandIn from
 * CADENZO_TEST_FIXTURES, writes input sample 256 f into every value of output frame f. With
 * counting() input, each activation value therefore shows which sample the processor fed to that
 * frame. process takes the samples, an optional instrument profile, an algorithm name, the result
 * struct to fill and the rate, and returns false on refusal. The SharedOrtEnv tests check that
 * concurrent and repeated callers, including after a failed run, get the same environment pointer.
 */
#include "transcription/PitchDetectionProcessor.h"

#include "transcription/OVF_PitchProcessor.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchGramsToNoteEvents.h"
#include "transcription/SharedOrtEnv.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

namespace
{
std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A generated stand-in with the network's inputs and outputs: every value of
// output frame f is the window's sample 256 f.
struct StandIn
{
    // Another fixture file with the same inputs, such as pitch_stand_in_wrong_input.onnx, can be
    // named instead of the default.
    explicit StandIn(const char* file = "pitch_stand_in.onnx")
        : bytes(readBytes(std::string(CADENZO_TEST_FIXTURES) + "/" + file))
    {
    }
    PitchDetectionProcessor processor() const { return PitchDetectionProcessor({ bytes.data(), bytes.size() }); }

    std::vector<char> bytes;
};

// Sample i holds i + 1, so the stand-in's output names the samples it saw.
std::vector<float> counting(int n)
{
    // Starting at 1 rather than 0 keeps sample 0 distinct from the zeros a run is padded with.
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return s;
}

std::vector<float> sine(int n, double hz, float amplitude = 0.5f)
{
    // The phase uses 22050 Hz, the processor's rate, so hz is the pitch at that rate; the default
    // amplitude is 0.5.
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)]
            = amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 22050.0));
    return s;
}
} // namespace

TEST(PitchDetectionProcessor, DescribesItsGrid)
{
    const PitchDetectionProcessor p;
    EXPECT_EQ(p.getLeadInSamples(), 0);
    EXPECT_EQ(p.getSampleRate(), 22050.0);
    EXPECT_EQ(p.getNumBins(), 88);
    EXPECT_EQ(p.getHopSize(), 256);
    // getNumValues multiplies frames by bins: 10 × 88 = 880.
    EXPECT_EQ(p.getNumValues(10), 880);
    // The frame duration is hop over rate, 256 / 22050 ≈ 0.0116 s, and is compared exactly.
    EXPECT_EQ(p.getFrameDuration(), 0.01160997711122036);
    // The expected frequency is one semitone above 27.5 Hz.
    EXPECT_NEAR(p.getBinFrequency(3, 3), 27.5 * std::pow(2.0, 1.0 / 12.0), 1e-9);
    const auto decoder = p.createDecoder();
    // createDecoder must give a PitchGramsToNoteEvents, here with noteStart 0.5 and minNoteFrames
    // 5.
    ASSERT_NE(dynamic_cast<PitchGramsToNoteEvents*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->getParameters()->noteStart, 0.5f);
    EXPECT_EQ(decoder->getParameters()->minNoteFrames, 5);
}

TEST(PitchDetectionProcessor, ThePitchModelRunsItForANetworkNameWithBP)
{
    const struct
    {
        const char* name;
        bool detection;
    } cases[] = {
        { "", false }, { "onsets_and_frames", false }, { "basic_bp", false }, { "model_BP", true }, { "_BP", true }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two checks together confirm that every name yields exactly one of the two processor
        // types.
        const auto processor = PitchDataModel::createProcessor(c.name);
        EXPECT_EQ(dynamic_cast<PitchDetectionProcessor*>(processor.get()) != nullptr, c.detection);
        EXPECT_EQ(dynamic_cast<OVF_PitchProcessor*>(processor.get()) != nullptr, !c.detection);
    }
}

// Runs of 43,844 samples, of which frames 15 .. 155 are kept: the first run
// has 3,840 zeros in front, the next starts 32,256 samples on, later ones 36,096.
// With the stand-in, output row r must then hold sample 256 r, in every matrix.
TEST(PitchDetectionProcessor, RunsFillEveryFrameFromTheRightSamples)
{
    const StandIn standIn;
    // The three lengths are: shorter than one run, several runs, and one ending exactly where the
    // second run's window ends (43844 + 32256).
    for (const int n : { 30000, 100000, 43844 + 32256 })
    {
        SCOPED_TRACE(n);
        auto processor = standIn.processor();
        const auto samples = counting(n);
        AAudioToPitch::OutputResults results;
        ASSERT_TRUE(processor.process(samples.data(), n, nullptr, {}, results, 22050.0, 120.0f));
        // There is one frame per started hop of 256 samples: 30000 gives 118, 100000 gives 391 and
        // 76100 gives 298.
        const int frames = (n + 255) / 256;
        ASSERT_EQ(results.activations.size(), 3u);
        for (const auto& [name, bins] : { std::pair { "contour", 264 }, { "note", 88 }, { "onset", 88 } })
        {
            SCOPED_TRACE(name);
            const auto& m = *results.activations.at(name);
            ASSERT_EQ(m.rows, bins);
            ASSERT_EQ(m.cols, frames);
            // b takes only 0 and bins − 1, the first and last rows, because the next step, 2 bins
            // − 2, is past the end. Sample 256 f holds 256 f + 1, so a value off by any hop means
            // the frame came from the wrong run or offset.
            for (int f = 0; f < frames; ++f)
                for (int b = 0; b < bins; b += bins - 1)
                    ASSERT_EQ(m.at(b, f), static_cast<float>(256 * f + 1)) << "frame " << f << " bin " << b;
        }
        // Notes are decoded even from the fixture's activations, so notes is set after any
        // successful run.
        EXPECT_NE(results.notes, nullptr);
    }
}

TEST(PitchDetectionProcessor, GatesAPrivateCopyAndLeavesTheCallersSamples)
{
    // Loud for 50 blocks, then below the gate's opening level.
    std::vector<float> samples(30000, 0.0001f);
    // The 12800 loud samples are 50 hops of 256 and end at frame 50.
    std::fill_n(samples.begin(), 12800, 0.3f);
    const auto original = samples;

    const StandIn standIn;
    auto processor = standIn.processor();
    AAudioToPitch::OutputResults results;
    ASSERT_TRUE(
        processor.process(samples.data(), static_cast<int>(samples.size()), nullptr, {}, results, 22050.0, 120.0f));
    // The gate works on its own copy: the caller's buffer is compared element by element after the
    // run.
    EXPECT_EQ(samples, original);
    const auto& note = *results.activations.at("note");
    // Frame 10 reads sample 2560, inside the loud part.
    EXPECT_EQ(note.at(0, 10), 0.3f); // open
    // Frame 100 reads sample 25600, in the quiet part.
    EXPECT_EQ(note.at(0, 100), 0.0f); // the quiet part, gated to silence
}

TEST(PitchDetectionProcessor, RefusesANamedAlgorithmAndSamplesThatAreNotNumbers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        juce::String algorithm;
        int badIndex;
        float badValue;
    };
    // A badIndex of −1 spoils no sample. The other cases put NaN near the start and −∞ at the last
    // sample, 29999, so the check must cover the whole buffer.
    const Case cases[] = { { "named algorithm", "grand piano", -1, 0 },
                           { "NaN sample", {}, 100, nan },
                           { "infinite sample", {}, 29999, -inf } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto samples = sine(30000, 440.0);
        if (c.badIndex >= 0)
            samples[static_cast<size_t>(c.badIndex)] = c.badValue;
        AAudioToPitch::OutputResults results;
        // Results are filled with a marker matrix and an empty note list first, so the checks
        // below show that a refusal leaves them exactly as given.
        const auto marker = std::make_shared<Block2d<float>>();
        results.activations["mine"] = marker;
        const auto notes = std::make_shared<NoteEventList>();
        results.notes = notes;

        PitchDetectionProcessor processor;
        // The refusal writes to stderr; capturing and discarding it keeps the test output quiet.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(processor.process(samples.data(), 30000, nullptr, c.algorithm, results, 22050.0, 120.0f));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(results.activations.size(), 1u);
        EXPECT_EQ(results.activations.at("mine"), marker);
        EXPECT_EQ(results.notes, notes);
        EXPECT_EQ(notes->size(), 0);
    }
}

TEST(PitchDetectionProcessor, FindsTheNoteOfASineWithTheRealNetwork)
{
    // Silence first: a note needs an onset after the first frame.
    auto samples = sine(30000, 440.0);
    // The first 5000 samples are silenced so the sine starts after frame 0 and can give an onset.
    std::fill_n(samples.begin(), 5000, 0.0f);
    PitchDetectionProcessor processor;
    AAudioToPitch::OutputResults results;
    ASSERT_TRUE(processor.process(samples.data(), 30000, nullptr, {}, results, 22050.0, 120.0f));
    const auto& contour = *results.activations.at("contour");
    ASSERT_EQ(contour.rows, 264);
    // 30000 samples give (30000 + 255) / 256 = 118 frames in every matrix.
    ASSERT_EQ(contour.cols, 118);
    ASSERT_EQ(results.activations.at("note")->cols, 118);
    ASSERT_EQ(results.activations.at("onset")->cols, 118);
    // Every frame was written: a sigmoid never gives exactly 0.
    for (int f = 0; f < contour.cols; ++f)
        ASSERT_GT(contour.at(0, f), 0.0f) << "frame " << f;
    ASSERT_NE(results.notes, nullptr);
    ASSERT_EQ(results.notes->size(), 1);
    EXPECT_EQ(results.notes->byStart()[0]->pitch, 69);
}

TEST(SharedOrtEnv, ThreadsAskingTogetherGetOneEnvironment)
{
    // The barrier releases all three threads at once, so their first calls to getSharedOrtEnv can
    // overlap.
    std::barrier start(3);
    std::vector<const OrtEnv*> seen(3);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t)
        threads.emplace_back(
            [&, t]
            {
                start.arrive_and_wait();
                seen[t] = getSharedOrtEnv();
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    // A later call from the main thread still returns the same pointer.
    EXPECT_EQ(seen[0], static_cast<const OrtEnv*>(getSharedOrtEnv()));
}

TEST(SharedOrtEnv, ARunAfterAFailedOneReusesTheEnvironmentAndSucceeds)
{
    const OrtEnv* before = getSharedOrtEnv();
    const auto samples = counting(30000);

    const StandIn wrongInput("pitch_stand_in_wrong_input.onnx");
    auto failing = wrongInput.processor();
    AAudioToPitch::OutputResults failed;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(failing.process(samples.data(), 30000, nullptr, {}, failed, 22050.0, 120.0f));
    // The failure is reported on stdout and names the expected input, input_2.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("input_2"), std::string::npos);
    EXPECT_EQ(failed.notes, nullptr);

    // Three at once in the same environment, after the failure.
    const StandIn standIn;
    // The elements are int rather than bool because std::vector<bool> packs elements into shared
    // words, so three threads writing neighbouring elements would race.
    std::vector<int> ok(3, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t)
        threads.emplace_back(
            [&, t]
            {
                auto processor = standIn.processor();
                AAudioToPitch::OutputResults results;
                // Frame 117 is the last of the 118 frames for 30000 samples, and the fixture fills
                // it with sample 256 × 117, which holds 256 × 117 + 1.
                ok[t] = processor.process(samples.data(), 30000, nullptr, {}, results, 22050.0, 120.0f)
                    && results.activations.at("note")->at(0, 117) == 256.0f * 117 + 1;
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, (std::vector<int> { 1, 1, 1 }));
    // The failure did not replace the environment: the pointer is the one obtained before it.
    EXPECT_EQ(static_cast<const OrtEnv*>(getSharedOrtEnv()), before);
}

TEST(SharedOrtEnv, ConfiguresSessionAndRunOptions)
{
    Ort::SessionOptions sessionOptions;
    Ort::RunOptions runOptions;
    // Setting the terminate flag first makes the run below fail unless configureOrtOptions clears
    // it.
    runOptions.SetTerminate();
    configureOrtOptions(sessionOptions, runOptions);
    // The terminate flag is cleared: a run with these options goes through.
    const StandIn standIn;
    Ort::Session session(getSharedOrtEnv(), standIn.bytes.data(), standIn.bytes.size(), sessionOptions);
    std::vector<float> input(43844, 1.0f);
    const std::array<int64_t, 3> shape { 1, 43844, 1 };
    auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* in = "input_2";
    const char* out = "note";
    EXPECT_NO_THROW(session.Run(runOptions, &in, &tensor, 1, &out, 1));
    // configureOrtOptions also sets this session configuration entry to "1".
    EXPECT_STREQ(sessionOptions.GetConfigEntry("session.use_device_allocator_for_initializers").c_str(), "1");
}
