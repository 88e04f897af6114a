/*
 * Builds a compressed-sparse-row transition table grouped by destination state from three parallel
 * edge lists. It sorts the edges by destination and records where each destination's run of
 * entries begins.
 */
#include "analysis/SparseTransitions.h"

#include <xtensor/xbuilder.hpp>
#include <xtensor/xsort.hpp>

#include <limits>

SparseTransitions makeSparseTransitions(const xt::xarray<int32_t>& toStates, const xt::xarray<int32_t>& fromStates,
                                        const xt::xarray<double>& probs)
{
    const size_t count = fromStates.size();
    if (count == 0 || toStates.size() != count || probs.size() != count)
        return { xt::zeros<int32_t>({ size_t(0) }), xt::zeros<int32_t>({ size_t(1) }),
                 xt::zeros<double>({ size_t(0) }) };
    int32_t largest = std::numeric_limits<int32_t>::min();
    for (size_t e = 0; e < count; ++e)
        largest = std::max(largest, fromStates(e));
    const size_t rows = static_cast<size_t>(largest) + 1;

    SparseTransitions result;
    result.states = xt::zeros<int32_t>({ count });
    result.probabilities = xt::zeros<double>({ count });
    result.pointers = xt::zeros<int32_t>({ rows + 1 });

    const xt::xarray<size_t> order = xt::argsort(toStates);
    xt::xarray<int32_t> sortedTo = xt::zeros<int32_t>({ count });
    for (size_t i = 0; i < count; ++i)
    {
        const size_t e = order(i);
        sortedTo(i) = toStates(e);
        result.states(i) = fromStates(e);
        result.probabilities(i) = probs(e);
    }

    size_t row = 0;
    int32_t previous = -1;
    // Pointer r marks the first entry of the r-th distinct destination in sorted order. That is
    // destination r when the destinations run 0 ... rows - 1 without gaps. Example: to {1, 0, 1}
    // and from {0, 1, 1} give 2 rows and the pointers {0, 1, 3}.
    for (size_t i = 0; i < count && row < rows; ++i)
        if (sortedTo(i) != previous)
        {
            result.pointers(row++) = static_cast<int32_t>(i);
            previous = sortedTo(i);
        }
    result.pointers(rows) = static_cast<int32_t>(count);
    return result;
}
