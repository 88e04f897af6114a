#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <string>
#include <vector>

// The song's key from its chords. Every chord adds its chord tones, weighted by
// its length, to a pitch-class histogram; three pairs of major and minor key
// profiles each vote for one of the 24 keys and the majority wins.
//
// Key index: 0..11 the major key on pitch class 0..11 (C = 0), 12..23 the minor
// key on pitch class index - 12. -1 means no key could be found.

using PitchClassWeights = std::array<float, 12>;

// One major and one minor profile; value k weighs the pitch class k semitones
// above the tonic.
struct KeyProfilePair
{
    PitchClassWeights major;
    PitchClassWeights minor;
};

// The voting pairs in vote order: the triad templates first, whose key is taken
// when all three pairs disagree.
extern const std::array<KeyProfilePair, 3> KeyProfiles;

struct TimedChord
{
    double start = 0.0; // seconds
    double end = 0.0; // seconds
    std::string label;
};

// Length-weighted chord tones of the chords. Labels that do not parse count as
// their root alone, or as nothing without a readable root; chords with a time
// that is no finite number, or that end before they start, are skipped.
PitchClassWeights chordToneHistogram(const std::vector<TimedChord>& chords);

// Key index of a histogram, -1 when it has no spread (no chord with a root).
int estimateKeyFromHistogram(const PitchClassWeights& histogram);

int estimateKeyFromChordList(const std::vector<TimedChord>& chords);

// Reads the "Marker" children (startTime, endTime, markerText) of a chords tree.
int estimateKeyFromChords(const juce::ValueTree& chords);

// "C", "Db", ... "B" for 0..11, "Cm", "C#m", ... "Bm" for 12..23, empty otherwise.
std::string keyIndexToName(int index);

// Score of each of the 12 tonics: the square root of the histogram weighted by
// the profile rotated to that tonic, 0 below 0.001 (or when not a number).
PitchClassWeights computeKeyProfileScores(const PitchClassWeights& profile, const PitchClassWeights& histogram);
