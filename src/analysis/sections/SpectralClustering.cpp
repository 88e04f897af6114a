/*
 * Computes a spectral embedding and a sliding median. compute forms the symmetric normalised
 * Laplacian from the affinity's row sums, decomposes it with Eigen's self-adjoint solver and keeps
 * the eigenpairs of the smallest eigenvalues in ascending order. medianFilter1d copies its input
 * with mirrored edges first, so the output may overwrite the input, and keeps a sorted window
 * updated one value per step. The template body is compiled only here, for the row-major float
 * matrix with VectorXf.
 */
#include "analysis/sections/SpectralClustering.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numeric>
#include <vector>

template <typename MatrixType, typename VectorType>
bool SpectralClustering<MatrixType, VectorType>::compute(const MatrixType& affinity, int k)
{
    const Eigen::Index n = affinity.rows();
    // Row sums are the node degrees.
    Eigen::VectorXf degrees = affinity.rowwise().sum();
    Eigen::VectorXf scale(n);
    for (Eigen::Index i = 0; i < n; ++i)
        scale(i) = static_cast<double>(degrees(i)) < 1e-10 ? 1.0f : 1.0f / std::sqrt(degrees(i));
    MatrixType laplacian = MatrixType::Identity(n, n) - scale.asDiagonal() * affinity * scale.asDiagonal();

    Eigen::SelfAdjointEigenSolver<MatrixType> solver(laplacian, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success)
    {
        std::cout << "Failed to decompose the Laplacian" << std::endl;
        return false;
    }
    const Eigen::Index m = std::min<Eigen::Index>(k, n);
    std::vector<Eigen::Index> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), Eigen::Index { 0 });
    const auto& values = solver.eigenvalues();
    // The stable sort keeps the solver's order among equal eigenvalues.
    std::stable_sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return values(a) < values(b); });
    eigenvalues.resize(m);
    eigenvectors.resize(n, m);
    for (Eigen::Index j = 0; j < m; ++j)
    {
        eigenvalues(j) = values(order[static_cast<size_t>(j)]);
        eigenvectors.col(j) = solver.eigenvectors().col(order[static_cast<size_t>(j)]);
    }
    return true;
}

// Pairs with the extern template declaration so other units use this single instantiation.
template class SpectralClustering<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>,
                                  Eigen::VectorXf>;

void medianFilter1d(const float* source, int count, int kernel, float* destination)
{
    if (count <= 0 || kernel < 1)
        return;
    // kernel 5 gives 2 and 2; kernel 4 gives 2 and 1, so element i's window spans i - 2 to i + 1.
    const int left = kernel / 2;
    const int right = (kernel - 1) / 2;
    // The padded copy is what lets source and destination be the same array.
    std::vector<float> copy(static_cast<size_t>(left + count + right));
    // Mirrors past the row ends as often as a short row needs.
    const int period = 2 * count;
    for (int p = -left; p < count + right; ++p)
    {
        int m = p % period;
        if (m < 0)
            m += period;
        // Reflection with the edge repeated: for [a, b, c], p = -1 reads a, p = -2 reads b, p = 3
        // reads c.
        copy[static_cast<size_t>(p + left)] = source[m < count ? m : period - 1 - m];
    }
    // A sorted copy of the window slides along: each step takes out the
    // value that leaves and puts in the one that enters, so the value of rank
    // kernel / 2 is read directly.
    std::vector<float> window(copy.begin(), copy.begin() + kernel);
    std::sort(window.begin(), window.end());
    const size_t rank = static_cast<size_t>(kernel / 2);
    for (int i = 0; i < count; ++i)
    {
        destination[i] = window[rank];
        if (i + 1 == count)
            break;
        const float leaving = copy[static_cast<size_t>(i)];
        const float entering = copy[static_cast<size_t>(i + kernel)];
        auto out = std::lower_bound(window.begin(), window.end(), leaving);
        // lower_bound finds the first element not less than the leaving value; if it is not equal,
        // as with NaN, the value is searched for by its bits.
        if (out == window.end() || !(*out == leaving))
            // NaN never compares equal: find it by its bits.
            out = std::find_if(window.begin(), window.end(),
                               [leaving](float v) { return std::memcmp(&v, &leaving, sizeof v) == 0; });
        // If nothing matched, the last element is dropped so the window keeps kernel values.
        window.erase(out == window.end() ? window.end() - 1 : out);
        window.insert(std::upper_bound(window.begin(), window.end(), entering), entering);
    }
}
