/*
 * Holds the fixed table of the application's own commands and answers two questions about it: the
 * list of their ids, and the row for one id. Both read the same static array, so a row added there
 * is at once listed and describable. The list keeps the table's order.
 */
#include "app/AppCommandTable.h"

#include "ui/main/CommandIDs.h"

namespace
{
using namespace CommandIDs;

// Each row gives the id, the menu name, a description that may be empty, the category, and the
// default keys. The keys are empty when the command has none; the settings row carries two key
// descriptions in one comma-separated string.
const MainCommandRow rows[] = {
    { openAudioFile, "Open audio file...", "Open an audio file for analysis", "General", "" },
    { openSongFile, "Open song file...", "Open a song file", "General", "Cmd+O" },
    { karaokeWindow, "Karaoke Lyrics Window", "Toggle showing the karaoke lyrics windows", "View", "Alt+K" },
    { keyboardHelp, "Show keyboard help", "", "General", "" },
    { documentation, "Documentation", "", "General", "" },
    { videoTutorials, "Video tutorials", "", "General", "" },
    { checkForNewVersion, "Check for new version", "", "General", "" },
    { about, "About Cadenzo Pro", "", "General", "" },
    { audioSettings, "Change the audio device settings", "", "General", "" },
    { settings, "Settings...", "Show the application settings dialog", "General", "Cmd+Comma, Cmd+Shift+S" },
    { externalConnections, "External Connections...", "Show the external connections editor", "Editing", "Alt+D" },
    { clearRecentFiles, "Clear Recent Files", "Clears all recent files from the menu", "General", "" },
    { toggleMetronome, "Toggle Metronome", "Toggle whether the metronome plays", "Tools", "M" },
    { toggleCountIn, "Toggle Count-in", "Toggle whether a count-in timer is displayed when played", "Tools", "K" },
    { metronomeOptions, "Metronome Options...", "Edit metronome options", "Tools", "" },
    { metronomeOnPlay, "Enable Metronome on play", "Enable metronome when playing", "Tools", "" },
    { togglePhraseTrainer, "Toggle Phrase Trainer",
      "Toggle whether the Phrase Trainer is enabled (Note: a Loop must be active before Trainer can be enabled)",
      "Tools", "" },
    { toggleKeyTrainer, "Toggle Key Trainer",
      "Toggle whether the Key Trainer is enabled (Note: a Loop must be active before Trainer can be enabled)", "Tools",
      "" },
    { phraseTrainerPreviousTempo, "Phrase Trainer Previous Tempo", "Phrase Trainer: Go to the previous Tempo", "Tools",
      "" },
    { phraseTrainerNextTempo, "Phrase Trainer Next Tempo", "Phrase Trainer: Go to the next Tempo", "Tools", "" },
    { keyTrainerPreviousKey, "Key Trainer Previous Key", "Key Trainer: Go to the previous Key", "Tools", "" },
    { keyTrainerNextKey, "Key Trainer Next Key", "Key Trainer: Go to the next Key", "Tools", "" },
    { windowSize1200x768, "Set Window 1200x768", "", "View", "" },
    { windowSize1920x1080, "Set Window 1920x1080", "", "View", "" },
    { windowSize1366x768, "Set Window 1366x768", "", "View", "" },
    { windowSize1280x720, "Set Window 1280x720", "", "View", "" },
};

} // namespace

namespace AppCommandTable
{
const juce::Array<juce::CommandID>& ids()
{
    // Built on the first call only, through the language's once-only initialisation of a local
    // static. Later calls return the same array without walking the table again.
    static const juce::Array<juce::CommandID> list = []
    {
        juce::Array<juce::CommandID> all;
        for (const auto& row : rows)
            all.add(row.id);
        return all;
    }();
    return list;
}

// A linear walk over the table; with a duplicate id the first row wins. The returned pointer leads
// into the static table, so it stays valid for the whole run.
const MainCommandRow* find(juce::CommandID id)
{
    for (const auto& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}
} // namespace AppCommandTable
