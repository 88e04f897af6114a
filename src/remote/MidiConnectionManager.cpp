/*
 * Builds the manager on the settings' MIDI connections tree, using an empty one when the given
 * tree is invalid.
 */
#include "remote/MidiConnectionManager.h"

#include "core/ConnectionIdentifiers.h"

MidiConnectionManager::MidiConnectionManager(juce::ValueTree connectionDefs, juce::AudioDeviceManager* deviceManager)
    : m_tree(connectionDefs.isValid() ? std::move(connectionDefs) : juce::ValueTree(IDs::MidiConnectionsDefs))
    , m_deviceManager(deviceManager)
{
}
