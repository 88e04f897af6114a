#pragma once

#include <xtensor/xarray.hpp>

#include <cstdint>

// The hidden states of the beat tracker: every (beat interval, phase) pair for
// each whole beat interval between two bounds, in frames. Interval blocks are
// numbered from the shortest interval up; state k of a block is k frames after
// a beat at that tempo. Built once, then only read.
class BeatStateSpace
{
public:
    // Bounds in frames, each rounded to the nearest integer (halves away from
    // zero); every interval from the lower to the upper one gets a block.
    BeatStateSpace(double minInterval, double maxInterval);

    xt::xarray<int32_t> intervals;
    xt::xarray<double> statePositions; // in [0, 1), 0 on the beat
    xt::xarray<int32_t> stateIntervals;
    xt::xarray<int32_t> firstStates;
    xt::xarray<int32_t> lastStates;
    int32_t numStates = 0;
    int32_t numIntervals = 0;
};
