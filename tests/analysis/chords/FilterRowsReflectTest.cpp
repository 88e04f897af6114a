#include "analysis/chords/FilterRowsReflect.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Block2d<float> matrix(int rows, const std::vector<float>& row)
{
    Block2d<float> m;
    m.resize(rows, static_cast<int32_t>(row.size()));
    for (int r = 0; r < rows; ++r)
        for (size_t c = 0; c < row.size(); ++c)
            m.at(r, static_cast<int32_t>(c)) = row[c] + 100.0f * static_cast<float>(r);
    return m;
}

std::vector<float> rowOf(const Block2d<float>& m, int r)
{
    return { m.data.begin() + r * m.cols, m.data.begin() + (r + 1) * m.cols };
}
} // namespace

// A kernel with a single 1 reads one padded position per output, which shows the padding itself.
TEST(FilterRowsReflect, PadsEachRowByMirroringWithTheEdgeRepeated)
{
    struct Case
    {
        const char* name;
        std::vector<float> kernel;
        std::vector<float> expected; // for the row 0, 1, 2, 3, 4
    };
    const Case cases[] = {
        { "first tap reads the front padding: x2, x1, x0, x0, x1", { 1, 0, 0, 0, 0, 0, 0 }, { 2, 1, 0, 0, 1 } },
        { "last tap reads the back padding", { 0, 0, 0, 0, 0, 0, 1 }, { 3, 4, 4, 3, 2 } },
        { "centre tap keeps the row", { 0, 0, 0, 1, 0, 0, 0 }, { 0, 1, 2, 3, 4 } },
        { "five taps", { 1, 0, 0, 0, 0 }, { 1, 0, 0, 1, 2 } },
        { "sums of taps", { 0, 0, 1, 1, 1, 0, 0 }, { 1, 3, 6, 9, 11 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = matrix(3, { 0, 1, 2, 3, 4 });
        filterRowsReflect(m, static_cast<int>(c.kernel.size()), c.kernel.data());
        // Every row on its own: row r holds 100 r more, and each kernel here sums to 1 or 3.
        float kernelSum = 0;
        for (float k : c.kernel)
            kernelSum += k;
        for (int r = 0; r < 3; ++r)
        {
            auto expected = c.expected;
            for (auto& v : expected)
                v += 100.0f * static_cast<float>(r) * kernelSum;
            EXPECT_EQ(rowOf(m, r), expected) << "row " << r;
        }
    }
}

TEST(FilterRowsReflect, LeavesEmptyMatricesAndKeepsShortRowsInside)
{
    const std::vector<float> kernel { 1, 0, 0, 0, 0, 0, 1 };
    Block2d<float> empty;
    filterRowsReflect(empty, 7, kernel.data());
    EXPECT_EQ(empty.rows, 0);
    EXPECT_TRUE(empty.data.empty());

    // Two values and three of padding on each side: the mirror goes on, never outside the row.
    auto shortRow = matrix(1, { 5, 7 });
    filterRowsReflect(shortRow, 7, kernel.data());
    EXPECT_EQ(rowOf(shortRow, 0), (std::vector<float> { 7 + 5, 7 + 5 }));
}
