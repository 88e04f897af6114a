#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A folder of more audio files than this is no stem folder.
constexpr int maxStemFilesInFolder = 20;

// The audio files (as the check tells) directly in the folder, hidden files left out, sorted by
// path; nothing for a missing folder or one that holds more than maxStemFilesInFolder of them.
juce::Array<juce::File> findAudioFilesInFolder(const juce::File& folder,
                                               const std::function<bool(const juce::File&)>& isAudioFile);

// A folder that holds a set of stems (1 .. maxStemFilesInFolder audio files), or one named like a
// stem cache folder ("<song>.stems", the extension in any letter case).
bool isStemFolder(const juce::File& folder, const std::function<bool(const juce::File&)>& isAudioFile);
