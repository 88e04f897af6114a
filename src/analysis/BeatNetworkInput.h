#pragma once

#include "analysis/FloatMatrix.h"

#include <cstdint>
#include <vector>

// The beat network's input for a mono 11025 Hz signal: one row per 128
// samples (frame i starts at sample 128 i), 81 columns from the lowest
// constant-Q band (about 29.14 Hz) up to about 2960 Hz on the 440 Hz grid with
// 12 bands per octave, each magnitude m stored as log10(100 m + 1).
//
// The beat job feeds exactly this matrix to the network, and the feature tool
// that makes the training data writes exactly this matrix, so the network is
// trained on what it later sees.
namespace BeatNetworkInput
{
constexpr double sampleRate = 11025.0;
constexpr int hopLog2 = 7; // 128 samples
constexpr int numBands = 81;
constexpr double bandsPerOctave = 12.0;
constexpr double lowestFrequencyHz = 30.0;
constexpr double referenceFrequencyHz = 440.0;

// floor(numSamples / 128), the number of network input frames.
int32_t frameCount(int64_t numSamples);

// Non-finite samples are read as 0. Throws std::runtime_error when the frame
// count does not fit in an int.
FloatMatrix compute(std::vector<float> samples);

// The same from the double-precision analysis buffer, converted to floats first.
FloatMatrix compute(const std::vector<double>& samples);
} // namespace BeatNetworkInput
