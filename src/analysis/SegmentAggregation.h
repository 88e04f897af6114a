#pragma once

#include "analysis/FloatMatrix.h"

#include <cstdint>
#include <vector>

// Frame numbers of segment bounds: for each time t, k = round(t * frameRate)
// (halves away from zero) is appended to frameBounds and t to keptTimes
// unless k equals the previous k; neighbours that map to one frame collapse
// to the first.
void beatTimesToFrameIndices(const std::vector<double>& times, std::vector<int32_t>& frameBounds,
                             std::vector<double>& keptTimes, double frameRate);

// One row per segment between consecutive frame bounds: the mean (useMean) or
// the upper median of its frames, column by column, normalised with
// normaliseChroma when normMode is not 0. With segmentFraction >= 0 only the
// middle share of each segment is used (1 takes all of it); with a negative
// fraction a segment whose bounds are equal stays zero. Frames past the
// source's rows are left out; an empty range gives a zero row.
void syncFeaturesToBeats(const FloatMatrix& source, FloatMatrix& destination, const std::vector<int32_t>& frameBounds,
                         bool useMean, int normMode, float segmentFraction);

// Normalises twelve values in place. Modes: 0 nothing; 1 by the sum of
// magnitudes; 2 by the Euclidean length; 3 minus the minimum, by the range;
// 4 minus the minimum, by the larger of the maximum and |minimum|. A divisor
// of 0.001 or less, or any other mode, gives all zeros.
void normaliseChroma(float* chroma, int normMode);
