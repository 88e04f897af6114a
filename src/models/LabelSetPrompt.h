#pragma once

#include <juce_core/juce_core.h>

// The questions and messages that the label-colour schemes put to the user
// (import of a scheme of another kind, overwriting an export). The editor
// answers them with modal alerts; tests answer them directly.
class LabelSetPrompt
{
public:
    virtual ~LabelSetPrompt() = default;

    // A question with the warning icon; true when the first button was chosen.
    virtual bool askYesNo(const juce::String& title, const juce::String& text, const juce::String& yesButton,
                          const juce::String& noButton)
        = 0;

    // A message with the warning icon and a single button.
    virtual void tell(const juce::String& title, const juce::String& text, const juce::String& button) = 0;
};
