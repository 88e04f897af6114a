#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// The framework's device manager with two sets of output channels: one that
// carries the song and one that carries the metronome click. The sets live in
// the audio settings tree as hexadecimal bit sets ("mainOutChannels",
// "metroOutChannels"); the playback processor uses the channel index lists
// derived from them.
class CzAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    // The tree the channel sets are read from and written to; without one
    // (an invalid tree) the defaults apply and nothing is stored.
    explicit CzAudioDeviceManager(juce::ValueTree audioSettings = {});
    ~CzAudioDeviceManager() override;

    // Reads both channel sets from the settings (defaults "3": channels 0 and
    // 1 for the song, "0": none for the metronome), then updates the index lists.
    void loadOutputChannelMasks();
    // For each channel of each set, its position among the packed active
    // output channels when the active set is the union of both sets.
    void updateChannelIndexLists();
    // Applies the two sets to the device (the metronome loses the channels the
    // song uses) and stores them in the settings. The preferences change a set
    // with the setters below first, then call this with false.
    void setOutputChannelMasks(bool useDefaultChannels);

    const juce::BigInteger& getMainOutputChannels() const { return m_mainOutputChannels; }
    const juce::BigInteger& getMetronomeOutputChannels() const { return m_metronomeOutputChannels; }
    void setMainOutputChannels(const juce::BigInteger& channels) { m_mainOutputChannels = channels; }
    void setMetronomeOutputChannels(const juce::BigInteger& channels) { m_metronomeOutputChannels = channels; }

    const std::vector<int>& getMainChannelIndices() const { return m_mainChannelIndices; }
    const std::vector<int>& getMetronomeChannelIndices() const { return m_metronomeChannelIndices; }

    juce::ValueTree getAudioSettings() const { return m_audioSettings; }

protected:
    // The platform's device types; a fake type first when the environment asks for one.
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    juce::ValueTree m_audioSettings;

    std::vector<int> m_mainChannelIndices;
    std::vector<int> m_metronomeChannelIndices;
    juce::BigInteger m_mainOutputChannels;
    juce::BigInteger m_metronomeOutputChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CzAudioDeviceManager)
};
