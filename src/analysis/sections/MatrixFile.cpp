/*
 * Writes float or int matrices to a binary dump. All three overloads pass the row count, column
 * count and a data pointer to writeBlock, which writes a fixed header and then rows * cols
 * four-byte elements read from that pointer.
 */
#include "analysis/sections/MatrixFile.h"

#include <fstream>

namespace
{
void writeBlock(const std::string& path, int32_t rows, int32_t cols, const void* data)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    // A path that cannot be opened returns without writing or reporting anything.
    if (!stream)
        return;
    const int16_t version = 1;
    const char tag = '2';
    stream.write("blok", 4);
    stream.write(reinterpret_cast<const char*>(&version), sizeof version);
    stream.write(&tag, 1);
    stream.write(reinterpret_cast<const char*>(&rows), sizeof rows);
    stream.write(reinterpret_cast<const char*>(&cols), sizeof cols);
    // cols is written twice, once as the column count and once as the row stride.
    stream.write(reinterpret_cast<const char*>(&cols), sizeof cols);
    stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(rows) * cols * 4);
}
} // namespace

void writeMatrixFile(const std::string& path, const Block2d<float>& matrix)
{
    writeBlock(path, matrix.rows, matrix.cols, matrix.data.data());
}

void writeMatrixFile(const std::string& path, const Block2d<int>& matrix)
{
    // Ensures the four-byte element size that the tag and writeBlock's byte count assume.
    static_assert(sizeof(int) == 4);
    writeBlock(path, matrix.rows, matrix.cols, matrix.data.data());
}

void writeMatrixFile(const std::string& path,
                     const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& matrix)
{
    writeBlock(path, static_cast<int32_t>(matrix.rows()), static_cast<int32_t>(matrix.cols()), matrix.data());
}
