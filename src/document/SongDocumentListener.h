#pragma once

#include <juce_core/juce_core.h>

class SongDocument;

// The news a song document broadcasts to whoever shows or passes it on (song
// information, song sheet, timeline, remote controllers). Subscribe through
// SongDocument::addListener or the document's context. Message thread only.
class SongDocumentListener
{
public:
    virtual ~SongDocumentListener() = default;

    // The song's names were set; the song information shows them.
    virtual void songNamesChanged(SongDocument& document, const juce::String& songName, const juce::String& albumName,
                                  const juce::String& artistName)
    {
    }
    // The song's analysis requests or the state of its analysis chain changed.
    virtual void analyzerStatusChanged(SongDocument& document) { }
    // What the song sheet shows in place of the sheet; empty when it can show.
    virtual void songSheetHintChanged(SongDocument& document, const juce::String& hint) { }
    // The song and its audio have loaded.
    virtual void songLoaded(SongDocument& document, const juce::String& songName, const juce::String& audioFile,
                            float lengthSeconds)
    {
    }
    // The loaded song has lyrics: the timeline's lyrics track shows.
    virtual void songLyricsAvailable(SongDocument& document) { }
    // The audio of a song still without its place (a new song, or one without a
    // saved view) has arrived: the waveform view comes to the front.
    virtual void newSongAudioArrived(SongDocument& document) { }
};
