#pragma once

#include <cstdint>

// Block arithmetic of the waveform summaries, in integers: single-precision
// floats hold only 24 bits, so above 2^24 samples they round the sample count
// down and undercount the blocks, and the last samples were written past the
// end of the summary array.
struct WaveformBlockLayout
{
    // Block size of the detail summaries.
    static constexpr int detailBlockSize = 1024;
    // The overview summary shows the whole song in about this many blocks.
    static constexpr int overviewBlocks = 2000;

    // ceil(numSamples / blockSize), at least 1 (an empty summary still has one block).
    static int64_t numBlocks(int64_t numSamples, int64_t blockSize);
    // ceil(numSamples / 2000), at least 1 so that empty audio never gives a block size of 0.
    static int64_t overviewBlockSize(int64_t numSamples);
    // The block that holds a sample.
    static int64_t blockOf(int64_t sample, int64_t blockSize) { return sample / blockSize; }
};
