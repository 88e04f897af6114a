#include "models/MedianOfValues.h"

#include <limits>
#include <utility>

namespace
{

// The k-th smallest value (k from 1) of values[lo..hi]. Each pass puts one pivot
// in its final place and keeps searching on the side that holds k.
double selectKth(double* values, std::size_t lo, std::size_t hi, std::size_t k, std::size_t maxPasses)
{
    double pivot = values[hi];
    for (std::size_t pass = 0; pass < maxPasses; ++pass)
    {
        const std::size_t p = lo + (hi - lo) / 2;
        std::swap(values[p], values[hi]);
        pivot = values[hi];

        // Everything not greater than the pivot goes to the front; NaN compares
        // false, so it ends up there too instead of stalling the partition.
        std::size_t j = lo;
        for (std::size_t i = lo; i < hi; ++i)
            if (!(values[i] > pivot))
                std::swap(values[i], values[j++]);
        std::swap(values[hi], values[j]);

        // Values equal to the pivot share its rank. Gathering them next to it keeps
        // an even beat grid, whose intervals are all equal, from fixing just one value
        // per pass (quadratic time); the value selected is the same.
        std::size_t equalStart = j;
        for (std::size_t i = j; i-- > lo;)
            if (values[i] == pivot)
                std::swap(values[i], values[--equalStart]);

        const std::size_t below = equalStart - lo;
        const std::size_t rank = j - lo + 1;
        if (k > below && k <= rank)
            return pivot;
        if (k <= below)
            hi = equalStart - 1; // below >= k >= 1, so equalStart > lo
        else
        {
            lo = j + 1;
            k -= rank;
        }
    }
    return pivot;
}

} // namespace

double medianOfValues(double* values, std::size_t lastIndex, std::size_t maxPasses)
{
    if (values == nullptr || lastIndex == std::numeric_limits<std::size_t>::max())
        return 0.0;
    if (lastIndex == 0)
        return values[0];
    if (maxPasses == 0)
        maxPasses = lastIndex + 1;

    if (lastIndex % 2 == 0)
        return selectKth(values, 0, lastIndex, lastIndex / 2 + 1, maxPasses);

    const double lower = selectKth(values, 0, lastIndex, (lastIndex + 1) / 2, maxPasses);
    const double upper = selectKth(values, 0, lastIndex, (lastIndex + 1) / 2 + 1, maxPasses);
    return (upper + lower) * 0.5;
}
