#pragma once

// The display options of the song sheet, each kept in the settings' "SongSheet"
// tree under its own key. The values here are those of a new record.
struct SongSheetOptions
{
    bool showStaff = true;
    bool showNotes = false;
    bool showLyrics = false;
    bool colorLyricsBG = false;
    bool colorNotesBG = false;
    bool notesAboveBar = false;
    int barWidth = 55;
    int chordHeight = 30;
    int notation = 0; // 0 chord names, 1 Nashville numbers, 2 Roman numerals
    bool hideNcAtStart = true;
    bool showBeatSlashes = true;
    bool chordEveryBar = true;

    bool operator==(const SongSheetOptions&) const = default;
};
