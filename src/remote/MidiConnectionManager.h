#pragma once

// The MIDI input and output connections of the settings.
class MidiConnectionManager
{
public:
    MidiConnectionManager() = default;
};
