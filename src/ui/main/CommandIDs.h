/*
 * Gives each command a fixed juce::CommandID, with comments grouping them by area. The groups
 * roughly follow the high digits: 0x1000xx for files, 0x2000xx for windows and views, 0x30xxxx for
 * playback and editing, and 0x39xxxx for window sizes. In places the groups interleave. Every name
 * has its value written out, so moving a name within the list changes nothing, while changing a
 * value breaks whatever was stored under it. No two names share a value.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's command ids. They are stored in the key mappings and in the
// MIDI-to-command map and addressed over OSC, so an id once given is never
// renumbered or reused.
namespace CommandIDs
{
enum : juce::CommandID
{
    // The framework's standard ids.
    quit = 0x1001,
    del = 0x1002,
    cut = 0x1003,
    copy = 0x1004,
    paste = 0x1005,
    selectAll = 0x1006,
    // selectAll and undo leave 0x1007 without a name here. The values match
    // juce::StandardApplicationCommandIDs, so framework code using those ids addresses the same
    // commands.
    undo = 0x1008,
    redo = 0x1009,

    // Files: open, save, recent files, export, import, song files on disk.
    openAudioFile = 0x100002,
    // openSongFile has the lower value, so list order is not id order. Values such as 0x100005 and
    // 0x100006 carry no name.
    openSongFile = 0x100001,
    saveSong = 0x100003,
    saveSongCopyTo = 0x100004,
    clearRecentFiles = 0x100007,
    // Exports take 0x100020 to 0x100025, and imports start at 0x100030.
    exportAudio = 0x100020,
    exportLyricLrc = 0x100021,
    exportLyricText = 0x100022,
    exportSongSheetPdf = 0x100023,
    exportSongText = 0x100024,
    exportSongMusicXml = 0x100025,
    importLyricLrc = 0x100030,
    importLyricText = 0x100031,
    downloadLyrics = 0x100032,
    showSongInFolder = 0x100050,
    showAudioInFolder = 0x100051,
    replaceAudio = 0x100052,

    // Application windows and settings.
    audioSettings = 0x200000,
    about = 0x200001,
    settings = 0x200003,
    checkForNewVersion = 0x20000c,
    documentation = 0x20000f,
    externalConnections = 0x200010,
    keyboardHelp = 0x200011,
    // karaokeWindow, 0x200013, falls between subSectionTrack and showWaveform, which belong to the
    // next group, because both groups share one number range. 0x200002, 0x20000d and 0x20000e
    // carry no name.
    karaokeWindow = 0x200013,
    videoTutorials = 0x200019,

    // Panels, tracks, main viewer and view scrolling.
    sidePanel = 0x200004,
    dockSidePanel = 0x200005,
    bottomPanel = 0x200006,
    timeSignatureTrack = 0x200007,
    sectionTrack = 0x200008,
    chordTrack = 0x200009,
    noteTrack = 0x20000a,
    controllerTrack = 0x20000b,
    subSectionTrack = 0x200012,
    showWaveform = 0x200014,
    showStems = 0x200015,
    showPitches = 0x200016,
    showToolsPanel = 0x200017,
    showAnalyzersPanel = 0x200018,
    lyricTrack = 0x20001a,
    showSongSheet = 0x20001b,
    togglePiano = 0x20001c,
    songSheetOptions = 0x20001d,
    scrollMinimum = 0x20001e,
    scrollContinuous = 0x20001f,
    scrollNone = 0x200020,
    mainWindowToFront = 0x200021,

    // Song information, section folding and song-sheet zoom.
    songInfo = 0x200100,
    expandAllSections = 0x200101,
    collapseAllSections = 0x200102,
    autoExpandSections = 0x200103,
    // The zoom steps run from songSheetZoomFirst to songSheetZoomLast inclusive, which is 0x20011b
    // - 0x200110 + 1 = 12 ids. Only the two ends are named, and no other name falls between them.
    songSheetZoomFirst = 0x200110, // 150 %
    songSheetZoomLast = 0x20011b, // 10 %

    // Transport.
    playPause = 0x300030,
    playFromLastStart = 0x300031,
    pausePlay = 0x300034,
    gotoStart = 0x300035,
    setLastPlayFrom = 0x300036,
    nextBar = 0x300038,
    previousBar = 0x300039,
    nextSection = 0x300040,
    previousSection = 0x300041,
    gotoEnd = 0x300042,
    previousNoteOrSubSection = 0x300043,
    nextNoteOrSubSection = 0x300044,
    previousNote = 0x300045,
    nextNote = 0x300046,
    previousSubSection = 0x300047,
    nextSubSection = 0x300048,
    // noteKeysMode, 0x300059, sits just after the looping block's last value, 0x300058, though it
    // is listed with transport.
    noteKeysMode = 0x300059,

    // Looping.
    loopToggle = 0x300050,
    loopBar = 0x300054,
    loopSection = 0x300055,
    loopBetweenNotes = 0x300056,
    loopSubSection = 0x300057,
    loopNoteOrSubSection = 0x300058,

    // View zoom and scroll.
    zoomIn = 0x300071,
    zoomOut = 0x300072,
    zoomReset = 0x300073,
    scrollLeft = 0x300074,
    scrollRight = 0x300075,
    zoomToSection = 0x300076,
    zoomToNotes = 0x300077,
    zoomToLoop = 0x300078,

    // Metronome, count-in and trainers.
    toggleMetronome = 0x300100,
    togglePhraseTrainer = 0x300101,
    toggleKeyTrainer = 0x300102,
    toggleCountIn = 0x300103,
    metronomeOnPlay = 0x300104,
    metronomeOptions = 0x300105,
    phraseTrainerPreviousTempo = 0x300106,
    phraseTrainerNextTempo = 0x300107,
    keyTrainerPreviousKey = 0x300108,
    keyTrainerNextKey = 0x300109,
    // toggleGrid jumps to 0x300110, leaving 0x30010a to 0x30010f without names.
    toggleGrid = 0x300110,

    // Analysis.
    reanalyzeSections = 0x301000,
    reanalyzeBeats = 0x301001,
    reanalyzeChords = 0x301002,
    reanalyzeKey = 0x301003,
    rerunAllAlgorithms = 0x301004,
    toggleStemActivation = 0x301005,
    generateStems = 0x301006,
    saveStems = 0x301007,
    openStemsFolder = 0x301008,
    // The BPM and beat-grid edits start a second run at 0x301020 within the analysis block.
    halveBpm = 0x301020,
    doubleBpm = 0x301021,
    shiftBeatsLeft = 0x301022,
    shiftBeatsRight = 0x301023,
    editBarTimes = 0x301024,
    editAsFixedBpm = 0x301025,
    modifyBarsInLoop = 0x301026,

    // Section, chord and Note markers.
    tidySections = 0x301300,
    deleteAllSections = 0x301301,
    tidySubSections = 0x301302,
    deleteAllSubSections = 0x301303,
    tidyChords = 0x301400,
    deleteAllChords = 0x301401,
    simplifyAllChords = 0x301405,
    simplifyChordsOptions = 0x301406,
    chordNotationTraditional = 0x301407,
    chordNotationRoman = 0x301408,
    chordNotationNashville = 0x301409,
    clickPlaysChords = 0x30140a,
    autoPlayChords = 0x30140b,
    autoTidyChords = 0x30140c,
    insertNoteMarker = 0x301500,

    // Loop moves.
    moveLoopLeft = 0x301800,
    moveLoopRight = 0x301801,
    moveLoopBarLeft = 0x301802,
    moveLoopBarRight = 0x301803,

    // Beat steps, nudges, loop edges, speed presets, spacebar action.
    setSpeed100 = 0x301900,
    setSpeed75 = 0x301901,
    setSpeed50 = 0x301902,
    setSpeed25 = 0x301903,
    // spacebarAction, and startPlay below it, sit in this block among the speed presets and
    // loop-edge steps.
    spacebarAction = 0x301904,
    previousBeat = 0x301905,
    nextBeat = 0x301906,
    nudgeBackward = 0x301907,
    nudgeForward = 0x301908,
    startPlay = 0x301909,
    expandLoopEndNextSection = 0x30190a,
    expandLoopStartPreviousSection = 0x30190b,
    expandLoopStartPreviousNoteOrSub = 0x30190c,
    expandLoopEndNextNoteOrSub = 0x30190d,
    expandLoopEndNextBar = 0x30190e,
    expandLoopStartPreviousBar = 0x30190f,
    // 0x301910 and 0x301911 carry no name, and neither do 0x30191a and 0x30191b below.
    expandLoopEndBit = 0x301912,
    expandLoopStartBit = 0x301913,
    reduceLoopEndPreviousSection = 0x301914,
    reduceLoopStartNextSection = 0x301915,
    reduceLoopStartNextNoteOrSub = 0x301916,
    reduceLoopEndPreviousNoteOrSub = 0x301917,
    reduceLoopEndPreviousBar = 0x301918,
    reduceLoopStartNextBar = 0x301919,
    reduceLoopEndBit = 0x30191c,
    reduceLoopStartBit = 0x30191d,
    expandLoopStartPreviousNote = 0x30191e,
    expandLoopEndNextNote = 0x30191f,
    reduceLoopStartNextNote = 0x301920,
    reduceLoopEndPreviousNote = 0x301921,
    expandLoopEndNextSubSection = 0x301922,
    expandLoopStartPreviousSubSection = 0x301923,
    reduceLoopEndPreviousSubSection = 0x301924,
    reduceLoopStartNextSubSection = 0x301925,
    // The remaining speed presets run from 0x301926 to 0x30192d, after the loop-edge ids, so the
    // speed ids do not follow the order of the percentages.
    setSpeed90 = 0x301926,
    setSpeed80 = 0x301927,
    setSpeed70 = 0x301928,
    setSpeed60 = 0x301929,
    setSpeed40 = 0x30192a,
    setSpeed30 = 0x30192b,
    setSpeed20 = 0x30192c,
    setSpeed10 = 0x30192d,

    // Tempo steps.
    tempoUp1 = 0x302100,
    tempoUp5 = 0x302101,
    tempoDown1 = 0x302102,
    tempoDown5 = 0x302103,

    // Note editing in the pitch viewer.
    pitchViewerFirst = 0x302200,
    // Note-editing commands form the inclusive range 0x302200 to 0x302224, which is 37 ids; only
    // the ends are named.
    pitchViewerLast = 0x302224,

    // Stem mixer and stem track display.
    stemMixerEnable = 0x305000,
    stemMixerDisable = 0x305001,
    // The stem ids jump from 0x305001 to 0x305026, and the values between them carry no name.
    resetStemTrackHeights = 0x305026,
    resetStemTrackOrder = 0x305027,
    stemMixerToggle = 0x305028,
    stemsAsMono = 0x305029,
    stemsColourBackground = 0x30502a,

    // Playlist playback.
    playlistPrevious = 0x306000,
    playlistNext = 0x306001,
    playlistRandom = 0x306002,
    playlistFromTop = 0x306003,
    showPlaylist = 0x306004,
    playlistAutoAdvance = 0x306005,

    // Main window sizes.
    windowSize1200x768 = 0x390000,
    windowSize1920x1080 = 0x390001,
    windowSize1366x768 = 0x390002,
    // The largest value, 0x390003, fits easily in the int that juce::CommandID is.
    windowSize1280x720 = 0x390003,
};
} // namespace CommandIDs
