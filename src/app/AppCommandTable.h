#pragma once

#include "ui/main/MainCommandTable.h"

// The texts, category and default keys of the application's own commands:
// opening files, help and application windows, the metronome and the
// trainers, and the fixed window sizes. Their state is read from the models
// when asked.
namespace AppCommandTable
{
// The ids in the order the application lists them.
const juce::Array<juce::CommandID>& ids();
// The row of the id, or null when the application has none for it.
const MainCommandRow* find(juce::CommandID id);
} // namespace AppCommandTable
