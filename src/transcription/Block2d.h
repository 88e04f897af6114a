#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A matrix stored row after row: element (r, c) is data[r * cols + c]. The
// activation matrices have one row per piano key and one column per analysis
// frame.
template <typename T> struct Block2d
{
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<T> data;

    // Every value becomes zero.
    void resize(int32_t numRows, int32_t numCols)
    {
        rows = numRows;
        cols = numCols;
        data.assign(static_cast<std::size_t>(numRows) * static_cast<std::size_t>(numCols), T {});
    }

    T& at(int32_t row, int32_t col)
    {
        return data[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
    }
    const T& at(int32_t row, int32_t col) const
    {
        return data[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
    }
};
