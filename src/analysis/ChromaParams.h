#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Settings of the chroma extractor. The first recordSize bytes are stored as
// they are (little-endian) in the chord model data; fromRecord reads them.
// A value of 0 in hop, minFrequency, maxFrequency or binsPerOctave means the
// default (see applyDefaults).
struct ChromaParams
{
    static constexpr size_t recordSize = 192;
    static constexpr int maxBands = 10;

    uint8_t useTuning = 0; // 1: anchor to the given tuning, else 440 Hz
    int32_t sampleRate = 0; // basis of the defaults and of the frame rate
    int32_t hop = 0; // samples per frame (the power of two at or below it is used)
    float minFrequency = 0.0f; // lowest analysed frequency, Hz
    float maxFrequency = 0.0f; // highest analysed frequency, Hz
    int32_t binsPerOctave = 0; // constant-Q bands per octave, a multiple of 12
    int32_t gamma = 0; // log compression factor, 0 for none
    uint8_t standardise = 0; // 1: local standardisation, else L1 normalisation
    uint8_t applyThreshold = 0; // 1: values not above threshold become 1e-13
    float threshold = 0.0f;
    int32_t normMode = 0; // per-frame chroma normalisation (normaliseChroma)
    int32_t numBands = 0; // pitch bands
    double bandWeights[maxBands] = {};
    uint8_t beatSync = 0; // 1: also one row per beat segment
    uint8_t segmentMean = 0; // 1: segment mean, else median
    float minWholeBeatTempo = 0.0f; // below this tempo (BPM) beats are halved; stored as int32
    float segmentFraction = 0.0f; // share of each segment aggregated
    uint8_t verbose = 0; // 1: parameter and size lines on standard output
    uint8_t debugDumps = 0; // 1: dump files into debugFolder
    std::string debugFolder; // dumps are written only into an absolute folder

    // Reads the stored record; false when fewer than recordSize bytes are given.
    static bool fromRecord(const void* bytes, size_t size, ChromaParams& out);

    // hop = round(0.1 * sampleRate), minFrequency 100 Hz, maxFrequency half
    // the sample rate, 60 bands per octave, each where the record holds 0.
    void applyDefaults();

    // What makes the settings unusable, empty when they are fine. Checked
    // after applyDefaults.
    std::string problem() const;
};
