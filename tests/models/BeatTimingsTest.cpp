#include "models/BeatTimings.h"

#include "BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using beatgrid::barsAt;

// The searches written the plain way, as a linear walk from the first bar line:
// the binary searches must agree with it everywhere.
BeatTimingsIterator linearBarLineAtOrBefore(const BeatTimings& list, double t)
{
    auto it = list.begin();
    while (it != list.end() && !(it->time >= t && std::abs(it->time - t) >= barTimeTolerance))
        ++it;
    if (it != list.begin())
        --it;
    while (it != list.begin() && it->beat != 1)
        --it;
    return it;
}

TEST(BeatTimingsTest, SearchesAroundBarLines)
{
    const auto list = barsAt({ -1.0f, 1.0f, 3.0f, 5.0f });
    struct Case
    {
        double time;
        int atOrBefore;
        int nearest;
        double barStart;
    };
    const Case cases[] = {
        { -5.0, 0, 0, 0.0 }, // before the first bar line: the first entry
        { -1.0, 0, 0, 0.0 }, // on the first bar line: no bar before it
        { 0.0, 0, 1, -1.0 }, // tie between -1 and 1 goes to the later line
        { 0.5, 0, 1, -1.0 },        { 1.0, 1, 1, -1.0 }, // on a bar line: the bar before it starts at -1
        { 1.0 - 5e-6, 1, 1, -1.0 }, // within the tolerance counts as on it
        { 1.0 - 2e-5, 0, 1, -1.0 }, { 2.5, 1, 2, 1.0 },
        { 5.0, 3, 3, 3.0 },         { 9.0, 3, 3, 5.0 }, // after the last bar line
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(barLineAtOrBefore(list->begin(), list->end(), c.time) - list->begin(), c.atOrBefore);
        EXPECT_EQ(findNearestDownbeat(list->begin(), list->end(), c.time) - list->begin(), c.nearest);
        EXPECT_NEAR(findBarStartAtOrBefore(list->begin(), list->end(), c.time), c.barStart, 1e-6);
    }
}

TEST(BeatTimingsTest, EmptyAndSingleEntryLists)
{
    const BeatTimings empty;
    EXPECT_EQ(barLineAtOrBefore(empty.begin(), empty.end(), 1.0), empty.end());
    EXPECT_EQ(findNearestDownbeat(empty.begin(), empty.end(), 1.0), empty.end());
    EXPECT_EQ(findBarStartAtOrBefore(empty.begin(), empty.end(), 1.0), 0.0);

    const auto one = barsAt({ 2.0f });
    EXPECT_EQ(nextBarLine(one->begin(), one->end(), one->begin()), one->begin());
    EXPECT_EQ(barLengthAt(one->begin(), one->end(), one->begin()), 0.0);
}

TEST(BeatTimingsTest, LastBarBorrowsThePreviousBarsLength)
{
    const auto list = barsAt({ 0.0f, 2.0f, 5.0f });
    EXPECT_DOUBLE_EQ(barLengthAt(list->begin(), list->end(), list->begin()), 2.0);
    EXPECT_DOUBLE_EQ(barLengthAt(list->begin(), list->end(), list->begin() + 2), 3.0);
}

TEST(BeatTimingsTest, EntriesOfOneBarAreStepped)
{
    // A list holding beats as well as bar lines: bar number and beat tell them apart.
    BeatTimings list { { 0.0f, 0, 1, 0 }, { 0.5f, 0, 2, 0 }, { 1.0f, 0, 3, 0 }, { 2.0f, 1, 1, 0 }, { 2.5f, 1, 2, 0 } };
    EXPECT_EQ(barLineAtOrBefore(list.begin(), list.end(), 0.7) - list.begin(), 0);
    EXPECT_EQ(nextBarLine(list.begin(), list.end(), list.begin()) - list.begin(), 3);
    EXPECT_EQ(previousBarLine(list.begin(), list.begin() + 3) - list.begin(), 0);
    EXPECT_NEAR(findBarStartAtOrBefore(list.begin(), list.end(), 2.0), 0.0, 1e-9);
}

TEST(BeatTimingsTest, BinarySearchAgreesWithLinearWalk)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> gap(0.05f, 3.0f);
    std::uniform_real_distribution<double> anywhere(-3.0, 200.0);
    for (int round = 0; round < 20; ++round)
    {
        BeatTimings list;
        float t = -1.5f;
        for (int i = 0; i < 40 + round; ++i, t += gap(random))
            list.push_back({ t, i, 1, 0 });
        for (int probe = 0; probe < 200; ++probe)
        {
            // Probe random times and times right at and around the bar lines.
            double time = anywhere(random);
            if (probe % 3 == 0)
                time = list[static_cast<std::size_t>(probe) % list.size()].time + (probe % 2 == 0 ? 9e-6 : -9e-6);
            ASSERT_EQ(barLineAtOrBefore(list.begin(), list.end(), time), linearBarLineAtOrBefore(list, time))
                << "time " << time;
        }
    }
}

TEST(BeatTimingsTest, MakeBeatTimingsCopies)
{
    const auto list = barsAt({ 0.0f, 1.0f, 2.0f });
    auto copy = makeBeatTimings(list->begin() + 1, list->end());
    ASSERT_EQ(copy->size(), 2u);
    (*copy)[0].time = 9.0f;
    EXPECT_EQ((*list)[1].time, 1.0f);
}

} // namespace
