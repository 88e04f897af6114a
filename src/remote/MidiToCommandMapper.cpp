/*
 * Builds the mapper on the settings' command-map tree, using an empty one when the given tree is
 * invalid, and keeps the connections and commands it maps to.
 */
#include "remote/MidiToCommandMapper.h"

#include "core/ConnectionIdentifiers.h"

MidiToCommandMapper::MidiToCommandMapper(juce::ValueTree commandMap, MidiConnectionManager* connections,
                                         juce::ApplicationCommandManager& commands)
    : m_tree(commandMap.isValid() ? std::move(commandMap) : juce::ValueTree(IDs::MidiToCommandMap))
    , m_connections(connections)
    , m_commands(commands)
{
}
