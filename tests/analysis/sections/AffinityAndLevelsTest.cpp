#include "analysis/sections/AffinityGraph.h"
#include "analysis/sections/SectionLevels.h"
#include "analysis/sections/SectionMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(AffinityGraph, NeighbourCountTable)
{
    struct Case
    {
        int rule, width, n, k;
    };
    const Case cases[] = { { -1, 1, 100, 20 }, { -2, 1, 100, 15 }, { -1, 1, 3, 2 }, { 7, 1, 100, 7 },
                           { -5, 1, 100, 2 },  { 50, 0, 10, 9 },   { -1, 1, 1, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(neighbourCount(c.rule, c.width, c.n), c.k) << c.rule << " " << c.n;
}

TEST(AffinityGraph, TiedNeighboursAreAllLinked)
{
    FloatMatrix d;
    d.resize(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            d.at(i, j) = i == j ? noDistance : static_cast<float>((i - j) * (i - j));
    const auto r = recurrenceAffinity(d, 0, 1);
    const float e = std::exp(-1.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(r.at(i, j), std::abs(i - j) == 1 ? e : 0.0f, 1e-6) << i << "," << j;
}

TEST(AffinityGraph, IdenticalFeaturesGiveFiniteAffinities)
{
    // A silent stretch: every distance and every MFCC step is 0.
    FloatMatrix d;
    d.resize(6, 6);
    for (int i = 0; i < 6; ++i)
        d.at(i, i) = noDistance;
    auto r = recurrenceAffinity(d, 1, -1);
    FloatMatrix mfcc;
    mfcc.resize(6, 13);
    const auto p = pathSimilarity(mfcc);
    ASSERT_EQ(p.size(), 5u);
    for (float v : p)
        EXPECT_EQ(v, 1.0f);
    const auto a = combineAffinities(r, p, -1.0f);
    for (float v : a.data)
        EXPECT_TRUE(std::isfinite(v));
    FloatMatrix tooSmall;
    tooSmall.resize(1, 1);
    EXPECT_EQ(recurrenceAffinity(tooSmall, 1, -1).rows, 0);
}

TEST(AffinityGraph, CombinedMatrixIsExactlySymmetric)
{
    FloatMatrix r;
    r.resize(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            r.at(i, j) = static_cast<float>((i * 7 + j * 3) % 5) * 0.1f; // not symmetric
    const std::vector<float> p { 0.9f, 0.5f, 0.7f, 0.2f };
    for (float weight : { -1.0f, 0.0f, 0.3f, 1.0f })
    {
        const auto a = combineAffinities(r, p, weight);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(a.at(i, j), a.at(j, i));
        if (weight == 0.0f)
        {
            EXPECT_FLOAT_EQ(a.at(1, 2), 0.5f);
        }
        if (weight == 1.0f)
        {
            EXPECT_EQ(a.at(1, 2), 0.0f);
        }
    }
}

TEST(SectionLevels, MinimumDurationsTable)
{
    const auto four = levelMinimumDurations(12, 4, 120.0f);
    const float expected[] = { 15.5f, 7.5f, 7.5f, 7.5f, 3.5f, 3.5f, 3.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f };
    ASSERT_EQ(four.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(four[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(levelMinimumDurations(1, 3, 120.0f)[0], 11.5f);
}

namespace
{
Block2d<int> labelRows(const std::vector<std::vector<int>>& rows)
{
    Block2d<int> m;
    m.resize(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m.at(static_cast<int32_t>(r), static_cast<int32_t>(c)) = rows[r][c];
    return m;
}

std::vector<double> secondsGrid(int count)
{
    std::vector<double> t;
    for (int i = 0; i <= count; ++i)
        t.push_back(i);
    return t;
}

std::string describe(const SectionLevel& level)
{
    std::string s;
    for (const auto& seg : level)
        s += std::to_string(static_cast<int>(seg.start)) + ":" + seg.label + " ";
    return s;
}
} // namespace

TEST(SectionLevels, SegmentsOfARow)
{
    const auto labels = labelRows({ { 1, 1, 0, 0, 0, 1 } });
    const auto times = std::vector<double> { 0.5, 1, 2, 3, 4, 5, 6 };
    const auto level = levelSegments(0, labels, times);
    ASSERT_EQ(level.size(), 3u);
    EXPECT_EQ(level[0], (SectionSegment { 0.0f, 2.0f, "1", 1, 0 }));
    EXPECT_EQ(level[1], (SectionSegment { 2.0f, 5.0f, "0", 0, 2 }));
    EXPECT_EQ(level[2], (SectionSegment { 5.0f, 6.0f, "1", 1, 5 }));
}

TEST(SectionLevels, FusingTable)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> rows;
        std::vector<float> minimum;
        std::string fusedLast;
        std::vector<double> times = {};
    };
    const Case cases[] = {
        // A short first segment joins the next, a short last one the one before.
        { "ends", { { 0, 1, 1, 1, 1, 1, 1, 0 } }, { 2.0f }, "0:1 " },
        // A short middle segment between equal labels disappears into them.
        { "between equal", { { 0, 0, 0, 1, 0, 0, 0, 0 } }, { 2.0f }, "0:0 " },
        // Neighbours differ: the coarser level's label over the segment decides.
        { "coarser label", { { 0, 0, 0, 0, 1, 1, 1, 1 }, { 0, 0, 0, 2, 1, 1, 1, 1 } }, { 0.0f, 2.0f }, "0:0 4:1 " },
        // The coarser label is the right neighbour's: coarser starts near the
        // segment's start and end vote. A tie joins the left neighbour...
        { "vote tie", { { 0, 0, 0, 1, 1, 1, 1, 1 }, { 0, 0, 0, 2, 1, 1, 1, 1 } }, { 0.0f, 2.0f }, "0:0 4:1 " },
        // ... more starts near the segment's start join the right one.
        { "vote right",
          { { 0, 0, 0, 1, 1, 1, 1, 1 }, { 0, 0, 0, 2, 1, 1, 1, 1 } },
          { 0.0f, 2.0f },
          "0:0 3:1 ",
          { 0, 1, 2, 3, 4.5, 5, 6, 7, 8 } },
        // Nothing below the minimum: unchanged.
        { "long enough", { { 0, 0, 1, 1 } }, { 1.0f }, "0:0 2:1 " },
    };
    for (const auto& c : cases)
    {
        const auto labels = labelRows(c.rows);
        std::vector<SectionLevel> levels;
        reindexAndFuseLevels(labels, c.times.empty() ? secondsGrid(labels.cols) : c.times, levels, c.minimum, "");
        ASSERT_EQ(levels.size(), c.rows.size()) << c.what;
        EXPECT_EQ(describe(levels.back()), c.fusedLast) << c.what;
    }
}

TEST(SectionLevels, RelabellingFollowsTheParentAndSharesOneFreshLabel)
{
    // Child labels 5 and 3 follow parent labels 0 and 1; the unmatched 7 and
    // 9 both become the last fresh label.
    const auto labels = labelRows({ { 0, 0, 1, 1, 0, 0, 1, 1 }, { 5, 5, 3, 3, 7, 9, 3, 3 } });
    std::vector<SectionLevel> levels;
    reindexAndFuseLevels(labels, secondsGrid(8), levels, { 0.0f, 0.0f }, "");
    EXPECT_EQ(describe(levels[1]), "0:0 2:1 4:9 5:9 6:1 ");
}

TEST(SectionLevels, AlignmentTable)
{
    // Four finer levels start a segment on beat 8 at 8 s; one level starts
    // at 9 s on beat 9 and moves to the anchor; the first and last starts never move.
    const auto segment = [](float start, float end, int beat) { return SectionSegment { start, end, "0", 0, beat }; };
    std::vector<SectionLevel> levels(6);
    levels[0] = { segment(0, 20, 0) };
    for (int lv = 1; lv <= 4; ++lv)
        levels[static_cast<size_t>(lv)] = { segment(0, 8, 0), segment(8, 16, 8), segment(16, 20, 16) };
    levels[5] = { segment(0, 9, 0), segment(9, 12.5f, 9), segment(12.5f, 16, 12), segment(16, 20, 16) };
    alignLevelBoundaries(levels);
    EXPECT_EQ(levels[5][1].start, 8.0f);
    EXPECT_EQ(levels[5][2].start, 12.5f); // 4.5 s from the nearest anchor
    EXPECT_EQ(levels[5][0].start, 0.0f);
    EXPECT_EQ(levels[5][3].start, 16.0f);
    EXPECT_EQ(levels[0][0].start, 0.0f);
}
