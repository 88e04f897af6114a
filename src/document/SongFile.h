#pragma once

#include "document/SongFolders.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class SongDocument;

// The song file: UTF-8 XML whose root "SongData" is the song tree, every node an
// element and every property an attribute. These are the readers and writers
// that work on the file without a document, and the creation of new songs.

struct SongNames
{
    juce::String songName;
    juce::String albumName;
    juce::String artistName;
};

// The version texts every write puts on the root.
inline constexpr const char* songVersionText = "5.0.03";
inline constexpr const char* songFormatVersionText = "1.0";

// A new "Marker" with the text and start and end time 0.
juce::ValueTree createMarkerTree(const juce::String& text);

// Reads a song file's XML. Null for anything that is not a song file: missing,
// empty, unreadable, malformed or truncated XML, another root element, or text
// no song file holds (a document type declaration, nesting deeper than any song
// has). Text that is not UTF-8 is read as Latin-1, so an edited file still opens.
std::unique_ptr<juce::XmlElement> readSongXml(const juce::File& file);

// Writes a song tree as XML ("\r\n" line ends) into a temporary file beside the
// target, then renames it over the target, so a failed write never leaves a
// half-written song file. Fails with "Couldn't write to the file" when the
// temporary file can't be written and "Couldn't replace the song file" when it
// can't take the target's place.
juce::Result writeSongXml(const juce::ValueTree& songTree, const juce::File& target, int lineWrapLength);

// Writes the document's song to its file (line-wrap length 60) without the rest
// of a save: what the playlist does for songs it creates. A new song gets its
// folder first.
juce::Result writeSongFile(SongDocument& document);

// The full path of a song file's audio file (empty when the file is not a song
// file or the audio can't be found); fills the names when asked and the file is
// a song file.
juce::String readSongFileHeader(const juce::File& songFile, SongNames* names, const SongFolders& folders);

// Turn a freshly constructed document into a new, changed song for an audio
// file or for a set of stem files (the song's audio is then the stems' folder).
// Nothing is written: the song file comes into being at the first save.
juce::Result createSongFileForAudio(SongDocument& document, const juce::File& audio);
juce::Result createSongFileForExternalStems(SongDocument& document, const std::vector<juce::File>& stemFiles);
