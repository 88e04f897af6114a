/*
 * Tests for three section-analysis building blocks: the eigen decomposition in
 * SectionSpectralClustering, medianFilter1d, and kMeansCluster. The spectral tests build small
 * symmetric affinity matrices whose graph structure is known, call compute(a, k) and check the
 * stored eigenvalues and eigenvector columns. The median tests check a hand-traced table and then
 * a brute-force window with mirrored edges. The k-means tests cover degenerate inputs, which
 * centre seeds cluster 0, and whether results repeat from run to run.
 */
#include "analysis/sections/KMeans.h"
#include "analysis/sections/SpectralClustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

TEST(SpectralClustering, TwoDisconnectedBlocksGiveTwoZeroEigenvalues)
{
    // Two 3-node blocks with no links between them; the blocks use different weights, so the test
    // does not depend on them being alike.
    RowMatrix a = RowMatrix::Zero(6, 6);
    a.topLeftCorner(3, 3).setConstant(1.0f);
    a.bottomRightCorner(3, 3).setConstant(0.5f);
    SectionSpectralClustering clustering;
    // The assertions that follow expect the eigenvalues in ascending order, with one near-zero
    // eigenvalue for each disconnected block.
    ASSERT_TRUE(clustering.compute(a, 4));
    ASSERT_EQ(clustering.eigenvalues.size(), 4);
    EXPECT_NEAR(clustering.eigenvalues(0), 0.0f, 1e-5);
    EXPECT_NEAR(clustering.eigenvalues(1), 0.0f, 1e-5);
    EXPECT_GT(clustering.eigenvalues(2), 0.5f);
    // The first two columns separate the blocks: within a block the rows agree.
    for (int r : { 1, 2 })
        EXPECT_NEAR((clustering.eigenvectors.row(r).head(2) - clustering.eigenvectors.row(0).head(2)).norm(), 0.0f,
                    1e-4);
    // Row 3 lies in the second block, so its leading two-column vector must differ clearly from
    // row 0's.
    EXPECT_GT((clustering.eigenvectors.row(3).head(2) - clustering.eigenvectors.row(0).head(2)).norm(), 0.1f);
    // k above n keeps every eigenpair.
    ASSERT_TRUE(clustering.compute(a, 10));
    // With k = 10 and only 6 nodes, the column count is capped at 6.
    EXPECT_EQ(clustering.eigenvectors.cols(), 6);
}

TEST(SpectralClustering, AZeroRowIsAnEigenvectorWithEigenvalueOne)
{
    RowMatrix a = RowMatrix::Constant(4, 4, 1.0f);
    // Zeroing both row 2 and column 2 keeps the matrix symmetric and leaves node 2 with no links
    // at all.
    a.row(2).setZero();
    a.col(2).setZero();
    SectionSpectralClustering clustering;
    ASSERT_TRUE(clustering.compute(a, 4));
    bool found = false;
    // Every eigenpair is searched because several may have eigenvalue 1, so their order is not
    // fixed; the component is taken as an absolute value because an eigenvector's sign is
    // arbitrary.
    for (int j = 0; j < 4; ++j)
        if (std::abs(clustering.eigenvalues(j) - 1.0f) < 1e-5
            && std::abs(std::abs(clustering.eigenvectors(2, j)) - 1.0f) < 1e-5)
            found = true;
    EXPECT_TRUE(found);
}

TEST(MedianFilter, Table)
{
    struct Case
    {
        std::vector<float> in;
        int kernel;
        std::vector<float> out;
    };
    // Worked case: kernel 3 at index 0 mirrors index -1 onto index 0, giving the window {5, 5, 1},
    // whose median is 5.
    const Case cases[] = {
        { { 5, 1, 9 }, 3, { 5, 5, 9 } },
        { { 5, 1, 9 }, 1, { 5, 1, 9 } },
        { { 5, 1, 9 }, 2, { 5, 5, 9 } }, // the larger of each value and the one before
        { { 3, 8, 1, 7, 2 }, 5, { 3, 3, 3, 2, 2 } },
    };
    for (const auto& c : cases)
    {
        auto values = c.in;
        // Input and output are the same buffer here, so the filter is exercised in place.
        medianFilter1d(values.data(), static_cast<int>(values.size()), c.kernel, values.data());
        EXPECT_EQ(values, c.out) << "kernel " << c.kernel;
    }
}

TEST(MedianFilter, SlidingWindowMatchesAPlainSelection)
{
    std::vector<float> values(300);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>((i * 7919) % 23) * 0.5f; // many ties
    for (int kernel : { 4, 9, 13, 41 })
    {
        std::vector<float> filtered(values.size());
        medianFilter1d(values.data(), static_cast<int>(values.size()), kernel, filtered.data());
        // For even kernels the window reaches one sample further back than forward; kernel 4 at i
        // covers i-2 through i+1.
        const int left = kernel / 2;
        for (int i = 0; i < static_cast<int>(values.size()); ++i)
        {
            std::vector<float> window;
            const int n = static_cast<int>(values.size());
            for (int t = i - left; t < i - left + kernel; ++t)
                window.push_back(values[static_cast<size_t>(t < 0 ? -1 - t : t >= n ? 2 * n - 1 - t : t)]);
            // For even kernels this picks the upper of the two middle values, as the kernel-2
            // table case shows.
            std::nth_element(window.begin(), window.begin() + kernel / 2, window.end());
            ASSERT_EQ(filtered[static_cast<size_t>(i)], window[static_cast<size_t>(kernel / 2)]) << kernel << " " << i;
        }
    }
}

TEST(KMeans, DegenerateInputsGiveOneCluster)
{
    RowMatrix points(5, 2);
    points << 0, 0, 1, 1, 2, 2, 8, 8, 9, 9;
    // With k = 1 every point takes label 0, however far apart the points are.
    EXPECT_EQ(kMeansCluster(points, 1), std::vector<int32_t>(5, 0));
    const RowMatrix same = RowMatrix::Constant(7, 3, 0.25f);
    // Seven identical points give one cluster even though 4 were asked for.
    EXPECT_EQ(kMeansCluster(same, 4), std::vector<int32_t>(7, 0));
}

TEST(KMeans, SeedsFromTheLastOfFewPointsAndIsRepeatable)
{
    // Two clear groups; the first centre is the last point (fewer than 65),
    // so the group holding it is cluster 0.
    RowMatrix points(6, 1);
    points << 0.0f, 0.1f, 0.2f, 5.0f, 5.1f, 5.2f;
    int iterations = 0;
    const auto labels = kMeansCluster(points, 2, &iterations);
    EXPECT_EQ(labels, (std::vector<int32_t> { 1, 1, 1, 0, 0, 0 }));
    // The iteration count comes back through the pointer and must fall within the bounds checked
    // here.
    EXPECT_GE(iterations, 3);
    EXPECT_LE(iterations, 100);

    RowMatrix many(80, 2);
    for (int i = 0; i < 80; ++i)
        many.row(i) << std::sin(0.7f * static_cast<float>(i)), std::cos(1.3f * static_cast<float>(i * i % 17));
    const auto first = kMeansCluster(many, 5);
    // Two runs on the same input must give the same labels, so nothing in the clustering may vary
    // between calls.
    EXPECT_EQ(first, kMeansCluster(many, 5));
    // With 65 points or more, row 64 seeds cluster 0.
    EXPECT_EQ(first[64], 0);
}
