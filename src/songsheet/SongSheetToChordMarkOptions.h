#pragma once

// The options of the text chord-chart export of the song sheet.
struct SongSheetToChordMarkOptions
{
    int barsToSkip = 0; // bars at the start of the song that are not written
    int barsPerRow = 4;
    bool includeLyrics = false;
    bool openFileWhenFinished = false;

    bool operator==(const SongSheetToChordMarkOptions&) const = default;
};
