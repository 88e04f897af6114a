/*
 * Tests pinned numbers of the beat model: the interval and state layout of BeatStateSpace, the row
 * grouping of makeSparseTransitions, the entries of the tracker's transition model and of
 * exponentialTransition, and the beat-state marks and log densities of
 * RNNBeatTrackingObservationModel. The tempo range 55–215 BPM at fps = 44100 / 512 fixes the
 * expected counts.
 */
#include "analysis/BeatStateSpace.h"
#include "analysis/BeatTracker.h"
#include "analysis/BeatTransitionModel.h"
#include "analysis/RNNBeatTrackingObservationModel.h"
#include "analysis/SparseTransitions.h"

#include <gtest/gtest.h>
#include <xtensor/xadapt.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
template <typename T> std::vector<T> toVector(const xt::xarray<T>& a)
{
    return { a.begin(), a.end() };
}

template <typename T> xt::xarray<T> array(std::vector<T> v)
{
    return xt::adapt(v, std::vector<size_t> { v.size() });
}

// About 86.13 frames per second.
constexpr double fps = 44100.0 / 512.0;

TEST(BeatStateSpace, CoversEveryIntervalOfTheTrackerTempoRange)
{
    // 60 · fps / 215 ≈ 24.04 and 60 · fps / 55 ≈ 93.97 round to intervals 24 through 94: 71
    // intervals whose lengths sum to (24 + 94) · 71 / 2 = 4189 states, so interval 70 spans states
    // 4095 to 4188.
    const BeatStateSpace space(60.0 * fps / 215.0, 60.0 * fps / 55.0);
    EXPECT_EQ(space.numIntervals, 71);
    EXPECT_EQ(space.numStates, 4189);
    EXPECT_EQ(space.intervals(0), 24);
    EXPECT_EQ(space.intervals(70), 94);
    EXPECT_EQ(space.firstStates(1), 24);
    EXPECT_EQ(space.firstStates(70), 4095);
    EXPECT_EQ(space.lastStates(0), 23);
    EXPECT_EQ(space.lastStates(70), 4188);
    // Offset times the reciprocal, not the correctly rounded quotient.
    EXPECT_EQ(space.statePositions(7), 0.29166666666666663);
    EXPECT_EQ(space.statePositions(5), 0.20833333333333331);
    for (int32_t j = 0; j < space.numIntervals; ++j)
    {
        // Each interval's block starts at position 0 and ends on a state labelled with that
        // interval.
        EXPECT_EQ(space.statePositions(space.firstStates(j)), 0.0);
        EXPECT_EQ(space.stateIntervals(space.lastStates(j)), space.intervals(j));
    }
}

TEST(BeatStateSpace, RoundsHalfwayBoundsAwayFromZeroAndBuildsSingleBlocks)
{
    // 23.5 → 24 and 94.5 → 95.
    const BeatStateSpace halves(23.5, 94.5);
    EXPECT_EQ(halves.intervals(0), 24);
    EXPECT_EQ(halves.intervals(halves.numIntervals - 1), 95);

    // Equal bounds give one block of ten states, with position 3 rounding to 0.30000000000000004.
    const BeatStateSpace ten(10.0, 10.0);
    EXPECT_EQ(ten.numStates, 10);
    EXPECT_EQ(toVector(ten.firstStates), std::vector<int32_t> { 0 });
    EXPECT_EQ(toVector(ten.lastStates), std::vector<int32_t> { 9 });
    EXPECT_EQ(toVector(ten.statePositions),
              (std::vector<double> { 0.0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001,
                                     0.7000000000000001, 0.8, 0.9 }));
}

TEST(SparseTransitions, GroupsEntriesByDestination)
{
    // The first array picks the row and the second is the state stored in it: row 0 holds 2, row 1
    // holds 0, row 2 holds 1, one entry per row.
    const auto a = makeSparseTransitions(array<int32_t>({ 2, 0, 1 }), array<int32_t>({ 1, 2, 0 }),
                                         array<double>({ 1.0, 1.0, 1.0 }));
    EXPECT_EQ(toVector(a.states), (std::vector<int32_t> { 2, 0, 1 }));
    EXPECT_EQ(toVector(a.pointers), (std::vector<int32_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(toVector(a.probabilities), (std::vector<double> { 1.0, 1.0, 1.0 }));

    const auto b = makeSparseTransitions(array<int32_t>({ 0, 1, 0 }), array<int32_t>({ 0, 0, 1 }),
                                         array<double>({ 0.3, 1.0, 0.7 }));
    EXPECT_EQ(toVector(b.pointers), (std::vector<int32_t> { 0, 2, 3 }));
    // Order inside a row is not pinned, so row 0's two entries are compared as a map.
    std::map<int32_t, double> row0 { { b.states(0), b.probabilities(0) }, { b.states(1), b.probabilities(1) } };
    EXPECT_EQ(row0, (std::map<int32_t, double> { { 0, 0.3 }, { 1, 0.7 } }));
    EXPECT_EQ(b.states(2), 0);
    EXPECT_EQ(b.probabilities(2), 1.0);

    // Rows come from the largest source state, not the largest destination.
    const auto c
        = makeSparseTransitions(array<int32_t>({ 0, 1 }), array<int32_t>({ 2, 0 }), array<double>({ 1.0, 1.0 }));
    // Sources go up to 2, so there are three rows and four pointers, although the largest
    // destination is 1.
    EXPECT_EQ(c.pointers.size(), 4u);
}

TEST(BeatTransitionModel, HasOneWithinBeatEntryPerStateAndExponentialTempoChanges)
{
    const auto tracker = BeatTracker::create();
    const auto& space = tracker->stateSpace;
    const auto& model = *tracker->transitionModel;
    // 4190 pointers are one per state plus the end; the 6655 entries split into 4118 within-beat
    // ones, one for each of the 4189 − 71 non-first states, and 2537 tempo-change entries into the
    // 71 first states.
    EXPECT_EQ(model.states.size(), 6655u);
    EXPECT_EQ(model.pointers.size(), 4190u);

    int withinBeat = 0, tempoChanges = 0;
    for (int32_t s = 0; s < space.numStates; ++s)
        for (int32_t e = model.pointers(s); e < model.pointers(s + 1); ++e)
        {
            const bool isFirst = space.statePositions(s) == 0.0;
            if (!isFirst)
            {
                ++withinBeat;
                // A non-first state is reached only from the state before it, with probability 1
                // (log 0).
                EXPECT_EQ(model.pointers(s + 1) - model.pointers(s), 1);
                EXPECT_EQ(model.states(e), s - 1);
                EXPECT_EQ(model.logProbabilities(e), 0.0);
            }
            else
                ++tempoChanges;
        }
    EXPECT_EQ(withinBeat, 4118);
    EXPECT_EQ(tempoChanges, 2537);

    // A 71 × 71 matrix indexed by interval minus 24, hence the shifts below.
    const auto p = exponentialTransition(space.intervals, space.intervals, 100.0);
    struct Case
    {
        int from, to;
        double expected;
    };
    for (const auto& c : std::vector<Case> { { 60, 60, 0.68226 },
                                             { 60, 59, 0.12886 },
                                             { 60, 61, 0.12886 },
                                             { 60, 58, 0.024339 },
                                             { 60, 62, 0.024339 },
                                             { 24, 24, 0.98450 },
                                             { 24, 25, 0.015263 },
                                             { 94, 94, 0.65487 },
                                             { 94, 93, 0.22602 },
                                             { 94, 92, 0.078005 } })
        EXPECT_NEAR(p(c.from - 24, c.to - 24), c.expected, 5e-6) << c.from << " -> " << c.to;
    struct Reach
    {
        int interval, lowest, highest;
    };
    // Each row must sum to 1 and has a pinned nonzero span: interval 60 reaches 39 through 81,
    // while the spans of 24 and 94 stop at the ends of the range.
    for (const auto& r : std::vector<Reach> { { 24, 24, 32 }, { 60, 39, 81 }, { 94, 61, 94 } })
    {
        double sum = 0.0;
        int lowest = 1000, highest = 0;
        for (int j = 0; j < 71; ++j)
        {
            sum += p(r.interval - 24, j);
            if (p(r.interval - 24, j) > 0.0)
            {
                lowest = std::min(lowest, j + 24);
                highest = std::max(highest, j + 24);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_EQ(lowest, r.lowest);
        EXPECT_EQ(highest, r.highest);
    }
}

TEST(BeatTransitionModel, ExponentialTransitionEdges)
{
    // lambda 0 gives the identity: no tempo change at all.
    const auto identity = exponentialTransition(array<int32_t>({ 10, 11, 12 }), array<int32_t>({ 10, 11, 12 }), 0.0);
    EXPECT_EQ(toVector(identity), (std::vector<double> { 1, 0, 0, 0, 1, 0, 0, 0, 1 }));

    // exp(-lambda * |2 - 1|) on either side of the double epsilon: removed at or below it, kept above.
    const double eps = std::numeric_limits<double>::epsilon();
    const double atCut = -std::log(eps);
    const double below = atCut * (1.0 + 1e-12), above = atCut * (1.0 - 1e-12);
    ASSERT_LT(std::exp(-below), eps);
    ASSERT_GT(std::exp(-above), eps);
    // Source interval 1 with destinations 1 and 2, so entry (0, 1) is the move 1 → 2.
    EXPECT_EQ(exponentialTransition(array<int32_t>({ 1 }), array<int32_t>({ 1, 2 }), below)(0, 1), 0.0);
    EXPECT_GT(exponentialTransition(array<int32_t>({ 1 }), array<int32_t>({ 1, 2 }), above)(0, 1), 0.0);
}

TEST(RNNBeatTrackingObservationModel, MarksTheFirstSixteenthOfEachBeatAndScoresActivations)
{
    const auto tracker = BeatTracker::create();
    // Summing the per-state pointers counts the beat states: 294 in the tracker's space.
    const auto& pointers = tracker->observationModel->pointers;
    int beatStates = 0;
    for (auto v : pointers)
        beatStates += v;
    EXPECT_EQ(beatStates, 294);

    // States 0–15 form interval 16 and states 16–32 interval 17; only the first two or three
    // states of each are inspected.
    const BeatStateSpace sixteen(16.0, 17.0);
    const RNNBeatTrackingObservationModel small(sixteen, 16.0);
    EXPECT_EQ(toVector(small.pointers)[0] + toVector(small.pointers)[1], 1) << "interval 16: one beat state";
    EXPECT_EQ(small.pointers(16) + small.pointers(17) + small.pointers(18), 2) << "interval 17: two";

    // Rows are frames. Column 1 is log a: log 0.5 ≈ −0.693147, log 0.05 ≈ −2.99573. Column 0
    // matches log((1 − a) / 15): log(0.5 / 15) ≈ −3.40120, log(0.95 / 15) ≈ −2.75934. Exact 0 and
    // 1 give −infinity in the beat and non-beat column respectively.
    const auto table = tracker->observationModel->logDensities(array<float>({ 0.5f, 0.05f, 0.0f, 1.0f }));
    EXPECT_NEAR(table(0, 0), -3.40120, 5e-6);
    EXPECT_NEAR(table(0, 1), -0.693147, 5e-7);
    EXPECT_NEAR(table(1, 0), -2.75934, 5e-6);
    EXPECT_NEAR(table(1, 1), -2.99573, 5e-6);
    EXPECT_EQ(table(2, 1), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(table(3, 0), -std::numeric_limits<double>::infinity());
}
} // namespace
