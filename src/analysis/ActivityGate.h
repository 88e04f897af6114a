#pragma once

#include <cstdint>

// Settings of activityGate; every caller uses these defaults.
struct NoiseGateParams
{
    float closeRatio = 0.5f; // closing level as a share of the opening level (0 ... 1)
    int32_t openBlocks = 2; // loud blocks in a row needed to open (at least 1)
    int32_t preRollBlocks = 1; // blocks before the first loud one opened too
    int32_t holdBlocks = 3; // quiet blocks in a row after which the gate closes (at least 1)
    int32_t maxGapBlocks = 3; // shorter closed gaps between open stretches are opened; below 2 none
    int32_t rampSamples = 128; // fade at each edge of an open stretch, at most half a block
};

// Silences the quiet stretches of a mono signal in place, block by block:
// blocks whose mean square reaches threshold^2 open the gate (after
// openBlocks and with a pre-roll), it stays open until holdBlocks have stayed
// at or below (closeRatio * threshold)^2, short gaps are bridged, closed
// blocks become 0 and the edges of open stretches fade linearly. Does nothing
// for a null buffer, no samples, a block size that is not positive as a
// signed value, a threshold that is not above 0, or 2^31 blocks or more.
// Any thread; no state.
void activityGate(float* samples, int64_t numSamples, uint32_t blockSize, const NoiseGateParams& params,
                  float threshold);
