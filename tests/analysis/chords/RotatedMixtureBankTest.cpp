/*
 * Checks that a bank of Gaussian mixtures scores a 12-value chroma row under all twelve rotations
 * for every mixture, matching the plain mixture likelihood of each rotated row. Results sit at
 * out[m × 12 + r], and rotation r moves x[(k + r) % 12] to position k. Each check runs on the
 * portable kernel and also on AVX2 when the CPU offers it. The inputs are random mixtures of
 * awkward shapes and every built-in model set.
 */
#include "analysis/chords/RotatedMixtureBank.h"
#include "analysis/chords/BuiltInChordModels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace
{
std::vector<RotatedMixtureBank::Kernel> kernels()
{
    // The portable kernel is always checked; AVX2 is added only when the running CPU supports it,
    // so results agree on any machine.
    std::vector<RotatedMixtureBank::Kernel> out { RotatedMixtureBank::Kernel::portable };
    if (RotatedMixtureBank::avx2Available())
        out.push_back(RotatedMixtureBank::Kernel::avx2);
    return out;
}

// Means lie in [0, 1) and variances in [0.005, 0.505), so no variance is zero. finish() runs on
// each component and then on the mixture once all components and weights are in place.
std::unique_ptr<GaussianMixtureDiagonal> randomMixture(std::mt19937_64& random, int count, int dimension)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto mixture = std::make_unique<GaussianMixtureDiagonal>();
    mixture->label = "maj";
    mixture->componentCount = count;
    for (int k = 0; k < count; ++k)
    {
        GaussianComponent c;
        c.dimension = dimension;
        for (int d = 0; d < dimension; ++d)
        {
            c.mean.push_back(unit(random));
            c.variance.push_back(0.005 + 0.5 * unit(random));
        }
        c.finish();
        mixture->components.push_back(c);
        // Each weight is a uniform draw divided by the count, so the weights need not sum to 1;
        // both scoring paths use the same weights.
        mixture->weights.push_back(unit(random) / count);
    }
    mixture->finish();
    return mixture;
}

// Every rotation of every mixture against the plain density, on each kernel.
void expectPlainDensities(const std::vector<const GaussianMixtureDiagonal*>& mixtures,
                          const std::vector<std::array<double, 12>>& rows)
{
    RotatedMixtureBank bank;
    bank.assign(mixtures);
    ASSERT_EQ(bank.mixtureCount(), static_cast<int>(mixtures.size()));
    // Sized for twelve rotations per mixture.
    std::vector<double> out(mixtures.size() * 12);
    for (const auto kernel : kernels())
        for (const auto& x : rows)
        {
            bank.score(x.data(), out.data(), kernel);
            for (size_t m = 0; m < mixtures.size(); ++m)
                for (size_t r = 0; r < 12; ++r)
                {
                    std::array<double, 12> rotated {};
                    for (size_t k = 0; k < 12; ++k)
                        rotated[k] = x[(k + r) % 12];
                    const double expected = GaussianMixtureDiagonal::likelihood(*mixtures[m], rotated.data());
                    // The allowed error is relative, 1e-12 of the expected value, so an expected
                    // 1e-5 allows 1e-17; the added 1e-300 keeps an expected 0 from underflow from
                    // demanding an impossible exact bound.
                    ASSERT_NEAR(out[m * 12 + r], expected, 1e-12 * expected + 1e-300)
                        << "kernel " << static_cast<int>(kernel) << ", mixture " << m << ", rotation " << r;
                }
        }
}
} // namespace

TEST(RotatedMixtureBank, MatchesThePlainDensityOnRandomMixtures)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> chroma(0.0, 1.5);
    // Component counts around the four-wide blocks, a short dimension, and
    // the built-in models' size.
    const std::pair<int, int> shapes[] = { { 1, 12 }, { 3, 12 }, { 4, 12 }, { 7, 5 }, { 9, 1 }, { 140, 12 } };
    // owned keeps the mixtures alive for the whole test, while mixtures lists the same objects as
    // the const pointers that assign takes.
    std::vector<std::unique_ptr<GaussianMixtureDiagonal>> owned;
    std::vector<const GaussianMixtureDiagonal*> mixtures;
    for (const auto& [count, dimension] : shapes)
    {
        owned.push_back(randomMixture(random, count, dimension));
        mixtures.push_back(owned.back().get());
    }
    std::vector<std::array<double, 12>> rows(40);
    for (auto& row : rows)
        for (auto& v : row)
            v = chroma(random);
    // A row far from every mean, whose densities underflow to 0, and the
    // origin.
    rows.push_back({ 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 });
    rows.push_back({});
    expectPlainDensities(mixtures, rows);
}

TEST(RotatedMixtureBank, MatchesThePlainDensityWithTheBuiltInModels)
{
    // Each model set is checked as a bank of its own, against six random rows and one clean triad.
    const auto data = loadBuiltInChordModels();
    ASSERT_FALSE(data->modelSets.empty());
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> chroma(0.0, 1.0);
    std::vector<std::array<double, 12>> rows(6);
    for (auto& row : rows)
        for (auto& v : row)
            v = chroma(random);
    // A clean major triad on E.
    rows.push_back({ 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.6, 0.0, 0.0, 0.8 });
    for (const auto& set : data->modelSets)
    {
        ASSERT_NE(set, nullptr);
        std::vector<const GaussianMixtureDiagonal*> mixtures;
        for (const auto& mixture : *set)
            mixtures.push_back(mixture.get());
        expectPlainDensities(mixtures, rows);
    }
}
