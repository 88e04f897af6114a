/*
 * Checks the section-analysis matrix helpers against small inputs worked out by hand. It covers
 * the embedded squared or cosine distance matrix, the lag-form column rotation and its inverse,
 * row filtering with reflected edges, and the writers for segment label files and binary matrix
 * files. Each test builds its matrix through matrixOf and reads results back by (row, column), so
 * only the helpers' outputs are compared. The file tests work in a fresh folder under the home
 * directory and delete it at the end.
 */
#include "analysis/sections/SectionMatrix.h"
#include "analysis/chords/FilterRowsReflect.h"
#include "analysis/chords/MatrixFile.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
// Values are row-major: element (r, c) is values[r * cols + c]. Nothing here checks that
// values.size() equals rows * cols.
FloatMatrix matrixOf(int rows, int cols, std::vector<float> values)
{
    FloatMatrix m;
    m.rows = rows;
    m.cols = cols;
    m.data = std::move(values);
    return m;
}
} // namespace

TEST(SectionMatrix, SquaredDistancesKeepTheFillValueOnTheDiagonal)
{
    const auto features = matrixOf(4, 1, { 0, 1, 3, 6 });
    FloatMatrix d;
    // With an embedding of 1, each row is its own vector, so entry (i, j) is (x_i - x_j)^2. For
    // example, rows 1 and 3 give (1 - 6)^2 = 25. The diagonal holds noDistance rather than 0.
    embeddedDistanceMatrix(features, 1, false, d);
    const float expected[4][4]
        = { { noDistance, 1, 9, 36 }, { 1, noDistance, 4, 25 }, { 9, 4, noDistance, 9 }, { 36, 25, 9, noDistance } };
    ASSERT_EQ(d.rows, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(d.at(i, j), expected[i][j]) << i << "," << j;
    // Pins noDistance to one exact float, so a change to the fill constant shows up here.
    EXPECT_EQ(d.at(0, 0), 99999997952.0f);
}

TEST(SectionMatrix, EmbeddingOfThreeRowsReplicatesRowThree)
{
    const auto features = matrixOf(5, 1, { 0, 1, 3, 6, 10 });
    FloatMatrix d;
    // With an embedding of 3, row r uses the values r-2..r. So (2, 3) compares (0, 1, 3) with (1,
    // 3, 6): 1 + 4 + 9 = 14.
    embeddedDistanceMatrix(features, 3, false, d);
    // Embedded vectors (0,1,3), (1,3,6), (3,6,10) sit at rows 2, 3, 4.
    EXPECT_EQ(d.at(2, 3), 1 + 4 + 9);
    EXPECT_EQ(d.at(2, 4), 9 + 25 + 49);
    EXPECT_EQ(d.at(3, 4), 4 + 9 + 16);
    EXPECT_EQ(d.at(4, 3), d.at(3, 4));
    EXPECT_EQ(d.at(2, 2), noDistance);
    // Rows 0 and 1 have no full window, so for columns 2..4 they copy row 3. The transposed
    // entries mirror them, and the 2x2 top-left block stays at noDistance.
    for (int r : { 0, 1 })
        for (int c = 2; c < 5; ++c)
            EXPECT_EQ(d.at(r, c), d.at(3, c)) << r << "," << c;
    // Mirrored into the columns; the top-left block keeps the fill value.
    EXPECT_EQ(d.at(4, 0), d.at(0, 4));
    EXPECT_EQ(d.at(0, 0), noDistance);
    EXPECT_EQ(d.at(1, 0), noDistance);
}

TEST(SectionMatrix, CosineDistanceTable)
{
    struct Case
    {
        std::vector<float> a, b;
        float distance;
    };
    // Each case places a and b as the two rows of a 2x2 matrix, so (0, 1) is their distance.
    // Identical rows give 1, opposite rows give 2, and a zero row gives 0.
    const Case cases[] = { { { 1, 2 }, { 1, 2 }, 1.0f }, { { 1, 2 }, { -1, -2 }, 2.0f }, { { 0, 0 }, { 3, 4 }, 0.0f } };
    for (const auto& c : cases)
    {
        auto values = c.a;
        values.insert(values.end(), c.b.begin(), c.b.end());
        FloatMatrix d;
        embeddedDistanceMatrix(matrixOf(2, 2, values), 1, true, d);
        EXPECT_FLOAT_EQ(d.at(0, 1), c.distance);
    }
}

TEST(SectionMatrix, LagFormRotatesColumnsAndBack)
{
    auto m = matrixOf(3, 3, { 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    const auto original = m;
    // Column j is rotated so that original row i lands at row (i - j) mod rows. Element (0, 1)
    // goes to (2, 1), element (1, 1) goes to (0, 1), and column 0 stays put.
    shiftColumnsToLag(m);
    EXPECT_EQ(m.at(0, 0), 0);
    EXPECT_EQ(m.at(1, 0), 3);
    EXPECT_EQ(m.at(2, 1), 1); // element (0, 1) moved to row 2
    EXPECT_EQ(m.at(0, 1), 4);
    lagToRecurrence(m);
    EXPECT_EQ(m.data, original.data);
}

TEST(SectionMatrix, ReflectFilterAveragesWithMirroredEdges)
{
    auto m = matrixOf(1, 3, { 1, 2, 3 });
    const float third = 1.0f / 3.0f;
    const float kernel[] = { third, third, third };
    // The edges reflect and repeat the edge sample. Column 0 averages (1, 1, 2) to 4/3, and column
    // 2 averages (2, 3, 3) to 8/3.
    filterRowsReflect(m, 3, kernel);
    EXPECT_NEAR(m.at(0, 0), 4.0f / 3.0f, 1e-6);
    EXPECT_NEAR(m.at(0, 1), 2.0f, 1e-6);
    EXPECT_NEAR(m.at(0, 2), 8.0f / 3.0f, 1e-6);
}

TEST(SectionMatrix, SegmentFileLinesAndMissingFolder)
{
    const auto folder = juce::File("~").getNonexistentChildFile("seg", "");
    const auto path = folder.getChildFile("a/b/x.sections");
    // The missing folders a/b are created. Each segment becomes one line: start and end with five
    // decimals, then the label.
    writeSegmentLabelFile(path.getFullPathName().toStdString(), { { 12.5f, 20.0f, "Verse" }, { 20.0f, 21.25f, "B" } });
    EXPECT_EQ(path.loadFileAsString(), "12.50000 20.00000 Verse\n20.00000 21.25000 B\n");
    const auto empty = folder.getChildFile("c/empty.sections");
    // An empty segment list still leaves an existing, zero-byte file.
    writeSegmentLabelFile(empty.getFullPathName().toStdString(), {});
    EXPECT_TRUE(empty.existsAsFile());
    EXPECT_EQ(empty.getSize(), 0);
    folder.deleteRecursively();
}

TEST(SectionMatrix, ClusterLabelsAreDumpedAsInt32)
{
    const auto folder = juce::File("~").getNonexistentChildFile("mat", "");
    folder.createDirectory();
    const auto path = folder.getChildFile("labels.mat").getFullPathName().toStdString();
    Block2d<int> labels;
    labels.resize(2, 3);
    labels.data = { 0, 1, 2, 3, 4, 12 };
    // The labels are stored with tag '2' and four bytes per value, so the sixth value, 12, starts
    // at byte 5 * 4 = 20.
    writeMatrixFile(path, labels);
    MatrixFile file;
    std::string error;
    ASSERT_TRUE(MatrixFile::read(path, file, error)) << error;
    EXPECT_EQ(file.tag, '2');
    EXPECT_EQ(file.rows, 2);
    EXPECT_EQ(file.cols, 3);
    int32_t last = 0;
    std::memcpy(&last, file.data.data() + 5 * 4, 4);
    EXPECT_EQ(last, 12);
    folder.deleteRecursively();
}
