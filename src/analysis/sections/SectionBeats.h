#pragma once

#include <vector>

// The beat times that can bound intervals: finite, not negative and each
// later than the one kept before it; the rest is left out.
std::vector<double> finiteAscendingBeats(const std::vector<double>& beats);
