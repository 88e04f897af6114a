#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <vector>

// Reproducible k-means of the rows of points: k-means++ seeding with
// distance weights drawn from std::minstd_rand seeded with 42 (first centre
// row min(n - 1, 64)), then 3 to 100 Lloyd iterations; ties go to the lowest
// index. Returns one cluster index per row, in centroid order. Empty for no
// rows or k < 1. iterations, when given, receives the Lloyd iterations run.
std::vector<int32_t> kMeansCluster(const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& points,
                                   int k, int* iterations = nullptr);
