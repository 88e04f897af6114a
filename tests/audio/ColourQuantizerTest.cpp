/*
 * Tests the colour quantizer on small, exactly predictable inputs. The quantizeColours tests pass
 * a pixel range to the quantizer and check the clusters that come back. A cluster's colour is the
 * centre of an 8-wide cell, so a value v falls in cell v >> 3, and bounds are cell numbers from 0
 * to 31. The tests check the exact cluster counts and bounds, that the first cluster has the
 * largest count times volume, and that the counts add up to the pixel total. ColourBox::medianCut
 * is tested on its own with a hand-filled histogram, to check which axis it cuts.
 */
#include "audio/ColourQuantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace
{
std::vector<RgbPixel> repeated(RgbPixel pixel, size_t count)
{
    return std::vector<RgbPixel>(count, pixel);
}

// Passes the vector as a [begin, end) pointer pair. For an empty vector both pointers are equal,
// which is the case EmptyRangeIsRefused covers.
std::vector<ColourCluster> quantize(const std::vector<RgbPixel>& pixels, unsigned int colours)
{
    return quantizeColours(pixels.data(), pixels.data() + pixels.size(), colours);
}

// Counts only the clusters that hold pixels, because quantizeColours also returns boxes whose
// count is 0.
int clustersWithPixels(const std::vector<ColourCluster>& clusters)
{
    return static_cast<int>(std::count_if(clusters.begin(), clusters.end(), [](const auto& c) { return c.count > 0; }));
}

void expectColour(const ColourCluster& cluster, int red, int green, int blue)
{
    EXPECT_EQ(cluster.red, red);
    EXPECT_EQ(cluster.green, green);
    EXPECT_EQ(cluster.blue, blue);
}
} // namespace

TEST(ColourQuantizer, EmptyRangeIsRefused)
{
    const std::vector<RgbPixel> none;
    try
    {
        quantize(none, 30);
        FAIL() << "no error for an empty range";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Empty pixels when quantize");
    }
}

TEST(ColourQuantizer, SinglePixelGivesItsCellCentre)
{
    const auto clusters = quantize({ { 100, 150, 200 } }, 30);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].count, 1);
    // Each channel comes out at the centre of its 8-wide cell: 100 >> 3 = 12, and 12 * 8 + 4 =
    // 100. Likewise 150 gives 148 and 200 gives 204.
    expectColour(clusters[0], (100 >> 3) * 8 + 4, (150 >> 3) * 8 + 4, (200 >> 3) * 8 + 4);
}

TEST(ColourQuantizer, HundredPixelsOfOneColourSplitOffEmptyBoxesAlongRed)
{
    const auto clusters = quantize(repeated({ 100, 150, 200 }, 100), 30);
    ASSERT_EQ(clusters.size(), 75u); // 23 after the first pass, 52 more in the second
    EXPECT_EQ(clusters[0].count, 100);
    expectColour(clusters[0], 100, 148, 204);
    // Bounds run r1, r2, g1, g2, b1, b2 in cell units, here the single occupied cell at red 12,
    // green 18, blue 25.
    EXPECT_EQ(clusters[0].bounds, (ColourBox::Bounds { 12, 12, 18, 18, 25, 25 }));
    for (size_t i = 1; i < clusters.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(clusters[i].count, 0);
        // Each empty box starts its red range at 13, one past its end at 12, and reports colour
        // 104, 148, 204.
        EXPECT_EQ(clusters[i].bounds, (ColourBox::Bounds { 13, 12, 18, 18, 25, 25 }));
        expectColour(clusters[i], 104, 148, 204);
    }
}

TEST(ColourQuantizer, BlackAndWhiteAreSeparated)
{
    auto pixels = repeated({ 0, 0, 0 }, 50);
    const auto white = repeated({ 255, 255, 255 }, 50);
    pixels.insert(pixels.end(), white.begin(), white.end());

    const auto clusters = quantize(pixels, 4);
    ASSERT_EQ(clusters.size(), 9u); // 3 boxes after the first pass (target 3), 6 more (target 7)
    EXPECT_EQ(clustersWithPixels(clusters), 2);

    // The first cut runs along red at 14; the white box then has the largest
    // count times volume. (Which of the two equal-count boxes the first pass
    // cuts next is not defined, so the black box's green bounds are not checked.)
    EXPECT_EQ(clusters[0].count, 50);
    EXPECT_EQ(clusters[0].bounds, (ColourBox::Bounds { 15, 31, 0, 31, 0, 31 }));
    // 252 = 31 * 8 + 4, the centre of the top cell on every channel. The black box gives 0 * 8 + 4
    // = 4 the same way.
    expectColour(clusters[0], 252, 252, 252);
    const auto black = std::find_if(clusters.begin() + 1, clusters.end(), [](const auto& c) { return c.count > 0; });
    ASSERT_NE(black, clusters.end());
    EXPECT_EQ(black->count, 50);
    EXPECT_EQ(black->bounds.r1, 0);
    EXPECT_EQ(black->bounds.r2, 14);
    expectColour(*black, 4, 4, 4);
}

TEST(ColourQuantizer, FirstClusterHasTheLargestCountTimesVolume)
{
    std::vector<RgbPixel> pixels;
    for (int i = 0; i < 4000; ++i)
        pixels.push_back({ static_cast<uint8_t>((i * 37) % 256), static_cast<uint8_t>((i * 91) % 256),
                           static_cast<uint8_t>((i * i) % 256) });
    const auto clusters = quantize(pixels, 10);
    ASSERT_FALSE(clusters.empty());
    const auto key = [](const ColourCluster& c)
    {
        const auto& b = c.bounds;
        // Count times box volume in cells, computed in 64 bits.
        return static_cast<int64_t>(c.count) * (b.r2 - b.r1 + 1) * (b.g2 - b.g1 + 1) * (b.b2 - b.b1 + 1);
    };
    for (const auto& cluster : clusters)
        EXPECT_GE(key(clusters[0]), key(cluster));
    int total = 0;
    for (const auto& cluster : clusters)
        total += cluster.count;
    // The counts must add up to the input size, so no pixel is lost or counted twice overall.
    EXPECT_EQ(total, 4000);
}

TEST(ColourQuantizer, MedianCutPrefersRedThenGreenThenBlue)
{
    struct Case
    {
        const char* what;
        std::vector<std::array<int, 3>> cells;
        // box is the box to cut; first and second are the halves expected back.
        ColourBox::Bounds box, first, second;
    };
    const Case cases[] = {
        { "equal widths: red",
          { { 0, 0, 0 }, { 31, 31, 31 } },
          { 0, 31, 0, 31, 0, 31 },
          { 0, 14, 0, 31, 0, 31 },
          { 15, 31, 0, 31, 0, 31 } },
        { "green before blue",
          { { 0, 0, 0 }, { 0, 31, 31 } },
          { 0, 0, 0, 31, 0, 31 },
          { 0, 0, 0, 14, 0, 31 },
          { 0, 0, 15, 31, 0, 31 } },
        { "blue when widest",
          { { 0, 0, 0 }, { 0, 0, 31 } },
          { 0, 0, 0, 0, 0, 31 },
          { 0, 0, 0, 0, 0, 14 },
          { 0, 0, 0, 0, 15, 31 } },
        { "nothing above the cut: back to the pixels",
          { { 5, 0, 0 }, { 5, 0, 0 }, { 5, 0, 0 } },
          { 0, 10, 0, 0, 0, 0 },
          { 0, 5, 0, 0, 0, 0 },
          { 6, 10, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A histogram over every cell, zero except the listed cells, each of which adds one pixel.
        // Repeated cells, as in the last case, add up.
        ColourBox::Histogram histogram(ColourBox::cellCount, 0);
        for (const auto& cell : c.cells)
            ++histogram[static_cast<size_t>(ColourBox::cellIndex(cell[0], cell[1], cell[2]))];
        // The check on the summed counts below shows that the cut neither loses nor duplicates
        // pixels.
        const auto [first, second] = ColourBox(histogram, c.box).medianCut();
        EXPECT_EQ(first.bounds(), c.first);
        EXPECT_EQ(second.bounds(), c.second);
        EXPECT_EQ(first.count() + second.count(), static_cast<int>(c.cells.size()));
    }
}
