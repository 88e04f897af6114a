#pragma once

#include <juce_core/juce_core.h>

// Hands a web address or a file to the desktop's opener (xdg-open), as one
// argument and without a shell, so nothing in it is ever interpreted as a
// command. False when the opener could not be started.
bool openWithSystem(const juce::String& addressOrPath);

// True for an absolute https address with a host: the only kind of address
// taken from a web reply that the program opens.
bool isSecureWebAddress(const juce::String& address);
