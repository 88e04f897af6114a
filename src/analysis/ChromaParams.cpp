/*
 * Reads chroma settings from a fixed little-endian byte record at fixed offsets, fills zero fields
 * with defaults, and names the first unusable setting. The expected order is fromRecord, then
 * applyDefaults, then problem(); the extractor's constructor runs the last two.
 */
#include "analysis/ChromaParams.h"

#include <cmath>
#include <cstring>

namespace
{
// memcpy reads the value at any offset, with no alignment needed in the record.
template <typename T> T read(const uint8_t* bytes, size_t offset)
{
    // Stored little-endian, as this machine keeps them.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}
} // namespace

bool ChromaParams::fromRecord(const void* data, size_t size, ChromaParams& out)
{
    // On null data or a short record, out is left untouched.
    if (data == nullptr || size < recordSize)
        return false;
    const auto* b = static_cast<const uint8_t*>(data);
    // out is replaced as a whole from a fresh object, so any debugFolder it held before is
    // cleared, since the record does not carry one.
    ChromaParams p;
    p.useTuning = b[0];
    p.sampleRate = read<int32_t>(b, 36);
    p.hop = read<int32_t>(b, 40);
    p.minFrequency = read<float>(b, 44);
    p.maxFrequency = read<float>(b, 48);
    p.binsPerOctave = read<int32_t>(b, 52);
    // gamma is held as an integer in the record.
    p.gamma = read<int32_t>(b, 56);
    p.standardise = b[64];
    p.applyThreshold = b[65];
    p.threshold = read<float>(b, 72);
    p.normMode = read<int32_t>(b, 76);
    p.numBands = read<int32_t>(b, 80);
    // The ten weights take bytes 88 to 167, including the slots beyond numBands.
    for (int i = 0; i < maxBands; ++i)
        p.bandWeights[i] = read<double>(b, 88 + 8 * static_cast<size_t>(i));
    p.beatSync = b[170];
    p.segmentMean = b[171];
    // The tempo is stored as a whole number of BPM.
    p.minWholeBeatTempo = static_cast<float>(read<int32_t>(b, 172));
    p.segmentFraction = read<float>(b, 176);
    p.verbose = b[180];
    p.debugDumps = b[182];
    out = p;
    return true;
}

void ChromaParams::applyDefaults()
{
    // Example: sampleRate 44100 gives a hop of 4410.
    if (hop == 0)
        hop = static_cast<int32_t>(std::round(0.1 * sampleRate));
    if (minFrequency == 0.0f)
        minFrequency = 100.0f;
    // With sampleRate 0 this default is 0 as well, and problem() reports an empty frequency range.
    if (maxFrequency == 0.0f)
        maxFrequency = static_cast<float>(sampleRate / 2.0);
    if (binsPerOctave == 0)
        binsPerOctave = 60;
}

std::string ChromaParams::problem() const
{
    // The checks run in order and only the first failure is reported; an empty string means the
    // settings are usable.
    if (sampleRate < 1)
        return "the sample rate is " + std::to_string(sampleRate);
    if (hop < 1)
        return "the hop is " + std::to_string(hop);
    if (binsPerOctave < 12 || binsPerOctave > 120 || binsPerOctave % 12 != 0)
        return "the bands per octave (" + std::to_string(binsPerOctave) + ") are no multiple of 12 up to 120";
    if (numBands < 0 || numBands > maxBands)
        return "the number of pitch bands (" + std::to_string(numBands) + ") is not 0 to 10";
    // The negated comparisons also reject NaN frequencies.
    if (!(minFrequency > 0.0f) || !(minFrequency < maxFrequency) || !std::isfinite(maxFrequency))
        return "the frequency range " + std::to_string(minFrequency) + " to " + std::to_string(maxFrequency)
            + " Hz is empty";
    double sum = 0.0;
    for (int i = 0; i < numBands; ++i)
    {
        if (!std::isfinite(bandWeights[i]))
            return "a band weight is not a number";
        sum += bandWeights[i];
    }
    // Single weights may be negative, but their total must be positive so the extractor's division
    // leaves weights summing to 1.
    if (numBands > 0 && !(sum > 0.0))
        return "the band weights do not add up to more than 0";
    return {};
}
