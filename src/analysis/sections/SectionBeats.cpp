/*
 * Keeps, in one pass, each beat time that is finite, not negative and later than the last one
 * kept.
 */
#include "analysis/sections/SectionBeats.h"

#include <cmath>

std::vector<double> finiteAscendingBeats(const std::vector<double>& beats)
{
    std::vector<double> kept;
    kept.reserve(beats.size());
    for (double t : beats)
        if (std::isfinite(t) && t >= 0.0 && (kept.empty() || t > kept.back()))
            kept.push_back(t);
    return kept;
}
