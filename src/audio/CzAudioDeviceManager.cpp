/*
 * Audio device manager that puts a fake device type from the environment ahead of the standard
 * types, and keeps two output channel masks, main and metronome, stored in the settings tree as
 * hex strings. loadOutputChannelMasks reads them (defaults "3", channels 0 and 1, and "0", none);
 * setOutputChannelMasks gives main channels priority, applies both to the device and writes them
 * back. Both rebuild the index lists.
 */
#include "audio/CzAudioDeviceManager.h"

#include "core/Identifiers.h"
#include "audio/FakeAudioDeviceType.h"

namespace
{
// Device channels the index lists cover.
constexpr int maxOutputChannels = 256;

juce::BigInteger readChannelSet(const juce::ValueTree& tree, const juce::Identifier& key, const char* fallback)
{
    juce::BigInteger channels;
    channels.parseString(tree.getProperty(key, fallback).toString(), 16);
    return channels;
}
} // namespace

CzAudioDeviceManager::CzAudioDeviceManager(juce::ValueTree audioSettings)
    : m_audioSettings(std::move(audioSettings))
{
}

CzAudioDeviceManager::~CzAudioDeviceManager() = default;

void CzAudioDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The fake type, when the environment provides one, is added before the standard types.
    if (auto fake = FakeAudioDeviceType::createFromEnvironment())
        types.add(fake.release());
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
}

void CzAudioDeviceManager::loadOutputChannelMasks()
{
    m_mainOutputChannels = readChannelSet(m_audioSettings, IDs::mainOutChannels, "3");
    m_metronomeOutputChannels = readChannelSet(m_audioSettings, IDs::metroOutChannels, "0");
    updateChannelIndexLists();
}

// Numbers set channels in ascending order across both masks; main {2,3} with metronome {0} gives
// metronome 0 and main 1 and 2. A channel in both masks gets two consecutive indices, main first,
// and channels from 256 up are ignored.
void CzAudioDeviceManager::updateChannelIndexLists()
{
    m_mainChannelIndices.clear();
    m_metronomeChannelIndices.clear();
    int index = 0;
    for (int channel = 0; channel < maxOutputChannels; ++channel)
    {
        if (m_mainOutputChannels[channel])
            m_mainChannelIndices.push_back(index++);
        if (m_metronomeOutputChannels[channel])
            m_metronomeChannelIndices.push_back(index++);
    }
}

void CzAudioDeviceManager::setOutputChannelMasks(bool useDefaultChannels)
{
    // Every main channel is removed from the metronome mask, so the two masks never share a
    // channel after this.
    for (int channel = m_mainOutputChannels.findNextSetBit(0); channel >= 0;
         channel = m_mainOutputChannels.findNextSetBit(channel + 1))
        m_metronomeOutputChannels.clearBit(channel);
    updateChannelIndexLists();

    auto setup = getAudioDeviceSetup();
    auto both = m_mainOutputChannels;
    both |= m_metronomeOutputChannels;
    setup.outputChannels = both;
    setup.useDefaultOutputChannels = useDefaultChannels;
    // A device that cannot take the new channels keeps its old ones; the
    // settings still record the user's choice.
    setAudioDeviceSetup(setup, true);

    m_audioSettings.setProperty(IDs::mainOutChannels, m_mainOutputChannels.toString(16), nullptr);
    m_audioSettings.setProperty(IDs::metroOutChannels, m_metronomeOutputChannels.toString(16), nullptr);
}
