#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

class MidiToCommandMapper;

// The MIDI input and output connections kept in the settings'
// "MidiConnectionsDefs" tree. Incoming MIDI is matched against the
// MIDI-to-command map once one is set.
class MidiConnectionManager
{
public:
    // Keeps the connections' tree (an empty one when invalid).
    MidiConnectionManager(juce::ValueTree connectionDefs, juce::AudioDeviceManager* deviceManager);
    virtual ~MidiConnectionManager() = default;

    juce::ValueTree& GetTree() { return m_tree; }
    void setMidiToCommandMapper(MidiToCommandMapper* mapper) { m_mapper = mapper; }
    MidiToCommandMapper* getMidiToCommandMapper() const { return m_mapper; }

private:
    juce::ValueTree m_tree;
    juce::AudioDeviceManager* m_deviceManager;
    MidiToCommandMapper* m_mapper = nullptr;

    JUCE_DECLARE_NON_COPYABLE(MidiConnectionManager)
};
