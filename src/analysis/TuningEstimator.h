#pragma once

#include <cstdint>

// Settings of the tuning estimate; both callers use these values.
struct PitchTrackParams
{
    int32_t fftLength = 4096; // N; frames of N / 2 samples every N / 4
    double lowCutHz = 100.0; // candidates below are dropped; weight rises from 0 here
    double lowFullHz = 200.0; // full weight from here up
    double highFullHz = 800.0; // full weight up to here; weight falls above
    double highCutHz = 1600.0; // weight reaches 0 here; also bounds the bins analysed
};

// How far a recording's concert pitch lies from the A = 440 Hz grid, in
// semitones: one of -0.50, -0.49, ..., 0.49 or 0.501. Candidates are the
// magnitude-weighted mean frequencies of runs of neighbouring bins that agree
// on one instantaneous frequency, weighted down near the band edges; the
// offsets from the nearest semitone of the stronger half go into a histogram
// of 0.01-semitone bins, and the fullest bin wins (the lowest on a tie).
// When no candidate is stronger than the median (a steady tone), those at
// the median are counted.
//
// Returns 0 when no pitch was found (silence, or fewer samples than one
// frame) and invalidTuning for missing samples or unusable settings; the
// reasons go to the standard error stream. Non-finite samples count as 0.
// Holds no state; any thread may call it.
double estimate_tuning(const double* samples, int32_t count, uint32_t sampleRate, const PitchTrackParams& params);

inline constexpr double invalidTuning = -99999.0;
