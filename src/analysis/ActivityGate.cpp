/*
 * Silences the quiet stretches of a float buffer in place, one block at a time. It takes each
 * block's mean square and runs a gate over those values: the gate opens after openBlocks loud
 * blocks in a row, reaching back preRoll blocks, and closes after hold blocks at or below a lower
 * close level. It then fills closed gaps shorter than maxGapBlocks that lie between open
 * stretches. Closed blocks are zeroed, and open blocks that border a closed one get a linear fade
 * on that side. Invalid arguments return with the buffer untouched.
 */
#include "analysis/ActivityGate.h"

#include <algorithm>
#include <vector>

void activityGate(float* samples, int64_t numSamples, uint32_t blockSize, const NoiseGateParams& params,
                  float threshold)
{
    // !(threshold > 0) also rejects NaN. The int32 cast rejects block sizes of 2^31 or more.
    if (samples == nullptr || numSamples <= 0 || static_cast<int32_t>(blockSize) <= 0 || !(threshold > 0.0f))
        return;
    // Rounds up. For example, 1000 samples in blocks of 256 make 4 blocks, and blockLength gives
    // the last one 232 samples.
    const uint64_t blocks64 = (static_cast<uint64_t>(numSamples) + blockSize - 1) / blockSize;
    if (blocks64 >= (uint64_t { 1 } << 31))
        return;
    const auto numBlocks = static_cast<int64_t>(blocks64);
    const auto blockLength
        = [&](int64_t b) { return std::min<int64_t>(blockSize, numSamples - b * static_cast<int64_t>(blockSize)); };

    std::vector<double> energy(static_cast<size_t>(numBlocks));
    for (int64_t b = 0; b < numBlocks; ++b)
    {
        const float* x = samples + b * static_cast<int64_t>(blockSize);
        const int64_t n = blockLength(b);
        double sum = 0.0;
        for (int64_t i = 0; i < n; ++i)
            sum += static_cast<double>(x[i] * x[i]);
        energy[static_cast<size_t>(b)] = sum / static_cast<double>(n);
    }

    const double t = threshold;
    // Levels are squared so they compare with mean squares without a square root. With t = 0.1 and
    // closeRatio = 0.5, the open level is 0.01 and the close level is 0.0025.
    const double openLevel = t * t;
    // The close amplitude is clamped to [0, t], so the close level can never be above the open
    // level.
    const double k = std::min(std::max(static_cast<double>(params.closeRatio) * t, 0.0), t);
    const double closeLevel = k * k;
    const int32_t openBlocks = std::max(params.openBlocks, 1);
    const int32_t preRoll = std::max(params.preRollBlocks, 0);
    const int32_t hold = std::max(params.holdBlocks, 1);

    std::vector<bool> open(static_cast<size_t>(numBlocks), false);
    bool isOpen = false;
    int64_t run = 0, quiet = 0, runStart = 0;
    for (int64_t b = 0; b < numBlocks; ++b)
    {
        const double e = energy[static_cast<size_t>(b)];
        if (!isOpen)
        {
            if (e >= openLevel)
            {
                if (run == 0)
                    runStart = b;
                if (++run >= openBlocks)
                {
                    // Marks the whole run and the pre-roll before it, clamped at block 0.
                    for (int64_t o = std::max<int64_t>(runStart - preRoll, 0); o <= b; ++o)
                        open[static_cast<size_t>(o)] = true;
                    run = 0;
                    quiet = 0;
                    isOpen = true;
                }
            }
            else
                run = 0;
        }
        else
        {
            open[static_cast<size_t>(b)] = true;
            // A block counts as quiet only at or below the close level. With hold = 3, the third
            // quiet block in a row closes the gate, and all three are still marked open.
            if (e > closeLevel)
                quiet = 0;
            else if (quiet + 1 < hold)
                ++quiet;
            else
            {
                quiet = 0;
                isOpen = false;
            }
        }
    }

    if (params.maxGapBlocks >= 2)
    {
        int64_t scan = 0;
        while (scan < numBlocks)
        {
            int64_t closed = scan;
            while (closed < numBlocks && open[static_cast<size_t>(closed)])
                ++closed;
            int64_t reopened = closed;
            while (reopened < numBlocks && !open[static_cast<size_t>(reopened)])
                ++reopened;
            if (closed >= numBlocks || reopened >= numBlocks)
                break;
            // closed > 0 leaves a leading closed stretch alone, and the break above leaves a
            // trailing one alone. Only gaps between open stretches that are shorter than
            // maxGapBlocks get filled.
            if (closed > 0 && reopened - closed < params.maxGapBlocks)
                for (int64_t g = closed; g < reopened; ++g)
                    open[static_cast<size_t>(g)] = true;
            scan = reopened;
        }
    }

    for (int64_t b = 0; b < numBlocks; ++b)
        if (!open[static_cast<size_t>(b)])
            std::fill_n(samples + b * static_cast<int64_t>(blockSize), blockLength(b), 0.0f);

    // Capped at half a block so a full block's fade-in and fade-out never overlap.
    const int64_t rampLength = std::min<int64_t>(params.rampSamples, blockSize / 2);
    if (rampLength < 1)
        return;
    for (int64_t b = 0; b < numBlocks; ++b)
    {
        if (!open[static_cast<size_t>(b)])
            continue;
        float* x = samples + b * static_cast<int64_t>(blockSize);
        const int64_t n = blockLength(b);
        const int64_t ramp = std::min(rampLength, n);
        // Gains run (i + 1)/(ramp + 1); with ramp = 3 they are 0.25, 0.5 and 0.75, reaching
        // neither 0 nor 1.
        const float inv = 1.0f / static_cast<float>(ramp + 1);
        if (b > 0 && !open[static_cast<size_t>(b - 1)])
            for (int64_t i = 0; i < ramp; ++i)
                x[i] = x[i] * static_cast<float>(i + 1) * inv;
        if (b + 1 < numBlocks && !open[static_cast<size_t>(b + 1)])
            for (int64_t i = 0; i < ramp; ++i)
                x[n - 1 - i] = x[n - 1 - i] * static_cast<float>(i + 1) * inv;
    }
}
