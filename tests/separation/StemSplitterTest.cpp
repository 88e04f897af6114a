/*
 * Tests StemSplitter's chunk plan and window, then separateSourceToResult against generated ONNX
 * models: gain models whose stems are fixed multiples of the input, a filter bank whose stems add
 * up to the input, and a dynamic-chunk model used for progress and cancelling. The failure
 * messages for bad input and bad models are checked last. Results are read through stemSample,
 * which undoes the overlap-add: the accumulated stem sample divided by the window weights summed
 * there, after skipping padOffset samples of padding. splitterFor sets only the overlap and the
 * number of stem names, which is the number of outputs the splitter expects.
 */
#include "separation/StemSplitter.h"

#include "analysis/OnnxRuntimeRunContext.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Half a second at 44100 Hz. The *_22050 models use it as their chunk, and the tests derive a
// half-chunk overlap of 11025 samples from it.
constexpr int64_t smallChunk = 22050;
// 10,584,000 samples: long enough for dozens of chunks at either overlap.
constexpr int fourMinutes = 4 * 60 * 44100;

// Stem s, channel c, sample j of a result: the accumulator over the summed weights, padding cut off.
float stemSample(const StemSplitter::Result& r, int s, int c, int j)
{
    // Each stem buffer holds the channels one after another, each paddedSamples long. For example,
    // channel 1 at j = 0 with padOffset 4410 reads index paddedSamples + 4410. The 1e-8 floor
    // keeps the division finite where the summed weight is zero.
    const auto t = static_cast<size_t>(r.padOffset + j);
    return r.stemAudio[static_cast<size_t>(s)][static_cast<size_t>(c) * static_cast<size_t>(r.paddedSamples) + t]
        * (1.0f / std::max(r.weightSum[t], 1e-8f));
}

StemSplitter splitterFor(int outputs, double overlapSeconds)
{
    StemSplitter splitter;
    splitter.config.overlapSeconds = overlapSeconds;
    // Only the size matters here: it is the number of stem outputs the run expects.
    splitter.config.stemNames.resize(static_cast<size_t>(outputs));
    return splitter;
}
} // namespace

TEST(StemSplitterTest, SizesFollowTheModelChunkAndTheOverlap)
{
    struct Case
    {
        int64_t modelChunk;
        double overlapSeconds;
        int64_t length;
        int64_t chunk, overlap, fade, padded, chunks;
    };
    // The expected numbers fit fade = min(overlap, chunk / 10) and chunks = ceil(padded / hop).
    // For example, in the first row the hop is 352800 - 4410 = 348390 and 10592820 / 348390 = 30.4
    // gives 31. In the last row 1 s would be 44100 samples, which is capped at 999, and the hop of
    // 1 gives 6998 chunks.
    const Case cases[] = {
        // The usual 8 s chunk at 0.1 s and at half a chunk.
        { 352800, 0.1, fourMinutes, 352800, 4410, 4410, fourMinutes + 8820, 31 },
        { 352800, 4.0, fourMinutes, 352800, 176400, 35280, fourMinutes + 352800, 62 },
        // A one-second source is not padded at half a chunk.
        { 352800, 4.0, 44100, 352800, 176400, 35280, 44100, 1 },
        // A dynamic chunk (-1) or one no int32 holds uses the configured length.
        { -1, 0.1, 44100, 352800, 4410, 4410, 44100 + 8820, 1 },
        { int64_t(1) << 40, 0.1, 44100, 352800, 4410, 4410, 44100 + 8820, 1 },
        // No overlap: no fades, no padding, the hop is the chunk.
        { 22050, 0.0, 44101, 22050, 0, 0, 44101, 3 },
        // An overlap beyond the chunk stops one short of it.
        { 1000, 1.0, 5000, 1000, 999, 100, 5000 + 1998, 6998 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.modelChunk << " " << c.overlapSeconds << " " << c.length);
        StemSplitter splitter;
        splitter.config.overlapSeconds = c.overlapSeconds;
        // A source is padded by one overlap at each end only when it is longer than twice the
        // overlap: 44100 > 8820 pads, 44100 < 352800 does not.
        const auto plan = splitter.makePlan(c.modelChunk, c.length);
        EXPECT_EQ(plan.chunk, c.chunk);
        EXPECT_EQ(plan.overlap, c.overlap);
        EXPECT_EQ(plan.hop, c.chunk - c.overlap);
        EXPECT_EQ(plan.fade, c.fade);
        EXPECT_EQ(plan.padded, c.padded);
        EXPECT_EQ(plan.chunks, c.chunks);
    }

    // The window rises over F entries and falls over the last F.
    const auto w = StemSplitter::makeWindow(10, 4);
    // With F = 4 the ramp steps by 1 / (F - 1): 0, 1/3, 2/3, 1, then a flat top, then the same
    // steps mirrored at the end.
    const std::vector<float> expected { 0, 1 / 3.0f, 2 / 3.0f, 1, 1, 1, 1, 2 / 3.0f, 1 / 3.0f, 0 };
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR(w[i], expected[i], 1e-7f) << i;
}

// Gain models give g_s * x at every sample: at the joins and at both ends, for short and long
// sources, at 0.1 s and half-chunk overlap, stereo and mono (both network channels the same).
TEST(StemSplitterTest, GainModelStemsAreTheScaledInputAtEverySample)
{
    OnnxRuntimeEngine engine;
    loadIntoEngine(engine, stemTestModel("gain4_22050.onnx"));
    const auto& gains = stemTestGains(3);
    const int halfChunkOverlapSamples = static_cast<int>(smallChunk / 2);
    // The overlaps are 0.1 s (4410 samples) and half a chunk (11025 samples), the latter given in
    // seconds so the splitter converts it back.
    for (const double overlap : { 0.1, smallChunk * 0.5 / 44100 })
    {
        const int o = overlap == 0.1 ? 4410 : halfChunkOverlapSamples;
        // Lengths sit on the edges: one sample, just under half a chunk, one whole chunk, exactly
        // 2·o (too short to pad) and 2·o + 1 (padded), and four minutes.
        for (const int length : { 1, int(smallChunk / 2 - 1), int(smallChunk), 2 * o, 2 * o + 1, fourMinutes })
            for (const int channels : { 2, 1 })
            {
                SCOPED_TRACE(testing::Message()
                             << "overlap " << overlap << " length " << length << " channels " << channels);
                const auto source = stemTestNoise(static_cast<size_t>(length * channels), 7u + length);
                const auto splitter = splitterFor(3, overlap);
                const auto r
                    = splitter.separateSourceToResult(engine, { &source, channels, length, 44100.0 }, {}, {}, nullptr);
                ASSERT_TRUE(r.ok) << r.message;
                ASSERT_EQ(r.outputSamples, length);
                // Padding starts one sample past 2·o, so the 2·o length is expected to have no
                // offset.
                EXPECT_EQ(r.padOffset, length > 2 * o ? o : 0);
                float worst = 0.0f;
                int worstAt = -1;
                for (int s = 0; s < 3; ++s)
                    for (int c = 0; c < 2; ++c)
                    {
                        // A mono source is checked against both output channels, so both network
                        // channels must carry the same scaled signal.
                        const float* x = source.data() + (channels == 1 ? 0 : c) * length;
                        for (int j = 0; j < length; ++j)
                        {
                            // The gains come in output order, so stem s must equal gains[s] times
                            // the input sample.
                            const float d = std::abs(stemSample(r, s, c, j) - gains[size_t(s)] * x[j]);
                            if (d > worst)
                                worst = d, worstAt = j;
                        }
                    }
                EXPECT_LE(worst, 1e-6f) << "at sample " << worstAt;
            }
    }
}

TEST(StemSplitterTest, FilterBankStemsSumToTheInput)
{
    OnnxRuntimeEngine engine;
    loadIntoEngine(engine, stemTestModel("bank6_22050.onnx"));
    // 220517 samples, not a whole number of 22050-sample chunks, so the last chunk is only partly
    // filled.
    const int length = 5 * 44100 + 17;
    const auto source = stemTestNoise(static_cast<size_t>(2 * length), 3);
    for (const double overlap : { 0.1, 0.25 })
    {
        const auto r
            = splitterFor(6, overlap).separateSourceToResult(engine, { &source, 2, length, 44100.0 }, {}, {}, nullptr);
        ASSERT_TRUE(r.ok) << r.message;
        float worst = 0.0f;
        float bandDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < length; ++j)
            {
                float sum = 0.0f;
                for (int s = 0; s < 6; ++s)
                    sum += stemSample(r, s, c, j);
                worst = std::max(worst, std::abs(sum - source[size_t(c * length + j)]));
                // Comparing the first band with the last shows the stems are not six copies of a
                // sixth of the input.
                bandDifference = std::max(bandDifference, std::abs(stemSample(r, 0, c, j) - stemSample(r, 5, c, j)));
            }
        EXPECT_LE(worst, 1e-5f) << overlap;
        // Both overlaps must reconstruct the input to within 1e-5 while keeping the bands apart.
        EXPECT_GT(bandDifference, 0.1f) << "the bands differ from each other";
    }
}

TEST(StemSplitterTest, ProgressRisesPerChunkAndCancellingStopsBetweenChunks)
{
    OnnxRuntimeEngine engine;
    loadIntoEngine(engine, stemTestModel("gain4_dyn.onnx"));
    const int length = 10 * 44100;
    const auto source = stemTestNoise(static_cast<size_t>(2 * length), 5);
    auto splitter = splitterFor(3, 0.1);
    // The model leaves its chunk length open, so this configured 44100 sets it: ten seconds of
    // audio gives roughly ten chunks.
    splitter.config.chunkSamples = 44100;

    std::vector<std::pair<juce::String, int>> calls;
    auto progress = [&calls](const juce::String& stage, int percent) { calls.emplace_back(stage, percent); };
    // One progress call per chunk is expected, each with a percentage no lower than the one
    // before, the last being "Processing" at 100.
    auto r = splitter.separateSourceToResult(engine, { &source, 2, length, 44100.0 }, progress, {}, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Separated 3 stems");
    ASSERT_EQ(static_cast<int>(calls.size()), r.chunks);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE(calls[i].second, calls[i - 1].second);
    EXPECT_EQ(calls.back(), std::make_pair(juce::String("Processing"), 100));

    calls.clear();
    // The cancel check sees two progress calls after the second chunk, so the run stops there and
    // reports 2 chunks and no stem audio.
    auto cancelAfterTwo = [&calls] { return calls.size() >= 2; };
    r = splitter.separateSourceToResult(engine, { &source, 2, length, 44100.0 }, progress, cancelAfterTwo, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message, "Aborted");
    EXPECT_EQ(r.chunks, 2);
    EXPECT_TRUE(r.stemAudio.empty());
    // The two chunk reports plus one "Aborted" report.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back().first, "Aborted");

    // The run context's flag stops the run the same way.
    OnnxRuntimeRunContext context;
    // Cancelled before the run starts, so not one chunk is processed.
    context.cancel();
    r = splitter.separateSourceToResult(engine, { &source, 2, length, 44100.0 }, {}, {}, &context);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.chunks, 0);
}

TEST(StemSplitterTest, BadInputAndBadModelsFailWithTheirMessage)
{
    OnnxRuntimeEngine notLoaded;
    const auto source = stemTestNoise(2 * 1000, 1);
    const auto splitter = splitterFor(3, 0.1);
    EXPECT_EQ(splitter.separateSourceToResult(notLoaded, { &source, 2, 1000, 44100.0 }, {}, {}, nullptr).message,
              "ONNX model is not loaded");

    OnnxRuntimeEngine engine;
    loadIntoEngine(engine, stemTestModel("gain4_22050.onnx"));
    struct Case
    {
        StemSplitter::SourceView view;
        int outputs;
        const char* message;
    };
    const std::vector<float> tiny(10);
    const Case cases[] = {
        { { &source, 2, 1000, 48000.0 }, 3, "Expected 44100 Hz audio, got 48000 Hz" },
        { { &source, 2, 0, 44100.0 }, 3, "Audio buffer is empty" },
        { { &tiny, 2, 1000, 44100.0 },
          3,
          "Audio sample vector is smaller than the supplied channel/sample dimensions" },
        { { nullptr, 2, 1000, 44100.0 },
          3,
          "Audio sample vector is smaller than the supplied channel/sample dimensions" },
        { { &source, 2, 1000, 44100.0 }, 0, "Invalid stem splitter chunk configuration" },
        // A 6-output network given as three: the output tensor does not fit.
        { { &source, 2, 1000, 44100.0 }, 6, "ONNX inference failed: " },
    };
    for (const auto& c : cases)
    {
        // Every case must fail without being counted as cancelled and must return no stem audio;
        // messages are compared by their start because some carry details after it.
        const auto r = splitterFor(c.outputs, 0.1).separateSourceToResult(engine, c.view, {}, {}, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.message.startsWith(c.message)) << r.message;
        EXPECT_TRUE(r.stemAudio.empty());
    }

    // A model that fixes a chunk of 2^31 - 1 samples is refused before anything is allocated.
    engine.modelInfo.inputs.front().shape = { 1, 2, 2147483647 };
    // The 3-output splitter from the top of the test. 60 s at 44100 Hz is 2,646,000 samples, far
    // below the fixed chunk.
    const auto r = splitter.separateSourceToResult(engine, { &source, 2, 1000, 44100.0 }, {}, {}, nullptr);
    EXPECT_EQ(r.message, "The model's chunk of 2147483647 samples is longer than 60 s");
}
