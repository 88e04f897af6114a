#pragma once

#include <juce_core/juce_core.h>

class BeatsDataModel;

// The beats text file: one line per beat, the time in seconds with three
// decimals, a tab and the beat's number in its bar (1 = bar line). The first
// bar line itself is not written; the beats after it are.
namespace BeatsFile
{
// The file's text for the beats model's bars and time signatures.
juce::String makeText(const BeatsDataModel& beats);
// Writes through a temporary file; the old file stays when that fails. Fails
// with "Couldn't write to the file".
juce::Result write(const juce::File& file, const BeatsDataModel& beats);
// A name without extension gets ".beats".
juce::File withDefaultExtension(const juce::File& file);
} // namespace BeatsFile
