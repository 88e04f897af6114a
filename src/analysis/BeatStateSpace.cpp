/*
 * Lays the states out as consecutive blocks, one per whole interval, where the block for interval
 * i holds i states. For example, bounds 2.4 and 4.5 round to 2 and 5, giving intervals 2 to 5, 14
 * states, firstStates 0, 2, 5, 9 and lastStates 1, 4, 8, 13.
 */
#include "analysis/BeatStateSpace.h"

#include <xtensor/xbuilder.hpp>
#include <xtensor/xmath.hpp>

#include <algorithm>
#include <cmath>

BeatStateSpace::BeatStateSpace(double minInterval, double maxInterval)
{
    const auto lo = static_cast<int32_t>(std::round(minInterval));
    const auto hi = static_cast<int32_t>(std::round(maxInterval));
    // An upper bound below the lower one gives no intervals and no states.
    const int32_t count = std::max(0, hi + 1 - lo);

    intervals = xt::arange<int32_t>(lo, lo + count);
    numStates = 0;
    for (int32_t j = 0; j < count; ++j)
        numStates += intervals(j);
    numIntervals = count;

    // Exclusive running sum: 0, intervals[0], intervals[0] + intervals[1], ...
    xt::xarray<int32_t> shifted = xt::zeros<int32_t>({ static_cast<size_t>(count) });
    for (int32_t j = 1; j < count; ++j)
        shifted(j) = intervals(j - 1);
    firstStates = xt::cumsum(shifted);
    lastStates = xt::cumsum(intervals) - 1;

    statePositions = xt::zeros<double>({ static_cast<size_t>(numStates) });
    stateIntervals = xt::zeros<int32_t>({ static_cast<size_t>(numStates) });
    int32_t idx = 0;
    for (int32_t j = 0; j < count; ++j)
    {
        const int32_t i = intervals(j);
        const double step = 1.0 / std::max(static_cast<double>(i), 1.0);
        for (int32_t k = 0; k < i; ++k)
        {
            // Interval 4 gives positions 0, 0.25, 0.5, 0.75.
            statePositions(idx + k) = k * step;
            stateIntervals(idx + k) = i;
        }
        idx += i;
    }
}
