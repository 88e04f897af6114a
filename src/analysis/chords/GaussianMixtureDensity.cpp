#include "analysis/chords/ChordModels.h"
#include "analysis/chords/TableExponential.h"

#include <algorithm>
#include <cstddef>

// The density of a diagonal Gaussian mixture at one vector, built with -O3 so
// the loops over the components vectorise. The chord scoring takes it for
// "N" mixtures and rows with values that are not finite; RotatedMixtureBank
// scores the rest and is held to it.

namespace
{
using table_exp::lowest;

// Built for the baseline and for Haswell-class processors (picked at load
// time). Each component's sum
// runs over the dimensions in order, so the lanes only spread components.
__attribute__((target_clones("arch=haswell", "default"))) double
mixtureDensity(const double* means, const double* inverses, const double* normalisers, int stride, int dimension,
               int count, const double* x)
{
    constexpr int maxStride = (GaussianMixtureDiagonal::maxComponents + 3) / 4 * 4;
    double sums[maxStride];
    double densities[maxStride];
    for (int k = 0; k < stride; ++k)
        sums[k] = 0.0;
    for (int i = 0; i < dimension; ++i)
    {
        const double xi = x[i];
        const double* mean = means + static_cast<ptrdiff_t>(i) * stride;
        const double* inverse = inverses + static_cast<ptrdiff_t>(i) * stride;
        for (int k = 0; k < stride; ++k)
        {
            const double diff = xi - mean[k];
            sums[k] += diff * diff * inverse[k];
        }
    }
    const auto& fractions = table_exp::fractions();
    for (int k = 0; k < stride; ++k)
        densities[k] = table_exp::evaluate(std::clamp(-0.5 * sums[k], lowest, table_exp::highest), fractions);
    // A lone last component follows the single-argument rule.
    if (count % 2 == 1)
        densities[count - 1] = fastExp(-0.5 * sums[count - 1]);
    double result = 0.0;
    int k = 0;
    for (; k + 1 < count; k += 2)
        result += densities[k] * normalisers[k] + densities[k + 1] * normalisers[k + 1];
    if (k < count)
        result += densities[k] * normalisers[k];
    return result;
}
} // namespace

double GaussianMixtureDiagonal::likelihood(const GaussianMixtureDiagonal& mixture, const double* x)
{
    const int count = std::min<int>(mixture.componentCount, maxComponents);
    if (count <= 0 || mixture.m_stride < count)
        return 0.0;
    return mixtureDensity(mixture.m_means.data(), mixture.m_inverseVariances.data(), mixture.m_paddedNormalisers.data(),
                          mixture.m_stride, mixture.m_dimension, count, x);
}

double fastExp(double x)
{
    if (!(x > lowest) || x >= 709.782712893384)
        return 0.0;
    return table_exp::evaluate(x, table_exp::fractions());
}
