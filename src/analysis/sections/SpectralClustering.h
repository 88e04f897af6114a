#pragma once

#include <Eigen/Core>

// Spectral embedding of an affinity graph: the eigenvectors of the symmetric
// normalised Laplacian I - D^-1/2 A D^-1/2 for its smallest eigenvalues.
template <typename MatrixType, typename VectorType> class SpectralClustering
{
public:
    virtual ~SpectralClustering() = default;

    // Keeps the min(k, n) eigenpairs of the smallest eigenvalues, ascending
    // (equal eigenvalues in the solver's order). False, with the members
    // untouched, when the eigen solver fails.
    bool compute(const MatrixType& affinity, int k);

    VectorType eigenvalues;
    MatrixType eigenvectors; // n x m, column j for eigenvalues[j]
};

using SectionSpectralClustering
    = SpectralClustering<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>, Eigen::VectorXf>;

extern template class SpectralClustering<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>,
                                         Eigen::VectorXf>;

// Median of the kernel values around each element (rank kernel / 2 of the
// window, so the upper middle for an even kernel), the edges mirrored with
// the edge value repeated. source and destination may be the same array.
// Needs kernel >= 1 and count >= kernel / 2.
void medianFilter1d(const float* source, int count, int kernel, float* destination);
