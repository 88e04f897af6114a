#pragma once

#include <juce_core/juce_core.h>

// One main section as the remote control and the exports report it.
struct SectionInfo
{
    int index = -1;
    float startTime = 0.0f; // seconds
    float endTime = 0.0f; // seconds, as stored (not clamped to the start)
    juce::String markerText;
    juce::String markerColor; // the colour text as stored
};
