#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Writes a file through a temporary file beside it and renames that over the
// target only when everything was written, so a failed write (a full disk, a
// read-only folder) leaves the previous file as it was.
enum class SafeFileReplace
{
    written,
    couldNotWrite, // the temporary file could not be opened or written
    couldNotReplace, // it was written but could not take the target's place
};

SafeFileReplace replaceFileSafely(const juce::File& target, const std::function<void(juce::OutputStream&)>& write,
                                  int temporaryFileOptions = juce::TemporaryFile::useHiddenFile);
