/*
 * Starts the opener program with the folder's full path and returns true if the process launched.
 */
#include "platform/FolderRevealer.h"

bool revealFolder(const juce::File& folder, const juce::String& opener)
{
    juce::ChildProcess process;
    return process.start(juce::StringArray { opener, folder.getFullPathName() }, 0);
}
