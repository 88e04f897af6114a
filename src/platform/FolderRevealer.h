#pragma once

#include <juce_core/juce_core.h>

// Shows a folder in the desktop's file browser through the given opener
// program ("xdg-open" by default), which gets the folder's full path as its
// one argument. False when the program could not be started.
bool revealFolder(const juce::File& folder, const juce::String& opener = "xdg-open");
