#include "analysis/chords/ChordModels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The density of a diagonal Gaussian mixture and its table exponential: the
// hot path of the chord scoring, built with -O3 so the loops over the
// components vectorise.

namespace
{
// The 2048 fractions of 2^(j / 2048) as float64 bit patterns.
const std::array<uint64_t, 2048>& exp2Fractions()
{
    static const std::array<uint64_t, 2048> table = []
    {
        std::array<uint64_t, 2048> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = std::bit_cast<uint64_t>(std::exp2(static_cast<double>(j) / 2048.0)) & ((uint64_t { 1 } << 52) - 1);
        return t;
    }();
    return table;
}

constexpr double expLowest = -708.3964185322641;
constexpr double expHighest = 709.7827256961671;

// The table exponential for an argument inside [expLowest, expHighest].
// Adding 1.5 * 2^52 rounds x * 2048 / ln 2 to an integer k and leaves
// u = 2^51 + k in the low 52 bits, so k mod 2048 and floor(k / 2048) come
// from unsigned shifts and masks, which vectorise.
[[gnu::always_inline]] inline double tableExp(double x, const std::array<uint64_t, 2048>& fractions)
{
    constexpr double shifter = 6755399441055744.0;
    constexpr uint64_t low52 = (uint64_t { 1 } << 52) - 1;
    const double shifted = x * 2954.639443740597 + shifter;
    const double kd = shifted - shifter;
    const uint64_t u = std::bit_cast<uint64_t>(shifted) & low52;
    const double r = x - kd * 0.0003384507717577858;
    const uint64_t exponent = (u >> 11) - (uint64_t { 1 } << 40) + 1023; // floor(k / 2048) + 1023
    const uint64_t bits = (exponent << 52) | fractions[u & 2047];
    return std::bit_cast<double>(bits) * (1.0 + r + 0.16666666685227835 * r * r * (3.0000000027955394 + r));
}
// The hot loop of the chord scoring, built for the baseline and for
// processors with AVX2 and FMA (picked at load time). Each component's sum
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
    const auto& fractions = exp2Fractions();
    for (int k = 0; k < stride; ++k)
        densities[k] = tableExp(std::clamp(-0.5 * sums[k], expLowest, expHighest), fractions);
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
    if (!(x > expLowest) || x >= 709.782712893384)
        return 0.0;
    return tableExp(x, exp2Fractions());
}
