#pragma once

#include "analysis/BeatStateSpace.h"

#include <xtensor/xarray.hpp>

#include <cstdint>

// Which beat state may follow which: inside a beat the phase advances one
// frame per frame with certainty; from the last state of a beat the tracker
// moves to the first state of a beat at the same or a nearby interval, with a
// probability falling off exponentially with the relative interval change.
// The matrix is held in compressed sparse rows by destination state.
class BeatTransitionModel
{
public:
    // Keeps a pointer to the state space, which must outlive the model.
    explicit BeatTransitionModel(const BeatStateSpace& stateSpace);

    int32_t numStates() const { return static_cast<int32_t>(pointers.size()) - 1; }

    xt::xarray<int32_t> pointers;
    xt::xarray<int32_t> states;
    xt::xarray<double> probabilities;
    xt::xarray<double> logProbabilities;
    const BeatStateSpace* stateSpace = nullptr;
    double transitionLambda = 100.0;
};

// Element (i, j): probability of a beat of toIntervals[j] frames following one
// of fromIntervals[i] frames, exp(-lambda |to / from - 1|) with values at or
// below the double epsilon removed, each row normalised to sum 1 (a row with
// nothing left stays 0). lambda 0 gives the identity (no tempo change).
xt::xarray<double> exponentialTransition(const xt::xarray<int32_t>& fromIntervals,
                                         const xt::xarray<int32_t>& toIntervals, double lambda);
