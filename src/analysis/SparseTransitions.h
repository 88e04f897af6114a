#pragma once

#include <xtensor/xarray.hpp>

#include <cstdint>

// A transition matrix in compressed sparse rows, one row per destination
// state: the entries of destination s are pointers[s] ... pointers[s + 1] - 1,
// each with its source state and probability.
struct SparseTransitions
{
    xt::xarray<int32_t> states;
    xt::xarray<int32_t> pointers;
    xt::xarray<double> probabilities;
};

// Groups the transitions (toStates[e] <- fromStates[e] with probs[e]) by
// destination. The number of rows is the largest source state plus one; every
// row must have at least one entry. Within a row the order is that of an
// unstable sort by destination. No entries, or lists of unequal length,
// give an empty matrix.
SparseTransitions makeSparseTransitions(const xt::xarray<int32_t>& toStates, const xt::xarray<int32_t>& fromStates,
                                        const xt::xarray<double>& probs);
