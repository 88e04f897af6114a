#pragma once

#include <juce_core/juce_core.h>

// One tip that a tip window shows until the user suppresses it by its id.
struct AppTipSpec
{
    int kind = 1;
    juce::String id;
    juce::String title { "Cadenzo Pro" };
    juce::String windowTitle;
    juce::String heading;
    juce::String message;
    juce::String detailsHeading;
    juce::StringArray details; // shown as lines under detailsHeading
    juce::String footer;
    juce::String buttonText { "OK" };
    int flags = 1;
};
