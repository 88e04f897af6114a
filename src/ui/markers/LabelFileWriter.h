#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Label files (".lab"): one "start end label" line per marker, times in
// seconds with five decimals, each line ended by a line feed, UTF-8 without
// a byte-order mark. Markers whose start is not before their end are left out.

// A chord label as label files write it: "m" spelled "min", "mm" "minmaj",
// "6" "maj6"; extensions, suffix and a root bass ("/1") dropped; "N" unchanged.
juce::String labChordLabel(const juce::String& label);

// The file's text for the "Marker" children of the tree.
juce::String labFileText(const juce::ValueTree& markerParent, bool chordTrack);

// Writes the text through a temporary file; false when the file could not be
// written (the old file, if any, is then left as it was).
bool writeLabFile(const juce::File& file, const juce::ValueTree& markerParent, bool chordTrack);
