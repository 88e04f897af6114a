#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What a song document uses of the application's settings: the settings tree
// "AppSettings" (song folders and the switches for saving, prompting and lyric
// look-ups) and the list of recent songs. The application's settings store
// implements it. Message thread only.
class SongDocumentSettings
{
public:
    virtual ~SongDocumentSettings() = default;

    virtual juce::ValueTree getSettingsTree() const = 0;

    // The song opened or saved last; empty when there is none.
    virtual juce::File getLastSongFile() const = 0;
    // A song file heads the recent songs, or leaves them.
    virtual void addRecentSongFile(const juce::File& file) = 0;
    virtual void forgetRecentSongFile(const juce::File& file) = 0;
};
