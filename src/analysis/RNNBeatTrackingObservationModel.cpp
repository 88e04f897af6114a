/*
 * Splits a beat state space into beat and non-beat states and gives each frame's log density under
 * those two classes.
 */
#include "analysis/RNNBeatTrackingObservationModel.h"

#include <xtensor/xbuilder.hpp>

#include <cmath>

RNNBeatTrackingObservationModel::RNNBeatTrackingObservationModel(const BeatStateSpace& space, double lambda)
    : observationLambda(lambda)
{
    pointers = xt::zeros<int32_t>({ static_cast<size_t>(space.numStates) });
    // Example: lambda 16 makes every state with a position below 0.0625 a beat state.
    const double border = 1.0 / observationLambda;
    for (int32_t s = 0; s < space.numStates; ++s)
        if (space.statePositions(s) < border)
            pointers(s) = 1;
}

xt::xarray<double> RNNBeatTrackingObservationModel::logDensities(const xt::xarray<float>& activations) const
{
    const size_t frames = activations.size();
    xt::xarray<double> table = xt::zeros<double>({ frames, size_t(2) });
    for (size_t t = 0; t < frames; ++t)
    {
        const float a = activations(t);
        // Example: lambda 16 and a = 0.9 give ln(0.1 / 15) ≈ -5.01 here and ln 0.9 ≈ -0.105 in
        // column 1.
        table(t, 0) = std::log((1.0 - static_cast<double>(a)) / (observationLambda - 1.0));
        table(t, 1) = static_cast<double>(std::log(a));
    }
    return table;
}
