#pragma once

#include "analysis/ChromagramBand.h"
#include "analysis/FloatMatrix.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Writers of the analyses' debug dump files. Binary files are little-endian:
// a four-letter tag, the 16-bit version 1, then the payload. A float matrix
// is "2", int32 rows, int32 columns twice, and the values row after row; a
// float vector is "2", int32 count and the floats; a double vector "3",
// int32 count and the doubles. Each writer creates the file's folder first
// and replaces the file only once it is written whole; a file that cannot be
// written is reported as one "ERROR: ..." line on the standard error stream
// and the caller goes on.

// "vect": the floats [first, last).
void WriteVector(const std::string& path, const float* first, const float* last);

// "pspc": the header values a, b, c (floats) and n (int32), then the matrix.
void WritePitchSpectrum(const std::string& path, const FloatMatrix& matrix, int32_t n, float a, float b, float c);

// "bchr": the segment start times as a double vector, then the matrix.
void WriteChroma(const std::string& path, const ChromagramBand& band, const std::vector<double>& times);

// "pspc" of one band's frame chroma: the frame period, then the matrix.
void WriteFrameChroma(const std::string& path, const ChromagramBand& band, float framePeriod);

// One chord segment line: "start end label", with "/" and the bass interval
// from the root when bassClass is a pitch class other than the root's.
void WriteChordSegment(std::ostream& stream, int labelIndex, const std::vector<std::string>& labels, int bassClass,
                       double start, double end);
