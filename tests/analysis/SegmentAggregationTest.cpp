/*
 * Checks three helpers. One turns beat times into frame indices, one reduces a frame matrix to a
 * row per segment between those indices, and one normalises 12-value chroma vectors. A ramp source
 * makes each segment's mean or median easy to work out by hand.
 */
#include "analysis/SegmentAggregation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// A source whose frame f holds f + 1 in every column.
FloatMatrix ramp(int frames, int columns)
{
    FloatMatrix m;
    m.resize(frames, columns);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < columns; ++c)
            m.at(f, c) = static_cast<float>(f + 1);
    return m;
}

TEST(SegmentAggregation, BoundsSegmentsAndNormalisation)
{
    // Times to frames: 0.0, 0.5, 1.0 s at 11025 / 1024 frames per second,
    // and two neighbours on one frame collapsing to the first time.
    std::vector<int32_t> frames;
    std::vector<double> kept;
    // At about 10.77 frames per second, 0.5 s lands on 5.38 and becomes 5, and 1.0 s lands on
    // 10.77 and becomes 11. 1.01 s also rounds to 11, so it is dropped along with its time.
    beatTimesToFrameIndices({ 0.0, 0.5, 1.0, 1.01 }, frames, kept, 11025.0 / 1024.0);
    EXPECT_EQ(frames, (std::vector<int32_t> { 0, 5, 11 }));
    EXPECT_EQ(kept, (std::vector<double> { 0.0, 0.5, 1.0 }));

    struct Case
    {
        const char* name;
        std::vector<int32_t> bounds;
        bool mean;
        float fraction;
        std::vector<float> firstColumn; // per segment
    };
    // In the ramp, frame f holds f + 1, so [0, 5) averages 1 to 5 as 3. A fraction of 0.6 keeps
    // the middle 6 of 10 frames, values 13 to 18, which average 15.5. [28, 40) keeps only frames
    // 28 and 29, giving 29.5.
    const Case cases[] = {
        { "mean of whole segments", { 0, 5, 11 }, true, 1.0f, { 3.0f, 8.5f } },
        { "fraction 0.6 of [10, 20) uses [12, 18)", { 10, 20 }, true, 0.6f, { 15.5f } },
        { "median of 1 ... 4 is the upper one, 3", { 0, 4 }, false, 1.0f, { 3.0f } },
        { "equal bounds give their one frame", { 7, 7 }, true, 1.0f, { 8.0f } },
        { "equal bounds stay zero with a negative fraction", { 7, 7, 9 }, true, -1.0f, { 0.0f, 8.5f } },
        { "a segment past the last frame is zero", { 30, 40 }, true, 1.0f, { 0.0f } },
        { "a segment running past the end is clipped", { 28, 40 }, true, 1.0f, { 29.5f } },
    };
    const FloatMatrix source = ramp(30, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FloatMatrix out;
        // The 0 turns normalisation off. out gets one row per adjacent pair of bounds and the
        // source's column count.
        syncFeaturesToBeats(source, out, c.bounds, c.mean, 0, c.fraction);
        ASSERT_EQ(out.rows, static_cast<int32_t>(c.bounds.size() - 1));
        ASSERT_EQ(out.cols, 3);
        for (int i = 0; i < out.rows; ++i)
            EXPECT_FLOAT_EQ(out.at(i, 0), c.firstColumn[static_cast<size_t>(i)]);
    }

    using Vector = std::array<float, 12>;
    struct NormCase
    {
        const char* name;
        int mode;
        Vector in, expected;
    };
    // Short initialisers fill the rest with zeros, and {} expects all zeros. Mode 1 divides by the
    // sum of absolute values, 4 here. Mode 3 maps the minimum to 0 and the maximum to 1. Mode 4
    // gives (x - lo) / max(hi, |lo|), so with lo -2 and hi 1, -2 becomes 0 and 1 becomes 1.5.
    const NormCase norms[] = {
        { "mode 3, minimum in second place",
          3,
          { 3, 1, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2 },
          { 0.5f, 0, 1, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f } },
        { "mode 3, a spread below 0.001 gives zeros", 3, { 1, 1.0009f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, {} },
        { "mode 1 by the sum", 1, { 1, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0.25f, -0.25f, 0.5f } },
        { "mode 2 by the length", 2, { 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0.6f, 0.8f } },
        { "mode 4 by max(hi, |lo|)",
          4,
          { -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
          { 0, 1.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "mode 0 leaves it", 0, { 3, 1 }, { 3, 1 } },
        { "unknown mode zeroes", 7, { 3, 1 }, {} },
        { "not a number zeroes", 2, { NAN, 1 }, {} },
    };
    for (const auto& n : norms)
    {
        SCOPED_TRACE(n.name);
        Vector x = n.in;
        normaliseChroma(x.data(), n.mode);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(x[static_cast<size_t>(i)], n.expected[static_cast<size_t>(i)], 1e-6);
    }

    // Segments are normalised when a mode is given.
    FloatMatrix chroma;
    chroma.resize(2, 12);
    chroma.at(0, 0) = 3.0f;
    chroma.at(1, 0) = 1.0f;
    chroma.at(1, 4) = 4.0f;
    FloatMatrix out;
    // The mean of the two rows has 2 in columns 0 and 4 and 0 elsewhere; mode 1 divides by their
    // total of 4, giving 0.5 each.
    syncFeaturesToBeats(chroma, out, { 0, 2 }, true, 1, 1.0f);
    EXPECT_FLOAT_EQ(out.at(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(out.at(0, 4), 0.5f);
}
} // namespace
