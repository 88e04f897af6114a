/*
 * Implements the song document's prompts with the framework's alert boxes and file choosers. Every
 * method blocks until the user answers except showWarning, which posts its box and returns at
 * once. Each method turns the dialog's raw result into what the prompts interface expects: a
 * SaveChoice, a bool, or a juce::File that is empty when the user backs out.
 */
#include "ui/document/SongDocumentDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

SongDocumentPrompts::SaveChoice SongDocumentDialogs::askToSaveChanges(const juce::String& songTitle)
{
    // The message carries a placeholder token that is replaced by the song title after
    // translation, so the translated text must keep that token. With no associated component and
    // no callback, the box returns the number of the button pressed.
    const auto answer = juce::AlertWindow::showYesNoCancelBox(
        juce::MessageBoxIconType::QuestionIcon, TRANS("Closing document..."),
        TRANS("Do you want to save the changes to \"DCNM\"?").replace("DCNM", songTitle), TRANS("Save"),
        TRANS("Discard changes"), TRANS("Cancel"), nullptr, nullptr);
    // 1 is the first button (Save) and 2 the second (Discard changes). Any other result, including
    // Cancel or closing the box, falls through to cancel.
    if (answer == 1)
        return SaveChoice::save;
    if (answer == 2)
        return SaveChoice::discard;
    return SaveChoice::cancel;
}

juce::File SongDocumentDialogs::chooseSongFile(const juce::File& startingFile)
{
    // Only the .song pattern is offered. Passing true to browseForFileToSave makes the chooser
    // itself warn before an existing file is accepted.
    juce::FileChooser chooser(TRANS("Save Song"), startingFile, "*.song");
    if (chooser.browseForFileToSave(true))
        return chooser.getResult();
    // A default juce::File tells the caller the user cancelled.
    return {};
}

bool SongDocumentDialogs::confirmOverwrite(const juce::File& file)
{
    // True only when Overwrite is pressed. The file's full path replaces the placeholder token in
    // the translated text.
    return juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, TRANS("File already exists"),
        TRANS("There's already a file called: FLNM").replace("FLNM", file.getFullPathName()) + "\n\n"
            + TRANS("Are you sure you want to overwrite it?"),
        TRANS("Overwrite"), TRANS("Cancel"), nullptr, nullptr);
}

void SongDocumentDialogs::showError(const juce::String& title, const juce::String& message)
{
    // Blocks until OK is pressed or the box is closed.
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message, TRANS("OK"));
}

bool SongDocumentDialogs::askToFindAudioFile(const juce::String& title, const juce::String& message)
{
    // True only when "Find File..." is pressed; Cancel or closing the box gives false.
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message,
                                              TRANS("Find File..."), TRANS("Cancel"), nullptr, nullptr);
}

juce::File SongDocumentDialogs::chooseAudioFile(const juce::String& title, const juce::File& startFolder,
                                                const juce::String& wildcards)
{
    // The wildcards string limits what can be picked. An empty result again means the user
    // cancelled.
    juce::FileChooser chooser(title, startFolder, wildcards);
    if (chooser.browseForFileToOpen())
        return chooser.getResult();
    return {};
}

void SongDocumentDialogs::showWarning(const juce::String& title, const juce::String& message)
{
    // Unlike the other prompts this does not wait for the user. The parent is asked for at the
    // moment of the call, and an empty callback leaves the box without a parent.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, {},
                                           m_parentWindow ? m_parentWindow() : nullptr);
}
