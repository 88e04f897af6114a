#pragma once

#include "analysis/FloatMatrix.h"

#include <string>
#include <vector>

// Dense matrix routines shared by the two section analyses.

// The value of elements that carry no distance (the diagonal and the corner
// no embedded vector reaches): the float nearest to 1e11.
constexpr float noDistance = 99999997952.0f;

// out becomes N x N: the distance between the embedded vectors of m
// consecutive rows, stored at the last row of each vector. With cosine the
// distance is 2 - cos (clamped to [0, 2], 0 for a zero vector), else the
// squared Euclidean distance. The first m - 1 rows and columns are copies of
// row m. Needs m >= 1 and, for m > 1, N >= m + 1.
void embeddedDistanceMatrix(const FloatMatrix& features, int m, bool cosine, FloatMatrix& out);

// Rotates column i of a square matrix upward by i places: new (r, i) = old
// ((r + i) mod N, i). A recurrence matrix becomes its circular time-lag form.
void shiftColumnsToLag(FloatMatrix& matrix);

// The inverse of shiftColumnsToLag.
void lagToRecurrence(FloatMatrix& matrix);

// One labelled time span of a segment list file.
struct SegmentLabel
{
    float start = 0.0f;
    float end = 0.0f;
    std::string label;
};

// Writes "start end label" lines (times with five decimals), creating the
// folder first. A file that cannot be written is skipped silently.
void writeSegmentLabelFile(const std::string& path, const std::vector<SegmentLabel>& records);
