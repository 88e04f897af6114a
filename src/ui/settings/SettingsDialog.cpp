/*
 * Builds the settings window with a single Audio tab and shows it modally, running the caller's
 * callback when it closes.
 */
#include "ui/settings/SettingsDialog.h"

#include "ui/look/ModalDialog.h"

// No inputs, one to two outputs, no MIDI lists, channels shown as stereo pairs and advanced
// options visible.
myAudioDeviceSelectorComponent::myAudioDeviceSelectorComponent(juce::AudioDeviceManager& deviceManager)
    : juce::AudioDeviceSelectorComponent(deviceManager, 0, 0, 1, 2, false, false, true, false)
{
}

SettingsDialog::SettingsDialog(juce::AudioDeviceManager* deviceManager)
{
    const auto background
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    // Without a device manager the tab shows a plain label, so the dialog still opens.
    if (deviceManager != nullptr)
        m_tabs.addTab("Audio", background, new myAudioDeviceSelectorComponent(*deviceManager), true);
    else
        m_tabs.addTab("Audio", background, new juce::Label("noDevice", "No audio device manager"), true);
    addAndMakeVisible(m_tabs);
    setSize(dialogWidth, dialogHeight);
}

void SettingsDialog::resized()
{
    m_tabs.setBounds(getLocalBounds());
}

juce::Component* SettingsDialog::showSettings(juce::AudioDeviceManager* deviceManager, juce::Component* centreAround,
                                              std::function<void()> onClosed)
{
    // The dialog result is ignored; onClosed runs on every close.
    return launchModalDialog(new SettingsDialog(deviceManager), "Settings", centreAround,
                             [onClosed = std::move(onClosed)](int)
                             {
                                 if (onClosed)
                                     onClosed();
                             });
}
