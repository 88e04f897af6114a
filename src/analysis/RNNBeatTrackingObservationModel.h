#pragma once

#include "analysis/BeatStateSpace.h"

#include <xtensor/xarray.hpp>

#include <cstdint>

// How well a frame's beat activation fits a beat state: the states within
// 1 / observationLambda of a beat after it are beat states and expect a high
// activation; every other state expects a low one.
class RNNBeatTrackingObservationModel
{
public:
    RNNBeatTrackingObservationModel(const BeatStateSpace& stateSpace, double observationLambda);

    // T x 2: column 0 the log density of a non-beat state, ln((1 - a) /
    // (lambda - 1)), column 1 that of a beat state, ln a (in single precision).
    // Unclamped: 0 and 1 give -infinity in one column.
    xt::xarray<double> logDensities(const xt::xarray<float>& activations) const;

    xt::xarray<int32_t> pointers; // per state: 1 beat state, 0 otherwise
    double observationLambda;
};
