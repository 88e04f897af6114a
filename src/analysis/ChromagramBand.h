#pragma once

#include "analysis/FloatMatrix.h"

#include <memory>
#include <vector>

// The chroma of one pitch band: one row of twelve pitch-class values (C
// first) per frame or per segment, the time between rows in seconds and, for
// segments, each row's start time.
struct ChromagramBand : FloatMatrix
{
    float hop = 0.0f;
    std::vector<double> times;
};

using ChromaFeatureSet = ChromagramBand;

// The chroma of all pitch bands, lowest band first.
using ChromagramBands = std::vector<std::unique_ptr<ChromagramBand>>;
