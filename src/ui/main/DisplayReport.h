#pragma once

#include <juce_core/juce_core.h>

// The displays' part of the run log's system report: each display's areas, DPI
// and scale, then the orientation and an empty line.
juce::String describeDisplays();
