#pragma once

#include <juce_core/juce_core.h>

// The questions, messages and file choosers that the label-colour schemes put
// to the user (import of a scheme of another kind, overwriting an export,
// picking a scheme file). The editor answers them with modal alerts and
// choosers; tests answer them directly.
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

    // A file chooser for one existing file; a default File when cancelled.
    virtual juce::File chooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                        const juce::String& pattern)
        = 0;

    // A file chooser for saving, with the chooser's own overwrite warning; a
    // default File when cancelled.
    virtual juce::File chooseFileToSave(const juce::String& title, const juce::File& startFolder,
                                        const juce::String& pattern)
        = 0;
};
