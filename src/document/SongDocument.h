#pragma once

#include <juce_core/juce_core.h>

// A song: its project on disk and the document every data model binds to.
class SongDocument
{
public:
    explicit SongDocument(const juce::File& songFile = {})
        : m_songFile(songFile)
    {
    }

    // Full path of the song file; empty for a new song that was never saved.
    const juce::File& getSongFile() const { return m_songFile; }

private:
    juce::File m_songFile;
};
