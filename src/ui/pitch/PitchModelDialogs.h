#pragma once

#include "transcription/PitchModelPrompts.h"
#include "ui/main/TipDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The pitch model's questions, warnings and tips as the application's
// dialogs, shown over the main window. A tip offers to be suppressed; the
// choice is kept in the settings tree under the tip's suppressed flag.
class PitchModelDialogs : public PitchModelPrompts
{
public:
    PitchModelDialogs(std::function<juce::Component*()> parentWindow, juce::ValueTree settings,
                      std::function<juce::Identifier(const juce::String&)> suppressedFlag)
        : m_parentWindow(std::move(parentWindow))
        , m_settings(std::move(settings))
        , m_suppressedFlag(std::move(suppressedFlag))
    {
    }

    bool isTipToBeShown(const juce::String& tipId) override
    {
        return tipId.isNotEmpty() && !static_cast<bool>(m_settings.getProperty(m_suppressedFlag(tipId), false));
    }

    void showTip(const AppTipSpec& tip) override
    {
        // The dialog keeps its "don't show again" answer in the settings itself.
        AppTipDialog::ShowDialog(tip, m_parentWindow ? m_parentWindow() : nullptr, {});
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
    juce::ValueTree m_settings;
    std::function<juce::Identifier(const juce::String&)> m_suppressedFlag;
};
