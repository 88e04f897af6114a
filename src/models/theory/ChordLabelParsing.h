#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Reading chord labels as notes, and rewriting them in the spelling of a key.

// Fills `notes` (cleared first) with the chord's note numbers: the bass note
// first, then the chord tones in ascending order, the root between E3 (52) and
// D#4 (63). "N", "%" and labels whose root is not a note name (such as "Am7",
// which lacks the ":") give no notes.
void parseChordLabel(const juce::String& label, std::vector<int>& notes);

// The label written for the text chord chart: the root and a degree bass spelled
// as note names of the key (key row 0..23; other values count as C major), the
// suffix joined to the quality, "NC" for "N". "%" gives `previousLabel`.
juce::String respellChordLabel(const juce::String& label, const juce::String& previousLabel, int keyIndex);
