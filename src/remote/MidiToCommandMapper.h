#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MidiConnectionManager;

// Maps incoming MIDI messages to application commands, as the settings'
// "MidiToCommandMap" tree lists them.
class MidiToCommandMapper
{
public:
    MidiToCommandMapper(juce::ValueTree commandMap, MidiConnectionManager* connections,
                        juce::ApplicationCommandManager& commands);

    juce::ValueTree& GetTree() { return m_tree; }

private:
    juce::ValueTree m_tree;
    MidiConnectionManager* m_connections;
    juce::ApplicationCommandManager& m_commands;

    JUCE_DECLARE_NON_COPYABLE(MidiToCommandMapper)
};
