#pragma once

#include <juce_core/juce_core.h>

// Key texts and the transposition rules of the chords model.
//
// A key text is a root note name, followed by "m" for minor; "-" (or the empty
// text) means no key. The key index is 0..11 for the major keys on C, Db, D,
// Eb, E, F, Gb, G, Ab, A, Bb, B and 12..23 for the minor keys on the same
// roots; it is also the row of the key spelling table.

// Whether a key text names a minor key (it ends in "m").
bool isMinorKeyName(const juce::String& key);

// Key index of a key text; -1 for "", "-" and texts without a root.
int keyIndexFromName(const juce::String& key);

// The fixed name of a key index ("Eb", "F#m"); "-" outside 0..23.
juce::String keyNameFromIndex(int keyIndex);

// The key in the given mode: a key already in that mode, and no key, come back
// unchanged; otherwise the relative key (minor -> major on the root + 3
// semitones, major -> minor on the root + 9), its root spelled for the key.
juce::String relativeKeyInMode(const juce::String& key, bool minor);

// Semitones (-6..5) by which playback must move for a recording in realKey to
// sound in newKey, comparing the major keys of both, so that a relative key
// needs no shift; 0 when either is no key.
int keyChangeSemitones(const juce::String& newKey, const juce::String& realKey);

// The transposition applied to displayed chords and key.
int effectiveTranspose(int pitchTranspose, int userTranspose, bool pitchChangesTranspose);

// Nearest integer, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int roundHalfToEven(float value);

// Whole semitones of a playback tuning: semitones + cents / 100 rounded half
// to even (2 and 50 cents give 2; 3 and 50 give 4).
int pitchTransposeFromTuning(int semitones, int cents);
