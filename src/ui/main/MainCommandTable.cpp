/*
 * Holds the static table of main-window commands and the helpers that turn its rows into command
 * info. Each row pairs a command id with a short name, a description, a category and a text of
 * default keys. find looks up a row by id through a map built on first use, and fillInfo copies a
 * row into an ApplicationCommandInfo, parsing the key text with parseKeys and keyCodeFor. A
 * separate fixed id list is built once for mainComponentIds, and two helpers map between a zoom
 * factor and the song-sheet zoom command ids through a twelve-entry percent table.
 */
#include "ui/main/MainCommandTable.h"

#include "ui/main/CommandIDs.h"

#include <cmath>
#include <map>

namespace
{
using namespace CommandIDs;

// Descriptions shared by several rows, so that rows of one kind, such as the twelve speed presets,
// read alike.
const char* const speedText = "Change the playback speed";
const char* const zoomText = "Zoom in/out in the Song Sheet viewer";
// The move texts are each split across two adjacent literals, which the compiler joins into one
// string.
const char* const moveLeftText = "Move the loop to the Left according to the selected 'At end move' action (if 'stop' "
                                 "is selected then '% of loop' will be used).";
const char* const moveRightText = "Move the loop to the Right according to the selected 'At end move' action (if "
                                  "'stop' is selected then '% of loop' will be used).";

// Each row holds the id, short name, description, category and key text of one command. The key
// text is a comma-separated list of entries such as "Cmd+Shift+Z" or "Space, Media Play", which
// parseKeys reads, and an empty text gives the command no default keys. Names need not be unique:
// several "Delete All" rows differ only by id, and the twelve rows 0x200110 to 0x20011b share one
// name and one description.
const MainCommandRow rows[] = {
    // Standard editing.
    { del, "Delete", "", "Editing", "" },
    { cut, "Cut", "", "Editing", "Cmd+X" },
    { copy, "Copy", "", "Editing", "Cmd+C" },
    { paste, "Paste", "", "Editing", "Cmd+V" },
    { selectAll, "Select All", "", "Editing", "" },
    { undo, "Undo ", "Undo", "Editing", "Cmd+Z" },
    { redo, "Redo ", "Redo", "Editing", "Cmd+Shift+Z" },

    // Files, export and import.
    { exportAudio, "Export Audio...", "Export audio with applied tempo, pitch, etc.", "Export", "" },
    { exportLyricLrc, "Export Lyric to LRC...", "Export Lyrics to an .LRC file", "Export", "" },
    { exportLyricText, "Export Lyric to Text...", "Export Lyrics to text", "Export", "" },
    { exportSongSheetPdf, "Export Song Sheet as pdf...", "Export the current song sheet to pdf.", "Export", "" },
    { exportSongText, "Export Song as Text...", "Export Song to a text file.", "Export", "" },
    { exportSongMusicXml, "Export Song as MusicXml...", "Export the current song to a MusicXml file.", "Export", "" },
    { importLyricLrc, "Import Lyric LRC...", "Import Lyrics from an .LRC file", "Import", "" },
    { importLyricText, "Import Lyric Text...", "Import Lyrics from text", "Import", "" },
    { downloadLyrics, "Download Lyrics", "Attempt to find and download lyrics", "Import", "" },
    { showSongInFolder, "Show Song in Finder...", "Open up Finder to show the current song.", "General", "" },
    { showAudioInFolder, "Show Audio in Finder...", "Open up Finder to show the current audio file.", "General", "" },
    { replaceAudio, "Replace Audio...", "Replace the audio file.", "General", "" },

    // Panels, tracks and the main viewer.
    { sidePanel, "Side panel", "Show the side panel", "View", "Alt+P" },
    { dockSidePanel, "Dock the Side Panel", "Dock the Side Panel", "View", "" },
    { bottomPanel, "Bottom panel", "Show the bottom panel", "View", "Alt+B" },
    { timeSignatureTrack, "Time Signature track", "Show Time Signature track", "View", "Alt+T" },
    { sectionTrack, "Section track", "Show/hide the Section track", "View", "Alt+S" },
    { subSectionTrack, "Sub-section track", "Show/hide the Sub-section track", "View", "Alt+A" },
    { chordTrack, "Chord track", "Show/hide the Chord track", "View", "Alt+C" },
    { noteTrack, "Note track", "Show/hide the Note track", "View", "Alt+N" },
    { lyricTrack, "Lyric track", "Show/hide the Lyric track", "View", "Alt+Y" },
    { controllerTrack, "Ext Control track", "Show/hide the External Controller track", "View", "Alt+X" },
    { showWaveform, "Show Waveform", "Show the Waveform Viewer", "View", "F1" },
    { showStems, "Show Stems", "Show the Stems", "View", "F2" },
    { showPitches, "Show Pitches", "Show the Pitch Viewer", "View", "F3" },
    { showSongSheet, "Show Song Sheet", "Show the Song Sheet Viewer", "View", "F4" },
    { showToolsPanel, "Show Tools Panel", "Show the Tools Panel", "View", "F5" },
    { showAnalyzersPanel, "Show Analyzers Panel", "Show the Analyzers Panel", "View", "" },
    { togglePiano, "Toggle Onscreen Piano", "Toggle showing onscreen piano", "View", "P" },
    { songSheetOptions, "Song Sheet Options...", "Show the options dialog for the Song Sheet Viewer", "View", "" },
    { scrollMinimum, "Minimum view scrolling",
      "The main view will only scroll when the playhead is about to go out of view", "View", "Alt+1" },
    { scrollContinuous, "Continuously scroll view", "The main view will keep the playhead centered in the view", "View",
      "Alt+2" },
    { scrollNone, "Do not scroll", "The main view will not automatically scroll to show playhead", "View", "" },
    { mainWindowToFront, "Main Window to front", "Attempt to make Cadenzo the top window (assign to midi control)",
      "View", "" },
    { songInfo, "Song Info...", "Modify Song Information (i.e. title, album, artist)", "Editing", "" },
    { expandAllSections, "Expand all sections", "Expand any sections that are collapsed", "View", "" },
    { collapseAllSections, "Collapse all sections", "Collapse all sections", "View", "" },
    { autoExpandSections, "Auto expand when playhead enters section", "Expand the section when the playhead enters",
      "View", "" },
    { 0x200110, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200111, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200112, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200113, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200114, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200115, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200116, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200117, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200118, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x200119, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x20011a, "Set Song Sheet Zoom", zoomText, "View", "" },
    { 0x20011b, "Set Song Sheet Zoom", zoomText, "View", "" },

    // Transport.
    { playPause, "Play/Resume Audio", "Toggle Playing state between playing and paused", "Transport",
      "Space, Media Play" },
    { startPlay, "Start Playing", "Start playing audio", "Transport", "" },
    { pausePlay, "Pause playing", "Pause play the song", "Transport", "Media Stop" },
    { playFromLastStart, "Play from Last", "Play starting from the last start position", "Transport", "Comma" },
    { setLastPlayFrom, "Set last play from", "Set the last play from marker", "Transport", "Period" },
    { gotoStart, "Goto the beginning of track or loop", "Goto beginning of track or loop", "Transport", "Home" },
    { gotoEnd, "Goto the end of track", "Goto end of track", "Transport", "End" },
    { previousSection, "Goto previous Section", "Goto the start of the previous section", "Transport", "Q" },
    { nextSection, "Goto next Section", "Goto the start of the next section", "Transport", "E" },
    { previousBar, "Goto previous bar", "Goto the previous bar", "Transport", "Z, Media Rewind" },
    { nextBar, "Goto next bar", "Goto the next bar", "Transport", "C, Media Fast-forward" },
    { previousNoteOrSubSection, "Goto previous Note/Sub-section", "Goto the start of the previous note or sub-section",
      "Transport", "A" },
    { nextNoteOrSubSection, "Goto next Note/Sub-section", "Goto the start of the next note or sub-section", "Transport",
      "D" },
    { previousNote, "Goto previous Note", "Goto the previous Note marker", "Transport", "" },
    { nextNote, "Goto next Note", "Goto the next Note marker", "Transport", "" },
    { previousSubSection, "Goto previous Sub-section", "Goto the start of the previous sub-section", "Transport", "" },
    { nextSubSection, "Goto next Sub-section", "Goto the start of the next sub-section", "Transport", "" },
    { previousBeat, "Goto previous beat", "Goto the previous beat", "Transport", "" },
    { nextBeat, "Goto next beat", "Goto the next beat", "Transport", "" },
    { nudgeBackward, "Nudge playhead backward", "Move the playhead just a bit to the left", "Transport", "V" },
    { nudgeForward, "Nudge playhead forward", "Move the playhead just a bit to the right", "Transport", "B" },
    { noteKeysMode, "A,S,D keys navigate Note markers",
      "Toggle the 'Note' keys (A,S,D) between moving among Notes or Sub-Section markers", "Transport", "R" },
    { spacebarAction, "Spacebar action",
      "Toggle Spacebar action between play from current position and play from last position", "Transport", "" },

    // Looping.
    { loopToggle, "Toggle Loop", "Toggle looping audio over the selected time", "Looping", "L" },
    { loopBar, "Loop Bar", "Set loop to cover the current bar", "Looping", "X" },
    { loopSection, "Loop Section", "Set loop to cover the current section", "Looping", "W" },
    { loopBetweenNotes, "Loop between Notes", "Set loop to cover time between nearest note markers", "Looping", "" },
    { loopSubSection, "Loop Sub-Section", "Set loop to cover the current sub-section", "Looping", "" },
    { loopNoteOrSubSection, "Loop Note or Sub-Section", "Set loop to cover the current note or sub-section", "Looping",
      "S" },
    { toggleGrid, "Toggle grid", "Toggle showing the snapping grid", "Looping", "" },
    { moveLoopLeft, "Move loop left by 'At End' setting", moveLeftText, "Looping", "" },
    { moveLoopRight, "Move loop right by 'At End' setting", moveRightText, "Looping", "" },
    { moveLoopBarLeft, "Move loop one bar left", "Move the loop one bar to the left", "Looping", "F" },
    { moveLoopBarRight, "Move loop one bar right", "Move the loop one bar to the right", "Looping", "G" },
    { expandLoopEndNextSection, "Expand loop end to next section", "Move loop end to the start of the next section",
      "Looping", "Shift+E" },
    { expandLoopStartPreviousSection, "Expand loop start to previous section",
      "Move loop start to the start of the previous section", "Looping", "Shift+Q" },
    { expandLoopStartPreviousNoteOrSub, "Expand loop start to previous note/sub-section",
      "Move loop start to the start of the previous note or sub-section", "Looping", "Shift+A" },
    { expandLoopEndNextNoteOrSub, "Expand loop end to next note/sub-section",
      "Move loop end to the start of the next note or sub-section", "Looping", "Shift+D" },
    { expandLoopEndNextBar, "Expand loop end to next bar", "Move loop end to the next bar", "Looping", "Shift+C" },
    { expandLoopStartPreviousBar, "Expand loop start to previous bar", "Move loop start to the previous bar", "Looping",
      "Shift+Z" },
    { expandLoopEndBit, "Expand loop end a bit forward", "Move loop end a bit forward", "Looping", "Shift+B" },
    { expandLoopStartBit, "Expand loop start a bit backward", "Move loop start a bit backward", "Looping", "Shift+V" },
    { reduceLoopEndPreviousSection, "Reduce loop end to previous section", "Move loop end to previous section",
      "Looping", "Ctrl+Shift+E" },
    { reduceLoopStartNextSection, "Reduce loop start to next section",
      "Move loop start to the start of the next section", "Looping", "Ctrl+Shift+Q" },
    { reduceLoopStartNextNoteOrSub, "Reduce loop start to next Note/Sub-section",
      "Move loop start to the next Note or Sub-section marker", "Looping", "Ctrl+Shift+A" },
    { reduceLoopEndPreviousNoteOrSub, "Reduce loop end to previous Note/Sub-section",
      "Move loop end to the previous Note or Sub-section marker", "Looping", "Ctrl+Shift+D" },
    { reduceLoopEndPreviousBar, "Reduce loop end to prev bar", "Move loop end to the prev bar", "Looping",
      "Ctrl+Shift+C" },
    { reduceLoopStartNextBar, "Reduce loop start to next bar", "Move loop start to the next bar", "Looping", "" },
    { reduceLoopEndBit, "Reduce loop end a bit backward", "Move loop end a bit backward", "Looping", "Ctrl+Shift+B" },
    { reduceLoopStartBit, "Reduce loop start a bit forward", "Move loop start a bit forward", "Looping",
      "Ctrl+Shift+V" },
    { expandLoopStartPreviousNote, "Expand loop start to previous Note", "Move loop start to the previous Note marker",
      "Looping", "" },
    { expandLoopEndNextNote, "Expand loop end to next Note", "Move loop end to the next Note marker", "Looping", "" },
    { reduceLoopStartNextNote, "Reduce loop start to next Note", "Move loop start to the next Note marker", "Looping",
      "" },
    { reduceLoopEndPreviousNote, "Reduce loop end to previous Note", "Move loop end to the previous Note marker",
      "Looping", "" },
    { expandLoopEndNextSubSection, "Expand loop end to next sub-section",
      "Move loop end to the start of the next sub-section", "Looping", "" },
    { expandLoopStartPreviousSubSection, "Expand loop start to previous sub-section",
      "Move loop start to the start of the previous sub-section", "Looping", "" },
    { reduceLoopEndPreviousSubSection, "Reduce loop end to previous sub-section",
      "Move loop end to the previous sub-section", "Looping", "" },
    { reduceLoopStartNextSubSection, "Reduce loop start to next sub-section", "Move loop start to next sub-section",
      "Looping", "" },

    // View zoom and scrolling.
    { zoomIn, "Zoom in", "Zoom in on the song", "View", "Up" },
    { zoomOut, "Zoom out", "Zoom out on the song", "View", "Down" },
    { zoomReset, "Zoom reset", "Reset zoom to default", "View", "" },
    { scrollLeft, "Scroll left", "Scroll song to the left", "View", "Left" },
    { scrollRight, "Scroll right", "scroll song to the right", "View", "Right" },
    { zoomToSection, "Zoom to fit Section", "Zoom into the current Section", "View", "" },
    { zoomToNotes, "Zoom to fit Notes", "Zoom to the area between current Note markers", "View", "" },
    { zoomToLoop, "Zoom to fit Loop", "Zoom to the Loop region", "View", "" },

    // Markers and chord display.
    { tidySections, "Tidy Section Markers", "Align section markers with the start of the nearest bar", "Editing", "" },
    { deleteAllSections, "Delete All", "Delete all section markers", "Editing", "" },
    { tidySubSections, "Tidy Sub-section Markers", "Align section markers with the start of the nearest bar", "Editing",
      "" },
    { deleteAllSubSections, "Delete All", "Delete all sub-section markers", "Editing", "" },
    { tidyChords, "Tidy Chord Markers", "Align chord markers with the nearest beat", "Editing", "" },
    { deleteAllChords, "Delete All", "Delete all chord markers", "Editing", "" },
    { simplifyAllChords, "Simplify ALL Chords", "Simplify chords using current options", "Editing", "" },
    { simplifyChordsOptions, "Simplify Chords...", "Control the simplification of chord names", "Editing", "" },
    { chordNotationTraditional, "Use Traditional Notation", "Use traditional chord notation", "Editing", "" },
    { chordNotationRoman, "Use Roman Notation", "Notate chords using Roman notation", "Editing", "" },
    { chordNotationNashville, "Use Nashville Notation", "Notate chords using Nashville notation", "Editing", "" },
    { clickPlaysChords, "Play chord when clicked", "Play a chord on the Piano bar when clicked in Chord Track", "Tools",
      "" },
    { autoPlayChords, "Auto Play Chords", "Play chords on Piano Bar when playing song", "Tools", "Alt+O" },
    { autoTidyChords, "Auto Tidy Chords when Analyzed", "When chords are analyzed, tidy them to nearest beat", "Tools",
      "" },
    { insertNoteMarker, "Insert Note marker", "Insert a Note marker at the playhead time", "General", "N" },

    // Speed.
    { setSpeed100, "Set speed = 1.0", speedText, "Tools", "1, Numpad 0" },
    { setSpeed75, "Set speed = 0.75", speedText, "Tools", "2" },
    { setSpeed50, "Set speed = 0.5", speedText, "Tools", "3, Numpad 5" },
    { setSpeed25, "Set speed = 0.25", speedText, "Tools", "4" },
    { setSpeed90, "Set speed = 0.9", speedText, "Tools", "Numpad 9" },
    { setSpeed80, "Set speed = 0.8", speedText, "Tools", "Numpad 8" },
    { setSpeed70, "Set speed = 0.7", speedText, "Tools", "Numpad 7" },
    { setSpeed60, "Set speed = 0.6", speedText, "Tools", "Numpad 6" },
    { setSpeed40, "Set speed = 0.4", speedText, "Tools", "Numpad 4" },
    { setSpeed30, "Set speed = 0.3", speedText, "Tools", "Numpad 3" },
    { setSpeed20, "Set speed = 0.2", speedText, "Tools", "Numpad 2" },
    { setSpeed10, "Set speed = 0.1", speedText, "Tools", "Numpad 1" },
    { tempoUp1, "Increment speed by 1 bpm", "Increase speed by 1 bpm", "Tools", "" },
    { tempoUp5, "Increment speed by 5 bpm", "Increase speed by 5 bpm", "Tools", "" },
    { tempoDown1, "Decrement speed by 1 bpm", "Decrease speed by 1 bpm", "Tools", "" },
    { tempoDown5, "Decrement speed by 5 bpm", "Decrease speed by 5 bpm", "Tools", "" },

    // Stem track display.
    { resetStemTrackHeights, "Reset track heights", "Reset the height of all the stem tracks", "View", "" },
    { resetStemTrackOrder, "Reset track ordering", "Reset the ordering of stem tracks", "View", "" },
    { stemsAsMono, "Show Stereo As Mono", "Display Stereo Stem tracks as Mono", "View", "" },
    { stemsColourBackground, "Show Color BG", "Show stem tracks with colored BG", "View", "" },

    // Playlist.
    { playlistPrevious, "Play previous song", "Play the previous song in the playlist", "Playlist", "" },
    { playlistNext, "Play next song", "Play the next song in the playlist", "Playlist", "" },
    { playlistRandom, "Toggle Random Play", "Randomly play songs in the playlist", "Playlist", "" },
    { playlistFromTop, "Play from top", "Play the playlist from the top", "Playlist", "" },
    { showPlaylist, "Show playlist", "Show the playlist in the side panel", "Playlist", "" },
    { playlistAutoAdvance, "Toggle Auto Advance",
      "Automatically play the next song when playlist playback reaches the end", "Playlist", "" },

    // The main window's own.
    { saveSong, "Save", "Saves the current song to its file", "General", "Cmd+S" },
    { saveSongCopyTo, "Save Copy To...", "Saves the current song to a new location", "General", "" },
};

// Appends the ids first..last (inclusive) to the list.
void appendRange(juce::Array<juce::CommandID>& ids, juce::CommandID first, juce::CommandID last)
{
    // Both ends are inclusive, so first 0x300045 and last 0x300048 add four ids, and a first
    // greater than last adds none.
    for (auto id = first; id <= last; ++id)
        ids.add(id);
}

// Builds the id list in a fixed order that mixes single ids with inclusive ranges. The order is
// kept exactly as written and nothing is sorted or de-duplicated, because Array::add and addArray
// only append. mainComponentIds caches the result, so this function runs once.
juce::Array<juce::CommandID> makeMainComponentIds()
{
    juce::Array<juce::CommandID> ids;
    ids.addArray({ 0x300030, 0x301909, 0x300034, 0x300031, 0x300036, 0x300035, 0x300042, 0x300041, 0x300040, 0x300039,
                   0x300038 });
    appendRange(ids, 0x300045, 0x300048);
    ids.addArray({ 0x300043, 0x300044 });
    appendRange(ids, 0x301905, 0x301908);
    appendRange(ids, 0x301914, 0x301917);
    ids.addArray({ 0x301924, 0x301925, 0x301920, 0x301921, 0x301918, 0x301919, 0x30191c, 0x30191d });
    appendRange(ids, 0x30190a, 0x30190d);
    ids.addArray({ 0x301922, 0x301923, 0x30191e, 0x30191f, 0x30190e, 0x30190f, 0x301912, 0x301913, 0x300059, 0x300110,
                   0x300050, 0x301904 });
    appendRange(ids, 0x301800, 0x301803);
    appendRange(ids, 0x300054, 0x300058);
    appendRange(ids, 0x300071, 0x300076);
    ids.addArray({ 0x300078, 0x300077 });
    appendRange(ids, 0x200004, 0x200006);
    ids.addArray({ 0x301500, 0x200007, 0x200008, 0x200012, 0x200009, 0x20000a, 0x20001a, 0x20000b });
    appendRange(ids, 0x200014, 0x200016);
    ids.addArray({ 0x20001b, 0x20001d, 0x200017, 0x200018, 0x20001c, 0x200021 });
    appendRange(ids, 0x200100, 0x200103);
    // These twelve ids are the same ones that have zoom rows in the table.
    appendRange(ids, 0x200110, 0x20011b);
    appendRange(ids, 0x20001e, 0x200020);
    appendRange(ids, 0x301300, 0x301303);
    ids.addArray({ 0x301400, 0x301401 });
    appendRange(ids, 0x301405, 0x30140c);
    appendRange(ids, 0x301900, 0x301903);
    appendRange(ids, 0x301926, 0x30192d);
    appendRange(ids, 0x302100, 0x302103);
    ids.addArray({ 0x305026, 0x305027, 0x305029, 0x30502a, 0x306003, 0x306000, 0x306001, 0x306002, 0x306005, 0x306004,
                   0x100020, 0x100023, 0x100024, 0x100025, 0x100021, 0x100022 });
    appendRange(ids, 0x100030, 0x100032);
    appendRange(ids, 0x100050, 0x100052);
    ids.addArray({ 0x1008, 0x1009, 0x1003, 0x1004, 0x1005 });
    return ids;
}

// Maps one key name, with its modifiers already stripped, to a JUCE key code, or returns 0 when
// the name is not recognised. It tries the named keys first, then "Numpad N", then a single letter
// or digit.
int keyCodeFor(const juce::String& name)
{
    // "Comma" and "Period" map to the plain characters, so the key text can name them without
    // clashing with the comma that separates entries. The function-local static map is built once,
    // and later calls only search it.
    static const std::map<juce::String, int> named = {
        { "Space", juce::KeyPress::spaceKey },
        { "Home", juce::KeyPress::homeKey },
        { "End", juce::KeyPress::endKey },
        { "Up", juce::KeyPress::upKey },
        { "Down", juce::KeyPress::downKey },
        { "Left", juce::KeyPress::leftKey },
        { "Right", juce::KeyPress::rightKey },
        { "F1", juce::KeyPress::F1Key },
        { "F2", juce::KeyPress::F2Key },
        { "F3", juce::KeyPress::F3Key },
        { "F4", juce::KeyPress::F4Key },
        { "F5", juce::KeyPress::F5Key },
        { "Comma", ',' },
        { "Period", '.' },
        { "Media Play", juce::KeyPress::playKey },
        { "Media Stop", juce::KeyPress::stopKey },
        { "Media Fast-forward", juce::KeyPress::fastForwardKey },
        { "Media Rewind", juce::KeyPress::rewindKey },
    };
    if (const auto found = named.find(name); found != named.end())
        return found->second;
    // The name must be exactly "Numpad " plus one digit, eight characters in all, so "Numpad 5"
    // gives numberPad0 + 5. "Numpad 12" and "Numpad x" fall through, and because they are not one
    // character long they end up returning 0.
    if (name.startsWith("Numpad ") && name.length() == 8 && juce::CharacterFunctions::isDigit(name[7]))
        return juce::KeyPress::numberPad0 + (name[7] - '0');
    // Letters are upper-cased, so "p" and "P" both give 'P', while digits pass through unchanged,
    // so "1" gives '1'. A single punctuation character such as "/" is not accepted here.
    if (name.length() == 1 && juce::CharacterFunctions::isLetterOrDigit(name[0]))
        return static_cast<int>(juce::CharacterFunctions::toUpperCase(name[0]));
    // 0 means no key, and parseKeys drops such entries, so a misspelled name yields no default key
    // and raises no error.
    return 0;
}
} // namespace

namespace MainCommandTable
{
// Returns the table row for id, or nullptr when no row has that id.
const MainCommandRow* find(juce::CommandID id)
{
    // The id-to-row map is built from rows on the first call only, and the function-local static
    // makes that initialisation happen once even if first calls come from several threads. The
    // stored pointers point into the static rows array, so they stay valid for the whole run.
    static const auto byId = []
    {
        std::map<juce::CommandID, const MainCommandRow*> map;
        // emplace leaves an existing entry in place, so if an id appeared twice the earlier row
        // would win.
        for (const auto& row : rows)
            map.emplace(row.id, &row);
        return map;
    }();
    const auto found = byId.find(id);
    return found != byId.end() ? found->second : nullptr;
}

const juce::Array<juce::CommandID>& mainComponentIds()
{
    // Built on the first call and then returned by reference, so every call sees the same array
    // object rather than a fresh copy.
    static const auto ids = makeMainComponentIds();
    return ids;
}

// Splits the text on commas, strips the modifier prefixes from each entry and maps what remains
// with keyCodeFor. For example, "Cmd+Shift+Z" gives the command and shift flags with the key 'Z',
// and "Space, Media Play" gives two key presses. Entries whose remainder is unknown are skipped,
// so the result may hold fewer presses than entries, and empty text gives an empty array.
juce::Array<juce::KeyPress> parseKeys(const juce::String& text)
{
    juce::Array<juce::KeyPress> keys;
    // The empty quote-character argument means quotes get no special treatment when splitting.
    for (auto entry : juce::StringArray::fromTokens(text, ",", ""))
    {
        // Trimming removes the space after each comma, so " Media Play" matches its map key.
        entry = entry.trim();
        int modifiers = 0;
        // A modifier is a name followed by '+'; the key name itself may hold no '+'.
        for (const auto& [prefix, flag] : { std::pair { "Cmd+", juce::ModifierKeys::commandModifier },
                                            std::pair { "Ctrl+", juce::ModifierKeys::ctrlModifier },
                                            std::pair { "Alt+", juce::ModifierKeys::altModifier },
                                            std::pair { "Shift+", juce::ModifierKeys::shiftModifier } })
            if (entry.contains(prefix))
            {
                // Flags from several prefixes combine, so "Ctrl+Shift+V" sets both ctrl and shift.
                modifiers |= flag;
                // replace removes every occurrence of the prefix, so once all four prefixes are
                // checked only the key name is left, and the order of the checks does not matter.
                entry = entry.replace(prefix, "");
            }
        // Only non-zero codes are kept, and the third KeyPress argument, the text character, is
        // left at 0.
        if (const int code = keyCodeFor(entry); code != 0)
            keys.add(juce::KeyPress(code, juce::ModifierKeys(modifiers), 0));
    }
    return keys;
}

// Copies one row into info: the name, description and category go through setInfo with flags 0,
// and then each parsed key entry becomes one default keypress.
void fillInfo(const MainCommandRow& row, juce::ApplicationCommandInfo& info)
{
    info.setInfo(row.shortName, row.description, row.category, 0);
    // A row with empty keys adds no default keypress, and a row with two entries adds two.
    for (const auto& key : parseKeys(row.keys))
        info.addDefaultKeypress(key.getKeyCode(), key.getModifiers());
}

// Picks the zoom command whose percent lies nearest the factor. A zoomFactor of 0.83 gives level
// 83, whose distances to 150, 120, 100, 90, 80 and 70 are 67, 37, 17, 7, 3 and 13, so the id at
// offset 4 (80%) wins.
juce::CommandID songSheetZoomIdFor(float zoomFactor)
{
    // The factor becomes a whole percent, so 1.0 gives 100. A factor of 3.0 gives 300, which is
    // nearest 150 and so picks the first id, and any factor below 0.1 ends nearest 10, which is
    // the last id.
    const int level = juce::roundToInt(zoomFactor * 100.0f);
    // This default is returned unchanged only if the loop runs no iteration.
    juce::CommandID best = songSheetZoomFirst;
    // Starting at the int maximum makes sure the first id examined always becomes the best so far.
    int bestDistance = std::numeric_limits<int>::max();
    for (juce::CommandID id = songSheetZoomFirst; id <= songSheetZoomLast; ++id)
    {
        const int distance = std::abs(level - songSheetZoomPercent(id));
        // The strict less-than keeps the earlier id on a tie: level 85 is 5 away from both 90 and
        // 80, and the 90% id comes first, so it is the one returned.
        if (distance < bestDistance)
        {
            best = id;
            bestDistance = distance;
        }
    }
    return best;
}

// Returns the percent for a zoom command by its offset from songSheetZoomFirst: offset 0 is 150,
// offset 2 is 100 and offset 11 is 10. Ids outside those twelve offsets, whether below or above,
// return 0.
int songSheetZoomPercent(juce::CommandID id)
{
    // The table runs from largest to smallest, so a higher id means a smaller zoom.
    static const int percents[] = { 150, 120, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10 };
    // A negative index means an id below the first zoom id, and the range check stops it from
    // reading outside percents.
    const int index = id - songSheetZoomFirst;
    return index >= 0 && index < 12 ? percents[index] : 0;
}
} // namespace MainCommandTable
