/*
 * Builds the three-row title, album and artist editor and opens it in a fixed-size modal dialog
 * without a native title bar, returning at once. ShowDialog creates the content and its OK/close
 * panel, hands the panel to the DialogWindow, and restores the window's place from the given
 * ValueTree. Results reach the caller only through the callback when the modal state ends, and the
 * place is written back to the same tree at that point.
 */
#include "ui/document/SongInfoDialog.h"

#include "ui/look/DialogPanelWithOkClose.h"
#include "ui/look/ThemeColours.h"

namespace
{
const juce::Identifier windowPlaceProperty { "SInfoWS" };
constexpr int margin = 10;
} // namespace

SongInfoDialog::SongInfoDialog()
{
    setName("Info for Lyrics");
    for (auto* label : m_labels)
        addAndMakeVisible(label);
    for (auto* editor : m_editors)
        addAndMakeVisible(editor);
    setSize(400, 130);
}

void SongInfoDialog::resized()
{
    // Each row takes 24 px and each gap 10 px while height lasts, so a short panel squeezes the
    // later rows first, down to 0. At the default 130 px, the 110 px inside fits 24 + 10 + 24 + 10
    // + 24 + 10 and leaves 8 unused.
    const int w = juce::jmax(0, getWidth() - 2 * margin);
    int remaining = juce::jmax(0, getHeight() - 2 * margin);
    // The label column is 70 px, or the whole inner width when that is narrower; the editors take
    // the rest.
    const int labelWidth = juce::jmin(70, w);
    int y = margin;
    for (int row = 0; row < 3; ++row)
    {
        const int rowHeight = juce::jmin(24, remaining);
        m_labels[row]->setBounds(margin, y, labelWidth, rowHeight);
        m_editors[row]->setBounds(margin + labelWidth, y, w - labelWidth, rowHeight);
        remaining -= rowHeight;
        const int gap = juce::jmin(10, remaining);
        remaining -= gap;
        y += rowHeight + gap;
    }
}

void SongInfoDialog::ShowDialog(const juce::String& windowTitle, const juce::String& title, const juce::String& album,
                                const juce::String& artist, Callback callback, juce::ValueTree windowPositions,
                                juce::Component* centreAround)
{
    // Plain new is needed because the window takes ownership of the panel through setOwned. The
    // content is later reached only through a SafePointer, since it may be gone when the callback
    // runs.
    auto* content = new SongInfoDialog();
    content->m_titleEditor.setText(title, true);
    content->m_albumEditor.setText(album, true);
    content->m_artistEditor.setText(artist, true);

    const auto surface = juce::LookAndFeel::getDefaultLookAndFeel().findColour(ThemeColours::surface2);
    auto* panel = new DialogPanelWithOkClose(content, margin, surface, true);
    // The exit is never vetoed, whichever way the dialog is closed.
    panel->validateExit = [](bool) { return true; };
    panel->setWantsKeyboardFocus(true);
    panel->setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = windowTitle;
    options.dialogBackgroundColour
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.content.setOwned(panel);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    auto* window = options.create();
    window->setAlwaysOnTop(true);
    // A stored place overrides the centring on centreAround. An invalid tree or an empty property
    // leaves the position that create() chose.
    const auto place = windowPositions.isValid() ? windowPositions[windowPlaceProperty].toString() : juce::String();
    if (place.isNotEmpty())
        window->restoreWindowStateFromString(place);

    // The SafePointers become null if the window or content is deleted before the modal callback
    // runs. A deleted content makes the callback receive three empty strings.
    juce::Component::SafePointer<juce::DialogWindow> safeWindow(window);
    juce::Component::SafePointer<SongInfoDialog> safeContent(content);
    // The final true makes the window be deleted once it is dismissed, so no other code may delete
    // it.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safeWindow, safeContent, windowPositions, callback](int result) mutable
                                {
                                    if (callback)
                                    {
                                        const bool have = safeContent != nullptr;
                                        callback(result, have ? safeContent->m_titleEditor.getText() : juce::String(),
                                                 have ? safeContent->m_albumEditor.getText() : juce::String(),
                                                 have ? safeContent->m_artistEditor.getText() : juce::String());
                                    }
                                    // The place is saved on every close, whether by OK, Cancel or
                                    // Escape, provided the window and the tree still exist.
                                    if (safeWindow != nullptr && windowPositions.isValid())
                                        windowPositions.setProperty(windowPlaceProperty,
                                                                    safeWindow->getWindowStateAsString(), nullptr);
                                }),
                            true);
}
