#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// Numbers the data models read from a song file. A song file is text anyone
// can edit, so a property may hold no number at all, a number its type can't
// hold ("1e308" read as a float is infinite, "-2147483649" is no int) or one
// far outside what the program would ever write. Each reader checks the value
// as the model will hold it, after any narrowing, so the model never stores
// (and a save never writes back) "inf", "nan" or a value its own controls
// could not produce.
namespace SongFileValues
{
// The value as a finite double; nothing when it is void or no finite number.
// Text is parsed as a whole decimal number; numbers and booleans convert.
std::optional<double> toFiniteDouble(const juce::var& value);
// The same, finite also after narrowing to float.
std::optional<float> toFiniteFloat(const juce::var& value);

// Clamped into lowest..highest; the fallback when absent or not a number.
int clampedInt(const juce::ValueTree& tree, const juce::Identifier& id, int fallback, int lowest, int highest);
float clampedFloat(const juce::ValueTree& tree, const juce::Identifier& id, float fallback, float lowest,
                   float highest);
double clampedDouble(const juce::ValueTree& tree, const juce::Identifier& id, double fallback, double lowest,
                     double highest);

// The fallback when absent, not a number or outside lowest..highest.
float floatInRange(const juce::ValueTree& tree, const juce::Identifier& id, float fallback, float lowest,
                   float highest);
double doubleInRange(const juce::ValueTree& tree, const juce::Identifier& id, double fallback, double lowest,
                     double highest);

// "true"/"yes" (any case) or a non-zero number; the fallback when absent.
bool readBool(const juce::ValueTree& tree, const juce::Identifier& id, bool fallback);
} // namespace SongFileValues
