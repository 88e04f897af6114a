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
    bool askToFindAudioFile(const juce::String& title, const juce::String& message) override;
    juce::File chooseAudioFile(const juce::String& title, const juce::File& startFolder,
                               const juce::String& wildcards) override;
    void showWarning(const juce::String& title, const juce::String& message) override;
};
