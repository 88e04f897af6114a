#pragma once

#include "document/SongDocumentPrompts.h"

// The song document's questions as the application's modal dialogs.
class SongDocumentDialogs : public SongDocumentPrompts
{
public:
    SaveChoice askToSaveChanges(const juce::String& songTitle) override;
    juce::File chooseSongFile(const juce::File& startingFile) override;
    bool confirmOverwrite(const juce::File& file) override;
    void showError(const juce::String& title, const juce::String& message) override;
};
