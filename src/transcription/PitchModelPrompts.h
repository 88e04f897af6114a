#pragma once

#include "core/AppTip.h"

#include <juce_core/juce_core.h>

// What the pitch model asks of the user or tells them. The application shows
// these over the main window; tests script them. Left alone, a question is
// answered "No" and a tip counts as suppressed.
class PitchModelPrompts
{
public:
    virtual ~PitchModelPrompts() = default;

    // A warning that needs no answer ("File Read Error", "File Write Error").
    virtual void showWarning(const juce::String& title, const juce::String& message) = 0;
    // A modal question with a question icon; true for the first button.
    virtual bool askYesNo(const juce::String& title, const juce::String& message, const juce::String& yesText,
                          const juce::String& noText)
    {
        return false;
    }
    // True while the tip of that id is still to be shown (not suppressed, id not empty).
    virtual bool isTipToBeShown(const juce::String& tipId) { return false; }
    virtual void showTip(const AppTipSpec& tip) { }
};
