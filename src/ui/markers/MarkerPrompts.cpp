/*
 * Puts the marker prompts on screen with JUCE menus, alert windows and file choosers. Menus and
 * messages are shown asynchronously. Questions and file choosers need modal loops: without them,
 * ask returns -1 and chooseFileToSave returns a default File. shared gives the single instance
 * used when a track has none of its own.
 */
#include "ui/markers/MarkerPrompts.h"

void ModalMarkerPrompts::showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> done)
{
    // The menu takes the target's look and feel so that it matches the component it belongs to.
    menu.setLookAndFeel(&target.getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options(), [done = std::move(done)](int result) { done(result); });
}

int ModalMarkerPrompts::ask(const juce::String& title, const juce::String& text, const juce::StringArray& buttons)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::AlertWindow window(title, text, juce::MessageBoxIconType::WarningIcon);
    for (int i = 0; i < buttons.size(); ++i)
        window.addButton(buttons[i], i + 1);
    const int result = window.runModalLoop();
    return result > 0 ? result - 1 : -1;
#else
    juce::ignoreUnused(title, text, buttons);
    return -1;
#endif
}

void ModalMarkerPrompts::tell(const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text);
}

juce::File ModalMarkerPrompts::chooseFileToSave(const juce::String& title, const juce::File& start,
                                                const juce::String& pattern)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser(title, start, pattern);
    if (chooser.browseForFileToSave(true))
        return chooser.getResult();
#else
    juce::ignoreUnused(title, start, pattern);
#endif
    return {};
}

ModalMarkerPrompts& ModalMarkerPrompts::shared()
{
    // A function-local static, built on first use and shared by every caller.
    static ModalMarkerPrompts prompts;
    return prompts;
}
