#pragma once

#include <juce_core/juce_core.h>

// The questions a song document asks the user. The application answers them
// with dialogs (SongDocumentDialogs); tests answer them directly. Every
// question may be called off, which stops what asked it without a change.
class SongDocumentPrompts
{
public:
    enum class SaveChoice
    {
        save,
        discard,
        cancel
    };

    virtual ~SongDocumentPrompts() = default;

    // Before a changed song is left: save it, leave it unsaved, or stay.
    virtual SaveChoice askToSaveChanges(const juce::String& songTitle) = 0;
    // Where a new song goes ("*.song", starting at the given file); an empty
    // file when the user calls it off.
    virtual juce::File chooseSongFile(const juce::File& startingFile) = 0;
    // The place chosen for a new song already holds this file: overwrite it?
    virtual bool confirmOverwrite(const juce::File& file) = 0;
    // A failure the user has to hear about.
    virtual void showError(const juce::String& title, const juce::String& message) = 0;

    // ---- The song's audio. Left alone, each is called off.

    // The song's audio file can't be found: look for it (true, "Find File...")
    // or leave the song without audio (false, "Cancel")?
    virtual bool askToFindAudioFile(const juce::String& title, const juce::String& message) { return false; }
    // One existing file, starting in startFolder, matching the wildcards; an
    // empty file when the user calls it off.
    virtual juce::File chooseAudioFile(const juce::String& title, const juce::File& startFolder,
                                       const juce::String& wildcards)
    {
        return {};
    }
    // A failure to hear about that needs no answer: the program goes on while
    // it shows. Shown like an error unless told otherwise.
    virtual void showWarning(const juce::String& title, const juce::String& message) { showError(title, message); }
};
