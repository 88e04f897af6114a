/*
 * Builds the sparse beat transition matrix. Within-beat moves and tempo moves between blocks are
 * gathered as (to, from, probability) triplets. makeSparseTransitions then compresses them by
 * destination, and the logs are kept for the decoder.
 */
#include "analysis/BeatTransitionModel.h"

#include "analysis/SparseTransitions.h"

#include <xtensor/xadapt.hpp>
#include <xtensor/xbuilder.hpp>
#include <xtensor/xmath.hpp>

#include <cmath>
#include <limits>
#include <vector>

xt::xarray<double> exponentialTransition(const xt::xarray<int32_t>& fromIntervals,
                                         const xt::xarray<int32_t>& toIntervals, double lambda)
{
    const size_t n = fromIntervals.size();
    // Returns an n x n identity whatever the size of toIntervals.
    if (lambda == 0.0)
        return xt::eye<double>(n);
    const size_t m = toIntervals.size();
    xt::xarray<double> p = xt::zeros<double>({ n, m });
    for (size_t i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (size_t j = 0; j < m; ++j)
        {
            const double ratio = static_cast<double>(toIntervals(j)) / static_cast<double>(fromIntervals(i));
            // With lambda 100, going from interval 40 to 41 gives ratio 1.025 and exp(-2.5), about
            // 0.082, against 1 for staying at 40, before the row is normalised.
            double v = std::exp(-(lambda * std::abs(ratio - 1.0)));
            // The negated comparison also zeroes NaN.
            if (!(v > std::numeric_limits<double>::epsilon()))
                v = 0.0;
            p(i, j) = v;
            sum += v;
        }
        // An all-zero row is left at zero rather than divided by zero.
        if (sum > 0.0)
            for (size_t j = 0; j < m; ++j)
                p(i, j) /= sum;
    }
    return p;
}

BeatTransitionModel::BeatTransitionModel(const BeatStateSpace& space)
    : stateSpace(&space)
{
    std::vector<int32_t> to, from;
    std::vector<double> probs;

    // Within-beat moves: every state but the first of its block comes from the one before.
    int32_t block = 0;
    for (int32_t s = 0; s < space.numStates; ++s)
    {
        // block advances as s reaches each block's first state. First states get no within-beat
        // entry; their only entries are the tempo moves added below.
        if (block < space.numIntervals && s == space.firstStates(block))
        {
            ++block;
            continue;
        }
        to.push_back(s);
        from.push_back(s - 1);
        probs.push_back(1.0);
    }

    const auto count = static_cast<size_t>(space.numIntervals);
    xt::xarray<int32_t> fromIntervals = xt::zeros<int32_t>({ count });
    xt::xarray<int32_t> toIntervals = xt::zeros<int32_t>({ count });
    for (size_t i = 0; i < count; ++i)
    {
        // Each block's last and first states both carry that block's interval.
        fromIntervals(i) = space.stateIntervals(space.lastStates(i));
        toIntervals(i) = space.stateIntervals(space.firstStates(i));
    }
    const auto p = exponentialTransition(fromIntervals, toIntervals, transitionLambda);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j)
            if (p(i, j) != 0.0)
            {
                to.push_back(space.firstStates(j));
                from.push_back(space.lastStates(i));
                probs.push_back(p(i, j));
            }

    const std::vector<size_t> shape { to.size() };
    auto sparse = makeSparseTransitions(xt::adapt(to, shape), xt::adapt(from, shape), xt::adapt(probs, shape));
    pointers = std::move(sparse.pointers);
    states = std::move(sparse.states);
    probabilities = std::move(sparse.probabilities);
    // Within-beat moves have probability 1 and so log 0.
    logProbabilities = xt::log(probabilities);
}
