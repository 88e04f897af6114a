#pragma once

#include "transcription/PitchModelPrompts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The pitch model's questions and warnings as the application's dialogs,
// shown over the main window. There is no tip window yet: tips count as
// suppressed.
class PitchModelDialogs : public PitchModelPrompts
{
public:
    explicit PitchModelDialogs(std::function<juce::Component*()> parentWindow = {})
        : m_parentWindow(std::move(parentWindow))
    {
    }

    void showWarning(const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, {},
                                               m_parentWindow ? m_parentWindow() : nullptr);
    }

    bool askYesNo(const juce::String& title, const juce::String& message, const juce::String& yesText,
                  const juce::String& noText) override
    {
        return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, title, message, yesText,
                                                  noText, m_parentWindow ? m_parentWindow() : nullptr, nullptr);
    }

private:
    std::function<juce::Component*()> m_parentWindow;
};
