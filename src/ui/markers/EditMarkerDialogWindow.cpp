/*
 * Wraps a marker edit control in a fixed-size tool window whose position the host stores under one
 * key: restored on open, saved on close, and cancelled through the control when the close button
 * is pressed.
 */
#include "ui/markers/EditMarkerDialogWindow.h"

#include "ui/markers/MarkerEditControl.h"
#include "ui/markers/MarkerTrackHost.h"

EditMarkerDialogWindow::EditMarkerDialogWindow(const juce::String& title, std::unique_ptr<MarkerEditControl> control,
                                               MarkerTrackHost* owningHost)
    : juce::DocumentWindow(title, juce::Colours::darkgrey, juce::DocumentWindow::closeButton)
    , host(owningHost)
{
    setUsingNativeTitleBar(false);
    setAlwaysOnTop(true);
    // The size is read before ownership passes to the window; the extra 4 by 28 pixels frame the
    // content, and equal limits fix the size.
    const int w = control->getWidth();
    const int h = control->getHeight();
    setContentOwned(control.release(), false);
    setResizable(false, false);
    setSize(w + 4, h + 28);
    setResizeLimits(w + 4, h + 28, w + 4, h + 28);
    // Without a host or a stored position the window opens centred.
    const auto stored = host != nullptr ? host->getWindowPosition(positionKey) : juce::String();
    if (stored.isNotEmpty())
        restoreWindowStateFromString(stored);
    else
        centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

EditMarkerDialogWindow::~EditMarkerDialogWindow()
{
    if (host != nullptr)
        host->setWindowPosition(positionKey, getWindowStateAsString());
}

MarkerEditControl* EditMarkerDialogWindow::getEditControl() const
{
    return dynamic_cast<MarkerEditControl*>(getContentComponent());
}

void EditMarkerDialogWindow::closeButtonPressed()
{
    if (auto* control = getEditControl())
        control->closeAsCancelled();
}
