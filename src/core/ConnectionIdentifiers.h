#pragma once

// Names of the controller-message, MIDI/OSC-connection and MIDI-to-command trees.
// Kept apart so the remote-control code can use them without the rest of the vocabulary.

#include <juce_core/juce_core.h>

// clang-format off
#define CADENZO_CONNECTION_IDENTIFIERS(X) \
    /* Controller messages */ \
    X(uid) \
    X(ControllerMessages) \
    X(MidiMessage) \
    X(midiMsgType) \
    X(midiMsgParam1) \
    X(midiMsgParam2) \
    X(midiMsgChannel) \
    X(connectionName) \
    X(OscMessage) \
    X(oscAddress) \
    X(oscData) \
    /* External connections */ \
    X(ExternalConnections) \
    X(MidiConnectionsDefs) \
    X(MidiConnInputs) \
    X(MidiConnOutputs) \
    X(MidiConnection) \
    X(midiConnIsActive) \
    X(midiConnName) \
    X(midiConnDeviceName) \
    X(midiConnDeviceIdentifier) \
    X(midiConnIsInput) \
    X(midiConnChannel) \
    X(OscConnectionDefs) \
    X(OscConnInputs) \
    X(OscConnOutputs) \
    X(OscConnection) \
    X(oscConnIsActive) \
    X(oscConnName) \
    X(oscConnIsInput) \
    X(oscConnIP) \
    X(oscConnPort) \
    X(oscSendCZData) \
    /* MIDI-to-command map */ \
    X(MidiToCommandMap) \
    X(MidiCmd) \
    X(commandId)
// clang-format on

namespace IDs
{
#define CADENZO_DECLARE_ID(name) inline const juce::Identifier name { #name };
CADENZO_CONNECTION_IDENTIFIERS(CADENZO_DECLARE_ID)
#undef CADENZO_DECLARE_ID
} // namespace IDs
