#pragma once

#include "transcription/Block2d.h"

#include <Eigen/Core>

#include <cstdint>
#include <string>

// Binary matrix dump: "blok", int16 version 1, the element tag '2' (4-byte
// elements), int32 rows, columns and row stride (= columns), then the
// elements row by row; packed, little-endian. A file that cannot be created
// is skipped silently.
void writeMatrixFile(const std::string& path, const Block2d<float>& matrix);
void writeMatrixFile(const std::string& path, const Block2d<int>& matrix);
void writeMatrixFile(const std::string& path,
                     const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& matrix);
