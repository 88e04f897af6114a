#pragma once

#include <juce_core/juce_core.h>

// Chord labels as drawn with the chord-symbol font: letters and digits stand for
// themselves, and these code points select the font's special glyphs.
constexpr juce::juce_wchar chordGlyphNoChord = 181;
constexpr juce::juce_wchar chordGlyphRepeat = 163; // the "%" label
constexpr juce::juce_wchar chordGlyphFlat = 168;
constexpr juce::juce_wchar chordGlyphSharp = 169;
constexpr juce::juce_wchar chordGlyphBassMark = 63;
constexpr juce::juce_wchar chordGlyphLineBreak = 10;

// Chord notation setting, as the chords model stores it.
constexpr int chordNotationNormal = 0;
constexpr int chordNotationNashville = 1;
constexpr int chordNotationRoman = 2;

// Display text of a chord label in the notation (0 note names spelled for the
// key, 1 Nashville numbers, 2 Roman numerals; other values count as 0) for the
// key row (0..23; 24 and above count as C major). With twoLines the rest of the
// quality and the bass each start on a new line. A label whose root cannot be
// read (such as "Am7", which lacks the ":") comes back unchanged.
juce::String formatChordLabelForDisplay(juce::String label, unsigned keyRow, int notation, bool twoLines);
