#include "models/PianoBarDataModel.h"

#include "core/Identifiers.h"

namespace
{
const juce::String defaultSoundSet { "Piano" };
}

void PianoBarDataModel::Callback::audioDeviceIOCallbackWithContext(const float* const* inputChannelData,
                                                                   int numInputChannels,
                                                                   float* const* outputChannelData,
                                                                   int numOutputChannels, int numSamples,
                                                                   const juce::AudioIODeviceCallbackContext& context)
{
    m_model.m_player.audioDeviceIOCallbackWithContext(inputChannelData, numInputChannels, outputChannelData,
                                                      numOutputChannels, numSamples, context);
}

void PianoBarDataModel::Callback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    if (device != nullptr)
    {
        m_model.m_preparedBlockSize.store(device->getCurrentBufferSizeSamples());
        m_model.m_preparedSampleRate.store(device->getCurrentSampleRate());
    }
    m_model.m_player.audioDeviceAboutToStart(device);
}

void PianoBarDataModel::Callback::audioDeviceStopped()
{
    m_model.m_player.audioDeviceStopped();
}

PianoBarDataModel::PianoBarDataModel()
    : m_pianoBarTree(IDs::PianoBar)
    , m_keyboardTree(IDs::Keyboard)
{
    // Until start-up attaches the settings' tree, everything lives in the
    // model's own "PianoBar" tree.
    bindCachedValues();
    m_pianoBarTree.addListener(this);
    m_keyboardTree.addListener(this);
}

PianoBarDataModel::~PianoBarDataModel()
{
    m_keyboardTree.removeListener(this);
    m_pianoBarTree.removeListener(this);
}

void PianoBarDataModel::bindCachedValues()
{
    m_shown.referTo(m_pianoBarTree, IDs::PB_Shown, nullptr, false);
    m_useExtController.referTo(m_pianoBarTree, IDs::PB_UseExtController, nullptr, true);
    m_volume.referTo(m_pianoBarTree, IDs::PB_Volume, nullptr, 1.0f);
    m_pan.referTo(m_pianoBarTree, IDs::PB_Pan, nullptr, 0.0f);
    m_mute.referTo(m_pianoBarTree, IDs::PB_Mute, nullptr, false);
    m_tone.referTo(m_pianoBarTree, IDs::PB_Tone, nullptr, 1.0f);
    m_soundSet.referTo(m_pianoBarTree, IDs::PB_SoundSet, nullptr, defaultSoundSet);
    m_midiDeviceName.referTo(m_pianoBarTree, IDs::midiConnDeviceName, nullptr, juce::String());
    m_midiDeviceIdentifier.referTo(m_pianoBarTree, IDs::midiConnDeviceIdentifier, nullptr, juce::String());
}

void PianoBarDataModel::attachSettingsTree(juce::ValueTree settingsPianoBarTree)
{
    if (!settingsPianoBarTree.isValid())
        return;

    const bool shownValue = settingsPianoBarTree.getProperty(IDs::PB_Shown, false);
    const bool useExtController = settingsPianoBarTree.getProperty(IDs::PB_UseExtController, true);
    const float toneValue = settingsPianoBarTree.getProperty(IDs::PB_Tone, 1.0f);
    const juce::String soundSetValue = settingsPianoBarTree.getProperty(IDs::PB_SoundSet).toString();
    const juce::String deviceName = settingsPianoBarTree.getProperty(IDs::midiConnDeviceName).toString();
    const juce::String deviceIdentifier = settingsPianoBarTree.getProperty(IDs::midiConnDeviceIdentifier).toString();

    m_pianoBarTree.removeListener(this);
    m_pianoBarTree = std::move(settingsPianoBarTree);
    m_pianoBarTree.addListener(this);

    m_useExtController.referTo(m_pianoBarTree, IDs::PB_UseExtController, nullptr, true);
    m_tone.referTo(m_pianoBarTree, IDs::PB_Tone, nullptr, 1.0f);
    m_soundSet.referTo(m_pianoBarTree, IDs::PB_SoundSet, nullptr, defaultSoundSet);
    m_midiDeviceName.referTo(m_pianoBarTree, IDs::midiConnDeviceName, nullptr, juce::String());
    m_midiDeviceIdentifier.referTo(m_pianoBarTree, IDs::midiConnDeviceIdentifier, nullptr, juce::String());
    // Volume, pan and mute belong to the song, not to the application.
    m_volume.referTo(m_keyboardTree, IDs::PB_Volume, nullptr, 1.0f);
    m_pan.referTo(m_keyboardTree, IDs::PB_Pan, nullptr, 0.0f);
    m_mute.referTo(m_keyboardTree, IDs::PB_Mute, nullptr, false);

    SetShown(shownValue);
    m_shown.referTo(m_pianoBarTree, IDs::PB_Shown, nullptr, false);

    // Written back so that the settings hold every option from now on.
    m_shown = shownValue;
    m_useExtController = useExtController;
    m_tone = toneValue;
    m_soundSet = soundSetValue;
    m_midiDeviceName = deviceName;
    m_midiDeviceIdentifier = deviceIdentifier;
}

void PianoBarDataModel::SetShown(bool shown)
{
    if (shown == m_shown.get())
        return;
    m_shown = shown;
    m_listeners.call([shown](Listener& l) { l.shownChanged(shown); });
}

void PianoBarDataModel::LoadSoundSet() { }

void PianoBarDataModel::dspParameterChanged(juce::ValueTree&, const juce::Identifier&) { }
