#pragma once

#include <cstddef>

// Median of values[0..lastIndex] by selection, without sorting the whole array.
// The values are reordered in place, so pass a scratch copy. maxPasses bounds the
// partition passes of each selection; the count of values always suffices, and 0
// means exactly that. An empty array (values null, or lastIndex the wrapped value
// of a count of 0) has no median and gives 0, which callers read as "no tempo".
double medianOfValues(double* values, std::size_t lastIndex, std::size_t maxPasses);
