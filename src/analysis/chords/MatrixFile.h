#pragma once

#include "transcription/Block2d.h"

#include <Eigen/Dense>

#include <cstdint>
#include <string>
#include <vector>

// The binary matrix dump file of the analyses, packed little-endian: "blok",
// int16 version 1, one element tag ('2': 4-byte elements, '3': float64), int32
// rows, int32 columns, int32 row stride (= columns), then the elements row
// after row. The writers report nothing: a file that cannot be created is
// simply not written.
struct MatrixFile
{
    static constexpr size_t headerSize = 19;
    static constexpr char floatTag = '2';
    static constexpr char doubleTag = '3';
    // Larger files are refused by the reader.
    static constexpr int64_t maxElements = int64_t { 1 } << 26;

    char tag = floatTag;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<uint8_t> data; // rows * cols elements as stored

    // Reads and checks a whole file: magic, version, a known tag, counts that
    // are not negative, not above maxElements and exactly filled by the bytes
    // that follow. False with the reason in `error` otherwise.
    static bool read(const std::string& path, MatrixFile& out, std::string& error);

    // The elements widened to float64 (float32 for tag '2').
    std::vector<double> toDoubles() const;
};

// Tag '2' with float32 elements, or int32 elements for an integer matrix.
void writeMatrixFile(const std::string& path, const Block2d<float>& matrix);
void writeMatrixFile(const std::string& path, const Block2d<int32_t>& matrix);
void writeMatrixFile(const std::string& path,
                     const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& matrix);

// Tag '3' with float64 elements: a rows x cols matrix stored row after row.
void writeScoreMatrixFile(const std::string& path, int32_t rows, int32_t cols, const double* values);
