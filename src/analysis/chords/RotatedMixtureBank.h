#pragma once

#include "analysis/chords/ChordModels.h"

#include <cstdint>
#include <vector>

// Scores one chroma row against a list of root-first mixtures on all twelve
// rotations of the row at once. Each component's exponent
// -0.5 * sum_d (x_d - mean_d)^2 / variance_d is expanded into
// constant + sum_d x_d^2 * a_d + x_d * b_d, with a_d = -0.5 / variance_d and
// b_d = mean_d / variance_d, so that four components times twelve rotations
// become one block of fused multiply-adds over the twelve dimensions. The
// results agree with GaussianMixtureDiagonal::likelihood to float rounding.
class RotatedMixtureBank
{
public:
    enum class Kernel
    {
        portable,
        avx2 // AVX2 with FMA
    };

    static constexpr int rotations = 12;

    // True when the processor runs the AVX2 kernel.
    static bool avx2Available();
    // The fastest kernel this processor runs.
    static Kernel bestKernel();

    // Packs the given mixtures (dimensions of at most 12) in order; a
    // mixture's results go to out[12 * m + r] in score().
    void assign(const std::vector<const GaussianMixtureDiagonal*>& mixtures);
    void clear();
    int mixtureCount() const { return static_cast<int>(m_firstBlock.size()) - 1; }

    // out[12 * m + r] := likelihood of mixture m at x rotated left by r places
    // (position k holds x[(k + r) mod 12]). x holds 12 finite values; out holds
    // 12 * mixtureCount() values. Allocates nothing.
    void score(const double* x, double* out, Kernel kernel = bestKernel()) const;

    // Four components side by side: their exponent's constant, the two
    // coefficients per dimension, the weighted normalisers, and the exponent
    // at or below which the density is 0. Exponents follow the plain
    // density's rule: they are clamped to the table's range, except that of
    // a lone last component (odd count), whose density is 0 below it. Padding
    // components have a normaliser of 0.
    struct alignas(32) Block
    {
        double constant[4];
        double square[12][4];
        double linear[12][4];
        double normaliser[4];
        double cutoff[4];
    };

private:
    std::vector<Block> m_blocks;
    std::vector<int32_t> m_firstBlock { 0 }; // mixture m owns blocks [m_firstBlock[m], m_firstBlock[m + 1])
};
