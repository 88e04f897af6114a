/*
 * Builds the two-tab connections window and shows it modally, remembering the open tab in the
 * window-position settings when it closes.
 */
#include "ui/remote/ConnectionEditors.h"

#include "ui/look/ModalDialog.h"

namespace
{
const juce::Identifier activeTabKey("ConnectionsEditor.ActiveTab");
}

ConnectionEditors::ConnectionEditors()
{
    const auto background
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    // Each tab starts with an empty named component as its content, owned by the tab.
    m_tabs.addTab("MIDI", background, new juce::Component("MIDI"), true);
    m_tabs.addTab("OSC", background, new juce::Component("OSC"), true);
    addAndMakeVisible(m_tabs);
    setSize(windowWidth, windowHeight);
}

void ConnectionEditors::resized()
{
    m_tabs.setBounds(getLocalBounds());
}

juce::Component* ConnectionEditors::ShowEditor(int tab, juce::ValueTree windowPositions, juce::Component* centreAround,
                                               std::function<void()> onClosed)
{
    auto* editors = new ConnectionEditors();
    auto& tabs = editors->getTabs();
    // Any index outside the tab range, negative ones included, opens tab 0.
    tabs.setCurrentTabIndex(tab >= 0 && tab < tabs.getNumTabs() ? tab : 0);
    juce::Component::SafePointer<ConnectionEditors> safeEditors(editors);

    // The content is deleted with the window after this callback has run.
    return launchModalDialog(
        editors, "External Connections", centreAround,
        [safeEditors, windowPositions, onClosed = std::move(onClosed)](int) mutable
        {
            // The SafePointer is checked before the tab is read; an invalid settings tree skips
            // the save, but onClosed still runs.
            if (auto* content = safeEditors.getComponent(); content != nullptr && windowPositions.isValid())
                windowPositions.setProperty(activeTabKey, content->getTabs().getCurrentTabIndex(), nullptr);
            if (onClosed)
                onClosed();
        });
}
