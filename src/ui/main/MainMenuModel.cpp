/*
 * Builds the application's menu bar from the command manager's commands. getMenuBarNames gives the
 * fixed top-level names, and getMenuForIndex rebuilds the matching popup on each opening, choosing
 * items by the menu name and by the main viewer the services report. Recent songs are the only
 * non-command items: makeRecentSongsMenu numbers them from recentSongBaseId, and menuItemSelected
 * maps a chosen id back to a path by fetching the recent list again.
 */
#include "ui/main/MainMenuModel.h"

#include "ui/main/CommandIDs.h"

namespace
{
// The order here is the menu bar's left-to-right order, and each name must match a branch in
// getMenuForIndex, or that menu opens empty.
const char* const menuNames[] = { "File",  "Edit",   "View",  "Metronome",  "Bars",     "Chords", "Sections",
                                  "Stems", "Lyrics", "Notes", "Song Sheet", "Playlist", "Help" };

// Command items, a 0 standing for a separator.
void addItems(juce::PopupMenu& menu, juce::ApplicationCommandManager& commands,
              std::initializer_list<juce::CommandID> ids)
{
    // A 0 in the list adds a separator, so two zeros in a row give two separators.
    for (auto id : ids)
        if (id == 0)
            menu.addSeparator();
        else
            menu.addCommandItem(&commands, id);
}
} // namespace

MainMenuModel::MainMenuModel(juce::ApplicationCommandManager& commandManager, Services services)
    : m_commandManager(commandManager)
    , m_services(std::move(services))
{
    // Watching the manager makes the menu bar refresh when command info or key mappings change.
    setApplicationCommandManagerToWatch(&commandManager);
}

juce::StringArray MainMenuModel::getMenuBarNames()
{
    return juce::StringArray(menuNames, static_cast<int>(std::size(menuNames)));
}

juce::PopupMenu MainMenuModel::makeRecentSongsMenu()
{
    juce::PopupMenu recent;
    const auto paths = m_services.recentSongs ? m_services.recentSongs() : juce::StringArray();
    // Ids come from the list index, not the count added, so a skipped path leaves a gap: with
    // paths 0 and 2 valid, the ids are 256 and 258, and 258 still maps back to paths[2].
    for (int i = 0; i < paths.size(); ++i)
        if (paths[i].isNotEmpty() && juce::File::isAbsolutePath(paths[i]) && juce::File(paths[i]).existsAsFile())
            recent.addItem(recentSongBaseId + i, paths[i], true, false);
    // The clear command is added only when at least one existing file was listed; otherwise the
    // submenu stays empty.
    if (recent.containsAnyActiveItems())
    {
        recent.addSeparator();
        recent.addCommandItem(&m_commandManager, CommandIDs::clearRecentFiles);
    }
    return recent;
}

juce::PopupMenu MainMenuModel::getMenuForIndex(int, const juce::String& menuName)
{
    using namespace CommandIDs;
    auto& commands = m_commandManager;
    juce::PopupMenu menu;
    // -1 when no viewer callback is set, the same value used while the main panels do not exist.
    const int viewer = m_services.mainViewer ? m_services.mainViewer() : -1;
    if (menuName == "File")
    {
        addItems(menu, commands, { openAudioFile, openSongFile });
        menu.addSubMenu("Open Recent", makeRecentSongsMenu(), true);
        addItems(menu, commands, { saveSong, saveSongCopyTo, 0, showSongInFolder, showAudioInFolder, replaceAudio, 0 });
        juce::PopupMenu exports;
        addItems(exports, commands, { exportSongSheetPdf, exportSongText, exportSongMusicXml });
        menu.addSubMenu("Export Song", exports, true);
        addItems(menu, commands, { exportAudio });
    }
    else if (menuName == "Edit")
        addItems(
            menu, commands,
            { undo, redo, 0, cut, copy, paste, del, selectAll, 0, noteKeysMode, 0, songInfo, externalConnections });
    else if (menuName == "View")
    {
        addItems(menu, commands,
                 { timeSignatureTrack, sectionTrack, subSectionTrack, chordTrack, controllerTrack, noteTrack,
                   lyricTrack, 0, showWaveform, showStems, showPitches, showSongSheet, 0, togglePiano, bottomPanel,
                   sidePanel, 0, karaokeWindow, 0 });
        juce::PopupMenu scrolling;
        addItems(scrolling, commands, { scrollMinimum, scrollContinuous, scrollNone });
        menu.addSubMenu("View scrolling", scrolling, true);
        menu.addSeparator();
        juce::PopupMenu fit;
        // Fixed texts here take the place of the commands' own names inside this submenu.
        fit.addCommandItem(&commands, zoomToSection, "current Section");
        fit.addCommandItem(&commands, zoomToNotes, "current Notes");
        fit.addCommandItem(&commands, zoomToLoop, "loop");
        menu.addSubMenu("Zoom to fit", fit, true);
    }
    else if (menuName == "Metronome")
    {
        menu.addCommandItem(&commands, toggleMetronome, "Play Metronome");
        menu.addCommandItem(&commands, metronomeOptions, "Options...");
        menu.addSeparator();
        menu.addCommandItem(&commands, toggleCountIn, "Enable Count-in");
        menu.addCommandItem(&commands, metronomeOnPlay, "Enable on Play");
    }
    else if (menuName == "Bars")
        addItems(menu, commands,
                 { halveBpm, doubleBpm, shiftBeatsLeft, shiftBeatsRight, 0, modifyBarsInLoop, 0, editBarTimes,
                   editAsFixedBpm, 0, reanalyzeBeats });
    else if (menuName == "Chords")
        addItems(menu, commands,
                 { chordNotationTraditional, chordNotationRoman, chordNotationNashville, 0, autoPlayChords,
                   clickPlaysChords, autoTidyChords, 0, tidyChords, simplifyChordsOptions, 0, reanalyzeChords });
    else if (menuName == "Sections")
        addItems(menu, commands, { tidySections, 0, reanalyzeSections });
    else if (menuName == "Stems")
    {
        menu.addCommandItem(&commands, generateStems, "Generate Stems...");
        addItems(menu, commands, { saveStems, openStemsFolder, 0, stemsAsMono, stemsColourBackground });
    }
    else if (menuName == "Lyrics")
        addItems(menu, commands,
                 { downloadLyrics, importLyricLrc, importLyricText, 0, exportLyricLrc, exportLyricText });
    else if (menuName == "Notes")
    {
        // The pitch-view toggle is left out while the pitches viewer (2) is the main viewer.
        if (viewer != 2)
            addItems(menu, commands, { showPitches, 0 });
        // These ids are command items like the rest, and each needs a command target that lists
        // it.
        addItems(menu, commands,
                 { 0x302209, 0x302208, 0, 0x302213, 0x302214, 0x302215, 0, 0x302205, 0x302224, 0, 0x302200, 0x302201,
                   0x302202, 0x302207, 0x302211 });
    }
    else if (menuName == "Song Sheet")
    {
        // With no main panels (-1), the Song Sheet menu is returned empty.
        if (viewer >= 0)
        {
            // The song-sheet toggle is left out while the song sheet (3) is the main viewer.
            if (viewer != 3)
                addItems(menu, commands, { showSongSheet, 0 });
            addItems(menu, commands,
                     { songSheetOptions, 0, collapseAllSections, expandAllSections, autoExpandSections, 0,
                       exportSongSheetPdf, exportSongText, exportSongMusicXml, 0 });
            juce::PopupMenu zoom;
            // Each zoom id's label is found by its offset from songSheetZoomFirst, so the id range
            // can hold no more than the twelve labels.
            for (juce::CommandID id = songSheetZoomFirst; id <= songSheetZoomLast; ++id)
            {
                static const char* const percents[]
                    = { "150%", "120%", "100%", "90%", "80%", "70%", "60%", "50%", "40%", "30%", "20%", "10%" };
                zoom.addCommandItem(&commands, id, percents[id - songSheetZoomFirst]);
            }
            menu.addSubMenu("Zoom", zoom, true);
        }
    }
    else if (menuName == "Playlist")
        addItems(menu, commands,
                 { playlistNext, playlistPrevious, playlistFromTop, 0, playlistAutoAdvance, playlistRandom, 0,
                   showPlaylist });
    else if (menuName == "Help")
        addItems(menu, commands, { keyboardHelp, documentation, videoTutorials, 0, checkForNewVersion });
    return menu;
}

void MainMenuModel::menuItemSelected(int menuItemID, int)
{
    const auto paths = m_services.recentSongs ? m_services.recentSongs() : juce::StringArray();
    // The list is fetched again here, so an id matches the path shown only while the list is
    // unchanged since the menu opened; ids outside the current list, including all command ids
    // below 256, are ignored here.
    if (menuItemID < recentSongBaseId || menuItemID >= recentSongBaseId + paths.size())
        return;
    // For id 258 this reads paths[2].
    const auto& path = paths[menuItemID - recentSongBaseId];
    // A relative path is passed on as a default juce::File rather than being resolved against the
    // working directory.
    if (m_services.openRecentSong)
        m_services.openRecentSong(juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File());
}
