#pragma once

#include "analysis/FloatMatrix.h"

#include <vector>

// The affinity graph between the beat intervals of a song: mutual nearest
// neighbours in harmonic content, smoothed along the diagonals, mixed with
// the MFCC similarity of neighbouring intervals.

// Neighbours per interval: rule -1 the square-root rule, -2 the logarithmic
// rule, >= 0 that count, other negatives 2; at most n - 1, and 0 for n < 2.
int neighbourCount(int rule, int width, int n);

// Mutual k-nearest-neighbour affinities exp(-d / sigma), sigma the upper
// median of the k-th neighbour distances (1 when that is not above 1e-12);
// pairs at most width apart are never linked. distances is changed. An
// empty matrix for fewer than 2 intervals.
FloatMatrix recurrenceAffinity(FloatMatrix& distances, int width, int rule);

// shiftColumnsToLag, a median filter of every lag row, lagToRecurrence.
void timeLagMedianFilter(FloatMatrix& recurrence, int kernel);

// Median filter of every row.
void medianFilterRows(FloatMatrix& matrix, int kernel);

// exp(-d_i / sigma) of the squared MFCC distance of intervals i and i + 1,
// sigma their upper median (1 when that is not above 1e-12).
std::vector<float> pathSimilarity(const FloatMatrix& beatMfcc);

// weight * recurrence with the first off-diagonals replaced by (1 - weight)
// * path, made symmetric by the smaller of each pair. A negative (or NaN)
// weight is derived from the node degrees.
FloatMatrix combineAffinities(const FloatMatrix& recurrence, const std::vector<float>& path, float weight);
