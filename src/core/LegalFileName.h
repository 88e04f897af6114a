#pragma once

#include <juce_core/juce_core.h>

// A name made safe as a single file name: the characters " # @ : < > * ^ | ? \ / are removed
// (, and ; stay), and the name is cut to 128 characters, keeping an extension of up to 12.
juce::String createLegalFileName(const juce::String& name);
