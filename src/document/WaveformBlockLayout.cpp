#include "document/WaveformBlockLayout.h"

#include <algorithm>

int64_t WaveformBlockLayout::numBlocks(int64_t numSamples, int64_t blockSize)
{
    // Fix: was ceil(float(numSamples) / blockSize), which undercounts above 2^24 samples.
    blockSize = std::max<int64_t>(blockSize, 1);
    numSamples = std::max<int64_t>(numSamples, 0);
    return std::max<int64_t>(1, (numSamples + blockSize - 1) / blockSize);
}

int64_t WaveformBlockLayout::overviewBlockSize(int64_t numSamples)
{
    // Fix: integer ceil, and at least 1 for empty audio (was 0, a division by zero later).
    numSamples = std::max<int64_t>(numSamples, 0);
    return std::max<int64_t>(1, (numSamples + overviewBlocks - 1) / overviewBlocks);
}
