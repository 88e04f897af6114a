/*
 * Places a content component above a row of Ok and Cancel buttons. Both buttons call finish, which
 * asks validateExit, when set, for permission and then ends the enclosing DialogWindow's modal
 * state with 1 for Ok or 0 for Cancel.
 */
#include "ui/look/DialogPanelWithOkClose.h"

DialogPanelWithOkClose::DialogPanelWithOkClose(juce::Component* content, int margin_, juce::Colour background,
                                               bool showCancel)
    : contentComponent(content)
    , panelColour(background)
    , margin(margin_)
{
    contentComponent->setVisible(true);
    addAndMakeVisible(*contentComponent);

    okButton.setButtonText("Ok");
    // Cancel is always added but shown only when showCancel is set. resized skips hidden buttons.
    addChildComponent(okButton);
    okButton.onClick = [this] { finish(true); };
    okButton.addShortcut(juce::KeyPress(juce::KeyPress::returnKey));
    okButton.setName("OnDlg");
    okButton.setVisible(true);

    cancelButton.setButtonText("Cancel");
    addChildComponent(cancelButton);
    cancelButton.onClick = [this] { finish(false); };
    if (showCancel)
    {
        cancelButton.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
        cancelButton.setName("OnDlg");
        cancelButton.setVisible(true);
    }

    // The content's size at construction fixes the panel size: a margin all round plus a 50 px
    // strip for the buttons.
    setSize(contentComponent->getWidth() + 2 * margin, contentComponent->getHeight() + 2 * margin + 50);
}

// Members go in reverse order: the buttons, the content, then validateExit.
DialogPanelWithOkClose::~DialogPanelWithOkClose() = default;

void DialogPanelWithOkClose::finish(bool ok)
{
    // The validator can veto the exit, and the dialog then stays open.
    if (validateExit && !validateExit(ok))
        return;
    // Without an enclosing DialogWindow, finish does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState(ok ? 1 : 0);
}

void DialogPanelWithOkClose::paint(juce::Graphics& g)
{
    g.fillAll(panelColour);
}

bool DialogPanelWithOkClose::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }
    return false;
}

void DialogPanelWithOkClose::resized()
{
    const int m = margin;
    const int w = std::max(0, getWidth() - 2 * m);
    const int h = std::max(0, getHeight() - 2 * m);
    // With margin 10 and the constructor's size, strip is 40, so the content keeps its height and
    // the buttons start 10 px below it.
    const int strip = std::min(h, 50 - m);
    contentComponent->setBounds(m, m, w, h - strip);
    const int y = m + (h - strip) + std::min(strip, 10);

    int remaining = w;
    // Buttons fill from the right, each in a 100 px cell holding an 80 px button offset by 10.
    // With w 300, Cancel sits at m + 210 and Ok at m + 110.
    for (auto* button : { &cancelButton, &okButton })
    {
        if (!button->isVisible())
            continue;
        const int s = std::min(remaining, 100);
        button->setBounds(m + remaining - s + 10, y, s < 20 ? 0 : s - 20, 30);
        remaining -= s;
    }
}
