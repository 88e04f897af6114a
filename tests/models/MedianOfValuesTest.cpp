#include "models/MedianOfValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

TEST(MedianOfValuesTest, OddAndEvenCounts)
{
    struct Case
    {
        std::vector<double> values;
        double median;
    };
    const Case cases[] = {
        { { 3 }, 3 },
        { { 5, 1, 3 }, 3 },
        { { 4, 1, 3, 2 }, 2.5 },
        { { 2, 2, 2, 2 }, 2 },
        { { 0.5, 0.5, 0.6, 10.0 }, 0.55 }, // mean of the middle two, not an element
        { { 9, 8, 7, 6, 5, 4, 3 }, 6 },
        { { -1, 1 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        auto values = c.values;
        EXPECT_DOUBLE_EQ(medianOfValues(values.data(), values.size() - 1, values.size()), c.median);
        // Reordered in place, but the same values.
        std::sort(values.begin(), values.end());
        auto original = c.values;
        std::sort(original.begin(), original.end());
        EXPECT_EQ(values, original);
    }
}

TEST(MedianOfValuesTest, EmptyArrayGivesZero)
{
    std::vector<double> none;
    EXPECT_EQ(medianOfValues(none.data(), none.size() - 1, none.size()), 0.0);
    EXPECT_EQ(medianOfValues(nullptr, 0, 0), 0.0);
}

TEST(MedianOfValuesTest, MatchesSortedMedianOnRandomData)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-100.0, 100.0);
    std::uniform_int_distribution<int> rounded(0, 5); // plenty of equal values
    for (int round = 0; round < 200; ++round)
    {
        const std::size_t count = 1 + static_cast<std::size_t>(round % 37);
        std::vector<double> values(count);
        for (auto& v : values)
            v = round % 2 == 0 ? value(random) : rounded(random);
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double expected = count % 2 == 1 ? sorted[count / 2] : 0.5 * (sorted[count / 2 - 1] + sorted[count / 2]);
        // maxPasses 0 means "as many as needed".
        EXPECT_DOUBLE_EQ(medianOfValues(values.data(), count - 1, round % 3 == 0 ? 0 : count), expected)
            << "round " << round;
    }
}

TEST(MedianOfValuesTest, EqualValuesTakeLinearTime)
{
    // The intervals of an even beat grid are all equal. A selection that fixes one
    // of them per pass would take minutes here and hit the test timeout.
    std::vector<double> values(300000, 0.5);
    values[17] = 0.25;
    values[99] = 2.0;
    EXPECT_EQ(medianOfValues(values.data(), values.size() - 1, values.size()), 0.5);
}

TEST(MedianOfValuesTest, NanDoesNotStallTheSelection)
{
    std::vector<double> values { 1.0, std::numeric_limits<double>::quiet_NaN(), 3.0, 2.0, 5.0 };
    const double median = medianOfValues(values.data(), values.size() - 1, values.size());
    EXPECT_FALSE(std::isinf(median)); // a defined answer, whatever NaN sorts as
}

} // namespace
