#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class SongDocument;

// What the side bar shows once a load has finished.
enum class PendingSidebarAction : int32_t
{
    None = 0,
    SongLoaded = 1,
    PlaylistLoaded = 2,
};

// Turns one path into an open song, playlist, lyric, reference track or note
// import, by the kind of file: a file dropped on the main window, opened in the
// file browser, given at launch or the most recent song. Everything it needs of
// the running application comes through its services, so the choice of what to
// do is the same with recording fakes. Message thread only.
class AppFileOpener
{
public:
    // Start-playing modes of a new song document.
    static constexpr int stayStopped = 0;
    static constexpr int startForSongFile = 1;
    static constexpr int startForAudioFile = 2;
    static constexpr int startFromSetting = 3;

    struct Services
    {
        // Whether an audio reader format knows the file.
        std::function<bool(const juce::File&)> isAudioFile;
        // The song file made earlier for an audio file (or a folder of stems); empty or missing when none.
        std::function<juce::File(const juce::File&)> songForAudio;
        std::function<bool()> isCountInRunning;
        // The Shift key is down now.
        std::function<bool()> isShiftDown;
        // "OnAudioSongLoadedStartPlaying" of the settings.
        std::function<bool()> startPlayingWhenLoaded;
        // A document for the song file (an empty file: a new song) with the start-playing mode.
        std::function<std::shared_ptr<SongDocument>(const juce::File&, int)> makeDocument;
        std::function<juce::Result(SongDocument&, const juce::File& audio)> createSongForAudio;
        std::function<juce::Result(SongDocument&, const std::vector<juce::File>& stems)> createSongForStems;
        // Starts the switch to the document; false when refused.
        std::function<bool(std::shared_ptr<SongDocument>)> editDocument;
        // Opens and activates the playlist; false when it can't be read.
        std::function<bool(const juce::File&)> openPlaylist;
        std::function<void(const juce::File&)> addRecentPlaylist;
        // Reads LRC lyrics into the song; false when the file holds none.
        std::function<bool(const juce::File&)> importLrc;
        std::function<void(const juce::File&)> loadReferenceLabels;
        std::function<void(const juce::File&)> loadReferenceBeats;
        std::function<void(const juce::File&)> importMidi;
        std::function<void(const juce::String& title, const juce::String& message)> showWarning;
        std::function<void(PendingSidebarAction)> showSidebarTab;
        std::function<void()> focusMainContent;
    };

    AppFileOpener(Services services, PendingSidebarAction& pendingSidebarAction);

    // Opens one path by its kind; a folder is taken as a set of external stems.
    void openDroppedOrGivenFile(const juce::String& path);
    // True when a switch to a song for the audio was started.
    bool openAudioFile(const juce::File& audio, bool lookForExistingSong);
    // The document the window switches to, or none when nothing was opened.
    std::shared_ptr<SongDocument> openSongFile(const juce::String& path, int startPlayingMode);
    // True when the playlist was opened and activated.
    bool openPlaylistFile(const juce::File& file);

private:
    void openFolder(const juce::File& folder);
    bool switchToNewSong(const std::function<juce::Result(SongDocument&)>& create);
    int newSongStartMode() const;

    Services m_services;
    PendingSidebarAction& m_pendingSidebarAction;
};
