/*
 * Scores a chroma row against packed Gaussian mixtures for all twelve rotations, with a portable
 * kernel and an AVX2/FMA kernel that share one block layout and the table exponential. assign()
 * turns each mixture's components into Blocks of four and records where each mixture's blocks
 * start in m_firstBlock. score() picks a kernel. Each kernel builds a DoubledRow from x,
 * accumulates twelve rotations by four component lanes per block, passes each exponent through the
 * table exponential, weights it by the normaliser and sums the lanes per rotation. After clear()
 * there are no mixtures to score.
 */
#include "analysis/chords/RotatedMixtureBank.h"

#include "analysis/chords/TableExponential.h"

#include <immintrin.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace
{
using Block = RotatedMixtureBank::Block;
constexpr int dims = 12;
constexpr int rotations = RotatedMixtureBank::rotations;

// x and its squares written twice in a row, so that rotation r of dimension d
// reads index d + r without a modulo.
struct DoubledRow
{
    alignas(32) double linear[2 * dims];
    alignas(32) double square[2 * dims];

    // Both halves are filled from x[i % 12]; with d < 12 and r < 12 the largest index read is 22,
    // inside the 24 entries.
    explicit DoubledRow(const double* x)
    {
        for (int i = 0; i < 2 * dims; ++i)
        {
            linear[i] = x[i % dims];
            square[i] = linear[i] * linear[i];
        }
    }
};

// Reference kernel: for each mixture it walks the block range [firstBlock[m], firstBlock[m + 1])
// and keeps one total per rotation and lane, so lanes are only summed at the end.
void scorePortable(const Block* blocks, const int32_t* firstBlock, int mixtures, const double* x, double* out)
{
    const DoubledRow row(x);
    const auto& table = table_exp::fractions();
    for (int m = 0; m < mixtures; ++m)
    {
        double total[rotations][4] {};
        for (int32_t b = firstBlock[m]; b < firstBlock[m + 1]; ++b)
        {
            const Block& block = blocks[b];
            double e[rotations][4];
            for (int r = 0; r < rotations; ++r)
                for (int l = 0; l < 4; ++l)
                    e[r][l] = block.constant[l];
            // Exponent of lane l at rotation r is constant + sum_d x[(d + r) mod 12]^2 * a + x[(d
            // + r) mod 12] * b; a one-dimensional component with mean 2 and inverse variance 0.5
            // has a = -0.25, b = 1, constant = -1, so its exponent at x = 2 is -1 + 2 - 1 = 0.
            for (int d = 0; d < dims; ++d)
                for (int r = 0; r < rotations; ++r)
                    for (int l = 0; l < 4; ++l)
                        e[r][l] += row.square[d + r] * block.square[d][l] + row.linear[d + r] * block.linear[d][l];
            for (int r = 0; r < rotations; ++r)
                for (int l = 0; l < 4; ++l)
                {
                    const double v = e[r][l];
                    // A cutoff of -infinity keeps every finite exponent, clamped into the table's
                    // range; a cutoff of table_exp::lowest zeroes exponents at or below it.
                    // Padding lanes have exponent 0 and density 1, but their zero normaliser
                    // removes them.
                    const double density = v > block.cutoff[l]
                        ? table_exp::evaluate(std::clamp(v, table_exp::lowest, table_exp::highest), table)
                        : 0.0;
                    total[r][l] += density * block.normaliser[l];
                }
        }
        // Lanes are summed as (0 + 1) + (2 + 3), the same pairing scoreAvx2 uses.
        for (int r = 0; r < rotations; ++r)
            out[rotations * m + r] = (total[r][0] + total[r][1]) + (total[r][2] + total[r][3]);
    }
}

// The table exponential on four lanes; arguments at or below the cutoff
// give 0.
__attribute__((target("avx2,fma"))) inline __m256d exp4(__m256d e, __m256d cutoff, const long long* table)
{
    // The mask is all ones where e > cutoff; the ordered compare is false for NaN, so such lanes
    // also come out as 0 through the final and.
    const __m256d keep = _mm256_cmp_pd(e, cutoff, _CMP_GT_OQ);
    // Clamps to [lowest, highest], as scorePortable does with std::clamp before evaluate.
    const __m256d v
        = _mm256_min_pd(_mm256_max_pd(e, _mm256_set1_pd(table_exp::lowest)), _mm256_set1_pd(table_exp::highest));
    const __m256d shifter = _mm256_set1_pd(table_exp::shifter);
    const __m256d shifted = _mm256_fmadd_pd(v, _mm256_set1_pd(table_exp::stepsPerUnit), shifter);
    const __m256d kd = _mm256_sub_pd(shifted, shifter);
    // From here the steps follow table_exp::evaluate lane by lane: u keeps the low 52 bits of the
    // shifted value, and r is v - kd * unitsPerStep computed in one fused step.
    const __m256i u
        = _mm256_and_si256(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(static_cast<long long>(table_exp::low52)));
    const __m256d r = _mm256_fnmadd_pd(kd, _mm256_set1_pd(table_exp::unitsPerStep), v);
    // Adds 1023 - 2^40 as a 64-bit integer, the same offset evaluate applies after its shift by
    // 11.
    const __m256i exponent
        = _mm256_add_epi64(_mm256_srli_epi64(u, 11), _mm256_set1_epi64x(1023 - (static_cast<long long>(1) << 40)));
    // Gathers table[u & 2047] for each lane, with a scale of 8 bytes per entry.
    const __m256i fraction = _mm256_i64gather_epi64(table, _mm256_and_si256(u, _mm256_set1_epi64x(2047)), 8);
    // The exponent goes into bits 52 and up and the gathered fraction bits are ORed below it to
    // form the power-of-two factor.
    const __m256d scale = _mm256_castsi256_pd(_mm256_or_si256(_mm256_slli_epi64(exponent, 52), fraction));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d cubicTerm = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(table_exp::cubic), r), r);
    // Computes 1 + r + cubic * r^2 * (cubicOffset + r), with the last addition folded into a fused
    // multiply-add.
    const __m256d poly
        = _mm256_fmadd_pd(cubicTerm, _mm256_add_pd(_mm256_set1_pd(table_exp::cubicOffset), r), _mm256_add_pd(one, r));
    return _mm256_and_pd(_mm256_mul_pd(scale, poly), keep);
}

// Same computation as scorePortable, with the four lanes of a block in one 256-bit vector and one
// vector per rotation; each dimension broadcasts the doubled row's entry d + r and does two fused
// multiply-adds per rotation.
__attribute__((target("avx2,fma"))) void scoreAvx2(const Block* blocks, const int32_t* firstBlock, int mixtures,
                                                   const double* x, double* out)
{
    const DoubledRow row(x);
    const auto* table = reinterpret_cast<const long long*>(table_exp::fractions().data());
    for (int m = 0; m < mixtures; ++m)
    {
        __m256d total[rotations];
        for (auto& t : total)
            t = _mm256_setzero_pd();
        for (int32_t b = firstBlock[m]; b < firstBlock[m + 1]; ++b)
        {
            const Block& block = blocks[b];
            __m256d e[rotations];
            // Aligned loads hold because Block is alignas(32) and every field is a whole number of
            // four-double groups, so each group starts on a 32-byte boundary.
            const __m256d constant = _mm256_load_pd(block.constant);
#pragma GCC unroll 12
            for (int r = 0; r < rotations; ++r)
                e[r] = constant;
#pragma GCC unroll 12
            for (int d = 0; d < dims; ++d)
            {
                const __m256d a = _mm256_load_pd(block.square[d]);
                const __m256d c = _mm256_load_pd(block.linear[d]);
#pragma GCC unroll 12
                for (int r = 0; r < rotations; ++r)
                {
                    e[r] = _mm256_fmadd_pd(_mm256_broadcast_sd(&row.square[d + r]), a, e[r]);
                    e[r] = _mm256_fmadd_pd(_mm256_broadcast_sd(&row.linear[d + r]), c, e[r]);
                }
            }
            const __m256d normaliser = _mm256_load_pd(block.normaliser);
            const __m256d cutoff = _mm256_load_pd(block.cutoff);
#pragma GCC unroll 12
            for (int r = 0; r < rotations; ++r)
                total[r] = _mm256_fmadd_pd(exp4(e[r], cutoff, table), normaliser, total[r]);
        }
        for (int r = 0; r < rotations; ++r)
        {
            alignas(32) double lanes[4];
            _mm256_store_pd(lanes, total[r]);
            out[rotations * m + r] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        }
    }
}
} // namespace

bool RotatedMixtureBank::avx2Available()
{
    // The function-local static runs the CPU check on the first call only.
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

RotatedMixtureBank::Kernel RotatedMixtureBank::bestKernel()
{
    return avx2Available() ? Kernel::avx2 : Kernel::portable;
}

// Replaces all packed contents. Each mixture adds ceil(count / 4) blocks and then its end index to
// m_firstBlock, so a mixture with no usable components gets an empty range and scores 0 on every
// rotation.
void RotatedMixtureBank::assign(const std::vector<const GaussianMixtureDiagonal*>& mixtures)
{
    clear();
    for (const auto* mixture : mixtures)
    {
        // componentCount is clamped to the number of stored components, and a negative count gives
        // 0.
        const auto count = static_cast<size_t>(
            std::clamp<int32_t>(mixture->componentCount, 0, static_cast<int32_t>(mixture->components.size())));
        for (size_t k0 = 0; k0 < count; k0 += 4)
        {
            // Zero initialisation leaves padding lanes, and dimensions past a component's mean
            // length, with zero coefficients and a zero normaliser; cutoffs start at -infinity,
            // meaning no cutoff.
            Block block {};
            std::fill(std::begin(block.cutoff), std::end(block.cutoff), -std::numeric_limits<double>::infinity());
            for (size_t l = 0; l < 4 && k0 + l < count; ++l)
            {
                const auto& component = mixture->components[k0 + l];
                // At most 12 dimensions are packed; further mean entries are ignored.
                const auto d = std::min<size_t>(component.mean.size(), dims);
                double constant = 0.0;
                for (size_t i = 0; i < d; ++i)
                {
                    const double mean = component.mean[i];
                    const double inverse = component.inverseVariance[i];
                    block.square[i][l] = -0.5 * inverse;
                    block.linear[i][l] = mean * inverse;
                    constant -= 0.5 * mean * mean * inverse;
                }
                block.constant[l] = constant;
                block.normaliser[l] = mixture->weightedNormalisers[k0 + l];
                // Only the last component of an odd count gets the lowest-value cutoff; with 5
                // components the second block holds component 4 in lane 0 with that cutoff and
                // three padding lanes.
                if (count % 2 == 1 && k0 + l == count - 1)
                    block.cutoff[l] = table_exp::lowest;
            }
            m_blocks.push_back(block);
        }
        m_firstBlock.push_back(static_cast<int32_t>(m_blocks.size()));
    }
}

void RotatedMixtureBank::clear()
{
    m_blocks.clear();
    // Keeps the leading 0, so mixtureCount() is 0 and the first mixture's blocks start at index 0.
    m_firstBlock.assign(1, 0);
}

void RotatedMixtureBank::score(const double* x, double* out, Kernel kernel) const
{
    // A request for AVX2 falls back to the portable kernel on processors without AVX2 and FMA.
    if (kernel == Kernel::avx2 && avx2Available())
        scoreAvx2(m_blocks.data(), m_firstBlock.data(), mixtureCount(), x, out);
    else
        scorePortable(m_blocks.data(), m_firstBlock.data(), mixtureCount(), x, out);
}
