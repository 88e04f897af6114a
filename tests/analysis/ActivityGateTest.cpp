/*
 * Tests activityGate, which gates a sample buffer in fixed-size blocks against a threshold,
 * working in place. The expected patterns require that a stretch opens only on two loud blocks in
 * a row, that it starts one block early and holds three blocks after the last loud one, that gaps
 * of up to two closed blocks are bridged, and that open edges are faded in and out. Signals are
 * written as one pattern character per block and read back as one character per block. The tests
 * also cover a short last block and arguments the gate must ignore, leaving the buffer untouched.
 */
#include "analysis/ActivityGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// One constant level per block: '#' loud (the threshold), '-' quiet (a
// tenth of it), '.' silent, '=' exactly half the threshold.
std::vector<float> blocks(const std::string& pattern, int blockSize, float threshold, int lastBlockSize = -1)
{
    std::vector<float> out;
    for (size_t b = 0; b < pattern.size(); ++b)
    {
        // With threshold 0.5, '#' is 0.5, '-' is 0.05 and '=' is 0.25, so their mean squares are
        // T^2, T^2/100 and (T/2)^2.
        const float level = pattern[b] == '#' ? threshold
            : pattern[b] == '-'               ? threshold * 0.1f
            : pattern[b] == '='               ? threshold * 0.5f
                                              : 0.0f;
        // Only the final block takes lastBlockSize, and only when it is positive; every other
        // block has blockSize samples.
        const int n = (b + 1 == pattern.size() && lastBlockSize > 0) ? lastBlockSize : blockSize;
        for (int i = 0; i < n; ++i)
            out.push_back(i % 2 == 0 ? level : -level);
    }
    return out;
}

// 'o' for a block that kept any sample, '.' for one set to zero.
std::string openBlocks(const std::vector<float>& gated, int blockSize)
{
    std::string result;
    // A shorter trailing block still produces its own character.
    for (size_t start = 0; start < gated.size(); start += static_cast<size_t>(blockSize))
    {
        bool kept = false;
        for (size_t i = start; i < std::min(gated.size(), start + static_cast<size_t>(blockSize)); ++i)
            kept = kept || gated[i] != 0.0f;
        result += kept ? 'o' : '.';
    }
    return result;
}

TEST(ActivityGate, OpensHoldsBridgesAndZeroes)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        const char* expected;
    };
    // Worked case: in "-----##---------" blocks 5 and 6 are loud, so blocks 4 to 9 stay open: one
    // block of pre-roll plus three blocks of hold. In the gap cases the stretches 0–5 and 7–12
    // leave only block 6 closed, and that block is bridged.
    const Case cases[] = {
        { "silence", "..........", ".........." },
        { "one loud block never opens", "-----#----", ".........." },
        { "two loud blocks: pre-roll and hold", "-----##---------", "....oooooo......" },
        { "a mean square of exactly T^2 is loud", "---##-----", "..oooooo.." },
        { "exactly (T/2)^2 counts as quiet while open", "--##======----", ".oooooo......." },
        { "a gap of one closed block is bridged", "-##-----##------", "ooooooooooooo..." },
        { "a gap of two closed blocks is bridged", "-##------##------", "oooooooooooooo..." },
        { "a gap of three closed blocks is not", "-##-------##------", "oooooo...oooooo..." },
        { "loud from the first sample", "##--------", "ooooo....." },
    };
    const float threshold = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto signal = blocks(c.pattern, 256, threshold);
        // Catches a case whose expected string has a different length from its pattern.
        ASSERT_EQ(std::string(c.expected).size(), std::string(c.pattern).size());
        // Runs with default NoiseGateParams; the pre-roll, hold and bridge lengths in the table
        // depend on those defaults.
        activityGate(signal.data(), static_cast<int64_t>(signal.size()), 256, NoiseGateParams {}, threshold);
        EXPECT_EQ(openBlocks(signal, 256), c.expected);
    }
}

TEST(ActivityGate, FadesTheEdgesOfOpenStretches)
{
    const float threshold = 0.5f;
    struct Case
    {
        const char* name;
        int blockSize, lastBlockSize, ramp;
        const char* pattern;
        int firstOpen, lastOpen;
    };
    // In both cases the ramp is half the block size, and blocks 4 to 9 are the open stretch.
    const Case cases[] = {
        { "block 256: ramps of 128", 256, -1, 128, "-----##---------", 4, 9 },
        { "block 100: ramps of 50", 100, -1, 50, "-----##---------", 4, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto original = blocks(c.pattern, c.blockSize, threshold, c.lastBlockSize);
        auto signal = original;
        activityGate(signal.data(), static_cast<int64_t>(signal.size()), static_cast<uint32_t>(c.blockSize),
                     NoiseGateParams {}, threshold);
        // The fade-in scales sample k by (k+1)/(ramp+1). With ramp 128, the first sample of block
        // 4 is multiplied by 1/129, sample 127 by 128/129, and sample 128 is left unchanged. The
        // exact EXPECT_EQ requires the gate to compute the same float product.
        const auto inv = 1.0f / static_cast<float>(c.ramp + 1);
        // The index of the first sample of the first open block, 1024 for block size 256.
        const size_t in = static_cast<size_t>(c.firstOpen * c.blockSize);
        for (int k = 0; k < c.ramp; ++k)
            ASSERT_EQ(signal[in + static_cast<size_t>(k)],
                      original[in + static_cast<size_t>(k)] * static_cast<float>(k + 1) * inv);
        EXPECT_EQ(signal[in + static_cast<size_t>(c.ramp)], original[in + static_cast<size_t>(c.ramp)]);
        // One past the last open block, 2560 for block size 256. The fade-out mirrors the fade-in,
        // so the last open sample is scaled by 1/(ramp+1).
        const size_t blockEnd = std::min(signal.size(), static_cast<size_t>((c.lastOpen + 1) * c.blockSize));
        if (blockEnd < signal.size())
            for (int k = 0; k < c.ramp; ++k)
                ASSERT_EQ(signal[blockEnd - 1 - static_cast<size_t>(k)],
                          original[blockEnd - 1 - static_cast<size_t>(k)] * static_cast<float>(k + 1) * inv);
        else // the last block of the signal never fades out
            EXPECT_EQ(signal.back(), original.back());
    }
}

TEST(ActivityGate, AShortLastBlockIsMeasuredOnItsOwnSamples)
{
    // Averaged over a whole block, 40 loud samples would stay below the threshold.
    auto signal = blocks("-------##", 256, 0.5f, 40);
    activityGate(signal.data(), static_cast<int64_t>(signal.size()), 256, NoiseGateParams {}, 0.5f);
    // Blocks 7 and 8 are loud, block 6 is pre-roll, and the hold would run past the end of the
    // signal.
    EXPECT_EQ(openBlocks(signal, 256), "......ooo");
}

TEST(ActivityGate, UnusableArgumentsLeaveTheBufferAlone)
{
    // Five blocks of 256 samples, 1280 in all; each case works on a fresh copy.
    const auto original = blocks("-##--", 256, 0.5f);
    struct Case
    {
        const char* name;
        int64_t count;
        uint32_t blockSize;
        float threshold;
    };
    // 0x80000000u is the block size that reads as negative when taken as a signed 32-bit value.
    const Case cases[] = {
        { "threshold 0", 1280, 256, 0.0f },  { "negative threshold", 1280, 256, -1.0f },
        { "threshold NaN", 1280, 256, NAN }, { "no samples", 0, 256, 0.5f },
        { "block size 0", 1280, 0, 0.5f },   { "negative block size", 1280, 0x80000000u, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto signal = original;
        activityGate(signal.data(), c.count, c.blockSize, NoiseGateParams {}, c.threshold);
        EXPECT_EQ(signal, original);
    }
    // A null buffer with otherwise valid arguments.
    activityGate(nullptr, 1280, 256, NoiseGateParams {}, 0.5f); // must not crash
}
} // namespace
