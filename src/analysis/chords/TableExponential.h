#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The table exponential of the chord scoring: 2^(k / 2048) from a table of
// 2048 fractions, times a cubic for the remainder. Shared by the plain
// mixture density and the batched scorer so both round alike.
namespace table_exp
{
constexpr double lowest = -708.3964185322641;
constexpr double highest = 709.7827256961671;
constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52
constexpr double stepsPerUnit = 2954.639443740597; // 2048 / ln 2
constexpr double unitsPerStep = 0.0003384507717577858; // ln 2 / 2048
constexpr double cubic = 0.16666666685227835;
constexpr double cubicOffset = 3.0000000027955394;
constexpr uint64_t low52 = (uint64_t { 1 } << 52) - 1;

// The 2048 fractions of 2^(j / 2048) as float64 bit patterns.
inline const std::array<uint64_t, 2048>& fractions()
{
    static const std::array<uint64_t, 2048> table = []
    {
        std::array<uint64_t, 2048> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = std::bit_cast<uint64_t>(std::exp2(static_cast<double>(j) / 2048.0)) & low52;
        return t;
    }();
    return table;
}

// exp(x) for x inside [lowest, highest]. Adding the shifter rounds
// x * 2048 / ln 2 to an integer k and leaves u = 2^51 + k in the low 52 bits,
// so k mod 2048 and floor(k / 2048) come from unsigned shifts and masks,
// which vectorise.
[[gnu::always_inline]] inline double evaluate(double x, const std::array<uint64_t, 2048>& table)
{
    const double shifted = x * stepsPerUnit + shifter;
    const double kd = shifted - shifter;
    const uint64_t u = std::bit_cast<uint64_t>(shifted) & low52;
    const double r = x - kd * unitsPerStep;
    const uint64_t exponent = (u >> 11) - (uint64_t { 1 } << 40) + 1023; // floor(k / 2048) + 1023
    const uint64_t bits = (exponent << 52) | table[u & 2047];
    return std::bit_cast<double>(bits) * (1.0 + r + cubic * r * r * (cubicOffset + r));
}
} // namespace table_exp
