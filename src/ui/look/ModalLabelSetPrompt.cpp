/*
 * Answers the prompt interface with JUCE dialogs. The yes/no question and both file choices wait
 * for the user and return the answer, while tell only queues a message box and returns at once.
 */
#include "ui/look/ModalLabelSetPrompt.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool ModalLabelSetPrompt::askYesNo(const juce::String& title, const juce::String& text, const juce::String& yesButton,
                                   const juce::String& noButton)
{
    // With no parent and no callback the box runs modally here, and the result is true only when
    // the yes button was pressed.
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, text, yesButton, noButton,
                                              nullptr, nullptr);
}

void ModalLabelSetPrompt::tell(const juce::String& title, const juce::String& text, const juce::String& button)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, button);
}

juce::File ModalLabelSetPrompt::chooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                                 const juce::String& pattern)
{
    juce::FileChooser chooser(title, startFolder, pattern);
    // A cancelled chooser gives a default juce::File, which the caller must tell apart from a
    // chosen file.
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::File ModalLabelSetPrompt::chooseFileToSave(const juce::String& title, const juce::File& startFolder,
                                                 const juce::String& pattern)
{
    juce::FileChooser chooser(title, startFolder, pattern);
    // The true argument makes the chooser warn before an existing file is overwritten; cancelling
    // gives a default juce::File.
    return chooser.browseForFileToSave(true) ? chooser.getResult() : juce::File();
}
