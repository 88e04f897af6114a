/*
 * Opens a non-resizable modal dialog asynchronously; the dialog owns the given content, uses the
 * default look-and-feel background and closes on Escape, and the optional callback receives the
 * modal result once it closes.
 */
#include "ui/look/ModalDialog.h"

juce::DialogWindow* launchModalDialog(juce::Component* content, const juce::String& title,
                                      juce::Component* centreAround, std::function<void(int)> onClosed)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(content);
    options.dialogTitle = title;
    options.dialogBackgroundColour
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    auto* dialog = options.launchAsync();
    // The callback is attached only when launching returned a window and a callback was given.
    if (dialog != nullptr && onClosed)
        juce::ModalComponentManager::getInstance()->attachCallback(
            dialog, juce::ModalCallbackFunction::create(std::move(onClosed)));
    return dialog;
}
