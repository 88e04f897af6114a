#pragma once

#include <juce_core/juce_core.h>

// Moves a file or folder to the user's trash, where the desktop's file manager
// can restore it (the freedesktop.org trash: a "files" and an "info" folder).
// False when it could not be moved; the file then stays where it was.
bool moveToTrash(const juce::File& file);
