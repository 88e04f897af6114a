#pragma once

// The arithmetic of the playback pitch shift: splitting it into octaves,
// semitones and cents, its frequency ratio, and the cents that bring a
// recording back onto standard (A440) tuning.

struct TuningShift
{
    int octaves = 0;
    int semitones = 0;
    int cents = 0;

    bool operator==(const TuningShift&) const = default;
};

// Limits of a pitch shift. Values come from song files, remote commands and
// the key trainer, so they are clamped before they reach the pitch shifter.
constexpr int maxTuningOctaves = 3;
constexpr int maxTuningSemitones = 36;
constexpr int maxTuningCents = 150;

// The shift as the playback settings store it: each part clamped to its limit,
// then the cents wrapped once into -50..50 with a carry into the semitones
// (51 cents -> one semitone more and -49 cents; 50 and -50 stay).
TuningShift wrapTuningShift(int octaves, int semitones, int cents);

// Frequency ratio 2^((1200 octaves + 100 semitones + cents) / 1200).
float pitchScaleForTuning(const TuningShift& shift);

// Cents to shift playback by so that a recording tuned to the estimated
// reference frequency (Hz, A = 440 is standard) lands on the nearest semitone
// of standard tuning: 445 Hz gives -20, 435 Hz gives 20. Deviations of 3 cents
// or less are left alone, and so is a frequency that is not positive or not a
// number (a damaged song file): both give 0.
int computeAutoPitchCents(float estimatedTuningHz);
