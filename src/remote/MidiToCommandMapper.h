#pragma once

// Maps incoming MIDI messages to application commands.
class MidiToCommandMapper
{
public:
    MidiToCommandMapper() = default;
};
