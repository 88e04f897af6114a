#pragma once

#include <juce_core/juce_core.h>

// One tip: what the tip dialog shows, and the name its "don't show again"
// answer is remembered under.
struct AppTipSpec
{
    // Picks the default header of the bullet section: "Helpful details" when
    // non-zero, "Why this matters" when 0.
    int kind = 1;
    // The suppression setting is "Tip." + name + ".Suppressed"; an empty name stores nothing.
    juce::String name;
    // An empty title shows the product name.
    juce::String windowTitle = CADENZO_APP_NAME;
    // A short label for the caller's own use; the dialog does not show it.
    juce::String caption;
    juce::String headline;
    juce::String body;
    // Empty: the default of kind.
    juce::String detailsHeader;
    juce::StringArray details;
    // When set the dialog has two buttons: this one first, then buttonText.
    juce::String extraButtonText;
    juce::String buttonText = "Got it";
    bool showDontShowAgain = true;
};
