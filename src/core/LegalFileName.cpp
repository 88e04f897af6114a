/*
 * Removes the forbidden characters, then shortens an overlong name while keeping its extension
 * where it has one.
 */
#include "core/LegalFileName.h"

juce::String createLegalFileName(const juce::String& name)
{
    constexpr int maxLength = 128;
    constexpr int maxExtensionLength = 12;
    auto legal = name.removeCharacters("\"#@:<>*^|?\\/");
    if (legal.length() <= maxLength)
        return legal;

    const int dot = legal.lastIndexOfChar('.');
    // A dot at index 0 is not treated as an extension. For example, 200 characters ending in
    // ".wav" become the first 124 characters plus ".wav".
    if (dot > 0 && legal.length() - dot <= maxExtensionLength + 1)
    {
        const auto extension = legal.substring(dot);
        return legal.substring(0, maxLength - extension.length()) + extension;
    }
    return legal.substring(0, maxLength);
}
