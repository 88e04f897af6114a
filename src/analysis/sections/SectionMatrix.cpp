/*
 * Builds dense distance matrices between time-embedded feature rows, converts square matrices
 * between recurrence and circular time-lag form, and writes labelled segment lists.
 * embeddedDistanceMatrix writes only pairs of distinct embedded vectors and leaves noDistance
 * elsewhere, then patches the first m - 1 rows and columns. The two rotation wrappers share one
 * helper with opposite directions, so a matrix can be filtered in lag form and turned back.
 */
#include "analysis/sections/SectionMatrix.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>

void embeddedDistanceMatrix(const FloatMatrix& features, int m, bool cosine, FloatMatrix& out)
{
    const int n = features.rows;
    // Row-major data makes the m rows from row i one contiguous block, so an embedded vector is
    // width floats starting at row i; m = 3 with 12 columns gives 36.
    const int width = m * features.cols;
    out.rows = n;
    out.cols = n;
    out.data.assign(static_cast<size_t>(n) * static_cast<size_t>(n), noDistance);
    // Count of full windows: n = 10 and m = 3 give 8 vectors, starting at rows 0 to 7.
    const int embedded = n - m + 1;
    for (int i = 0; i < embedded; ++i)
    {
        const float* a = features.data.data() + static_cast<size_t>(i) * static_cast<size_t>(features.cols);
        for (int j = i + 1; j < embedded; ++j)
        {
            const float* b = features.data.data() + static_cast<size_t>(j) * static_cast<size_t>(features.cols);
            float d = 0.0f;
            if (cosine)
            {
                float dot = 0.0f, aa = 0.0f, bb = 0.0f;
                for (int t = 0; t < width; ++t)
                {
                    dot += a[t] * b[t];
                    aa += a[t] * a[t];
                    bb += b[t] * b[t];
                }
                // cos = 1 gives 1, cos = 0 gives 2, and cos = -1 gives 3, which the clamp lowers
                // to 2; a zero vector makes 0 / 0, the NaN handled next.
                d = 2.0f - dot / std::sqrt(aa * bb);
                if (std::isnan(d))
                    d = 0.0f;
                d = std::clamp(d, 0.0f, 2.0f);
            }
            else
            {
                for (int t = 0; t < width; ++t)
                {
                    const float diff = a[t] - b[t];
                    d += diff * diff;
                }
            }
            // Stored at the window's last row: the vector from row 0 with m = 3 lands at index 2.
            out.at(i + m - 1, j + m - 1) = d;
            out.at(j + m - 1, i + m - 1) = d;
        }
    }
    if (m > 1)
    {
        // Row m - 1 is the first filled row, but the copies come from row m, which must exist.
        for (int r = 0; r <= m - 2; ++r)
            std::copy_n(&out.at(m, 0), n, &out.at(r, 0));
        // Mirrors those rows into the matching columns so the matrix stays symmetric.
        for (int i = 0; i <= m - 2; ++i)
            for (int j = i; j < n; ++j)
                out.at(j, i) = out.at(i, j);
    }
}

namespace
{
// Column 0 is never moved; column i turns circularly by i places, read from a copy because rows
// are overwritten in place.
void rotateColumns(FloatMatrix& matrix, bool upward)
{
    const int n = matrix.rows;
    std::vector<float> column(static_cast<size_t>(n));
    for (int i = 1; i < matrix.cols; ++i)
    {
        for (int r = 0; r < n; ++r)
            column[static_cast<size_t>(r)] = matrix.at(r, i);
        for (int r = 0; r < n; ++r)
        {
            // The double modulo keeps a negative r - i in range: n = 4, i = 1, r = 0 downward
            // gives ((-1 % 4) + 4) % 4 = 3.
            const int source = upward ? (r + i) % n : ((r - i) % n + n) % n;
            matrix.at(r, i) = column[static_cast<size_t>(source)];
        }
    }
}
} // namespace

void shiftColumnsToLag(FloatMatrix& matrix)
{
    rotateColumns(matrix, true);
}

void lagToRecurrence(FloatMatrix& matrix)
{
    rotateColumns(matrix, false);
}

void writeSegmentLabelFile(const std::string& path, const std::vector<SegmentLabel>& records)
{
    std::error_code error;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    std::ofstream stream(path, std::ios::trunc);
    stream << std::fixed << std::setprecision(5);
    for (const auto& record : records)
        stream << record.start << ' ' << record.end << ' ' << record.label << std::endl;
}
