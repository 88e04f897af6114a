#pragma once

#include "models/LabelSetPrompt.h"

// Puts the label-colour scheme questions to the user with modal alert windows
// and file choosers.
class ModalLabelSetPrompt : public LabelSetPrompt
{
public:
    bool askYesNo(const juce::String& title, const juce::String& text, const juce::String& yesButton,
                  const juce::String& noButton) override;
    void tell(const juce::String& title, const juce::String& text, const juce::String& button) override;
    juce::File chooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                const juce::String& pattern) override;
    juce::File chooseFileToSave(const juce::String& title, const juce::File& startFolder,
                                const juce::String& pattern) override;
};
