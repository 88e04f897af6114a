#pragma once

#include "core/AppTip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct AppTipResult
{
    // True only when the dialog has two buttons and the first one closed it.
    bool accepted = false;
    // The check box, when it is shown; otherwise false.
    bool dontShowAgain = false;
};

// A small modal window explaining a feature once: a headline, a text, an
// optional list of bullet points and a "Don't show this tip again" check box
// whose answer is kept per tip in the application's settings tree.
class AppTipDialog : public juce::Component
{
public:
    explicit AppTipDialog(const AppTipSpec& spec);
    ~AppTipDialog() override;

    // The settings tree ("AppSettings") the suppression flags live in; set by
    // the application at start-up and cleared at shutdown. Without one every
    // named tip is wanted and nothing is stored.
    static void setSettingsTree(juce::ValueTree* settingsTree);

    // False for an empty name or a suppressed tip.
    static bool shouldShowTip(const juce::String& tipName);
    // Opens the dialog centred on parent (or, when null, on the main window)
    // and returns at once; onClosed runs when it closes.
    static void ShowDialog(const AppTipSpec& spec, juce::Component* parent, std::function<void(AppTipResult)> onClosed);

    // The result of closing with the given code; stores the suppression when
    // the ticked box asks for it.
    AppTipResult finish(int resultCode);

    // The heights of the body and bullet blocks of the card.
    int getBodyBlockHeight() const;
    int getBulletBlockHeight() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Label titleLabel;
    juce::TextEditor bodyEditor;
    juce::Label headerLabel;
    juce::TextEditor bulletEditor;
    juce::ToggleButton dontShowAgainButton { "Don't show this tip again" };

private:
    AppTipSpec m_spec;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppTipDialog)
};
