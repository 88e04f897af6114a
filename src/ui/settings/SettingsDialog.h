#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The audio device page of the settings: the framework's device selector with
// the program's choices (outputs only, stereo, sample rates and buffer sizes).
class myAudioDeviceSelectorComponent : public juce::AudioDeviceSelectorComponent
{
public:
    explicit myAudioDeviceSelectorComponent(juce::AudioDeviceManager& deviceManager);
};

// The preferences dialog. It holds the audio device page; the other pages of
// the preferences come with the features they set.
class SettingsDialog : public juce::Component
{
public:
    static constexpr int dialogWidth = 560;
    static constexpr int dialogHeight = 480;

    explicit SettingsDialog(juce::AudioDeviceManager* deviceManager);

    // Builds and shows the dialog over the given window (may be null). onClosed
    // runs once the dialog has closed, whichever way: it saves the settings.
    static juce::Component* showSettings(juce::AudioDeviceManager* deviceManager, juce::Component* centreAround,
                                         std::function<void()> onClosed);

    juce::TabbedComponent& getTabs() { return m_tabs; }
    void resized() override;

private:
    juce::TabbedComponent m_tabs { juce::TabbedButtonBar::TabsAtTop };
};
