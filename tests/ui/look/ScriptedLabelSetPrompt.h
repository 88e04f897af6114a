/*
 * Test double for the label-set prompt: tests fill the answer and file queues beforehand, then
 * inspect shown and chooserTitles to check which dialogs appeared and in what order.
 */
#pragma once

#include "models/LabelSetPrompt.h"

#include <deque>
#include <vector>

// Answers the label-set questions from a script and records what was shown.
class ScriptedLabelSetPrompt : public LabelSetPrompt
{
public:
    // One record per dialog: question is true for askYesNo and false for tell, and firstButton
    // holds the yes button or the tell button.
    struct Shown
    {
        bool question;
        juce::String title, text, firstButton;
    };

    // Consumed from the front; once it is empty, every further question is answered no.
    std::deque<bool> answers;
    std::vector<Shown> shown;
    // The files the choosers return, in turn (a default File: cancelled).
    std::deque<juce::File> chosenFiles;
    std::vector<juce::String> chooserTitles;

    bool askYesNo(const juce::String& title, const juce::String& text, const juce::String& yesButton,
                  const juce::String&) override
    {
        shown.push_back({ true, title, text, yesButton });
        if (answers.empty())
            return false;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void tell(const juce::String& title, const juce::String& text, const juce::String& button) override
    {
        shown.push_back({ false, title, text, button });
    }

    juce::File chooseFileToOpen(const juce::String& title, const juce::File&, const juce::String&) override
    {
        return nextFile(title);
    }

    juce::File chooseFileToSave(const juce::String& title, const juce::File&, const juce::String&) override
    {
        return nextFile(title);
    }

private:
    // Both choosers share one queue, and each call records its title even when the queue is empty.
    juce::File nextFile(const juce::String& title)
    {
        chooserTitles.push_back(title);
        if (chosenFiles.empty())
            return {};
        auto file = chosenFiles.front();
        chosenFiles.pop_front();
        return file;
    }
};
