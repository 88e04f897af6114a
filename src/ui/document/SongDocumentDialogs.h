/*
 * Declares the dialog-backed implementation of SongDocumentPrompts. Every override asks one
 * question and maps the answer back, and a callback given at construction picks the parent window,
 * for warnings only.
 */
#pragma once

#include "document/SongDocumentPrompts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The song document's questions as the application's modal dialogs.
class SongDocumentDialogs : public SongDocumentPrompts
{
public:
    // The window warnings are shown over; none gives them no parent.
    explicit SongDocumentDialogs(std::function<juce::Component*()> parentWindow = {})
        : m_parentWindow(std::move(parentWindow))
    {
    }

    SaveChoice askToSaveChanges(const juce::String& songTitle) override;
    juce::File chooseSongFile(const juce::File& startingFile) override;
    bool confirmOverwrite(const juce::File& file) override;
    void showError(const juce::String& title, const juce::String& message) override;
    bool askToFindAudioFile(const juce::String& title, const juce::String& message) override;
    juce::File chooseAudioFile(const juce::String& title, const juce::File& startFolder,
                               const juce::String& wildcards) override;
    void showWarning(const juce::String& title, const juce::String& message) override;

private:
    // Called on each showWarning rather than once, so the window it returns can change over the
    // object's life. It may be empty.
    std::function<juce::Component*()> m_parentWindow;
};
