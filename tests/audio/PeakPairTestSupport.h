#pragma once

#include "audio/WaveformDisplay.h"

#include <algorithm>
#include <cmath>

// The summary pair of a run whose lowest and highest samples are lo and hi,
// worked out independently of the summary code: levels times 127, rounded and
// clamped, and a flat run widened so that a line is always drawn.
inline WaveformDisplayData::PeakPair expectedPeakPair(float lo, float hi)
{
    auto q = [](float v) { return static_cast<int8_t>(std::clamp(std::lround(v * 127.0), -128L, 127L)); };
    WaveformDisplayData::PeakPair pair { q(lo), q(hi) };
    if (pair.min == pair.max)
    {
        if (pair.max == 127)
            pair.min = 126;
        else
            ++pair.max;
    }
    return pair;
}
