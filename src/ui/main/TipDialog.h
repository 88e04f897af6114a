#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One tip: what the tip dialog shows, and the name its "don't show again"
// answer is remembered under.
struct AppTipSpec
{
    // Picks the default header of the bullet section: "Helpful details" when
    // non-zero, "Why this matters" when 0.
    int kind = 1;
    // The suppression setting is "Tip." + name + ".Suppressed"; an empty name stores nothing.
    juce::String name;
    // An empty title shows the product name.
    juce::String windowTitle = CADENZO_APP_NAME;
    // A short label for the caller's own use; the dialog does not show it.
    juce::String caption;
    juce::String headline;
    juce::String body;
    // Empty: the default of kind.
    juce::String detailsHeader;
    juce::StringArray details;
    // When set the dialog has two buttons: this one first, then buttonText.
    juce::String extraButtonText;
    juce::String buttonText = "Got it";
    bool showDontShowAgain = true;
};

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
