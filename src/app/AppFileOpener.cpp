/*
 * Decides from a path what to open and leaves the work to the injected services. An existing song
 * goes through makeDocument then editDocument. A new song goes through makeDocument, a create
 * callback, and editDocument. A successful song load sets the shared pending side-bar action to
 * SongLoaded for the owner to act on later, while a playlist asks the side bar directly. Both
 * path-taking entry points turn a project folder into the song file inside it before testing that
 * the file exists.
 */
#include "app/AppFileOpener.h"

#include "document/SongDocument.h"
#include "document/SongFolders.h"
#include "separation/StemFolders.h"

namespace
{
bool isExistingFile(const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}

// A label file is recognised by a .lab extension, any extension containing "sec", or a parent
// folder whose name contains "segment". For example, "intro.sections" counts, and so does "x.txt"
// inside a "segments" folder.
bool isLabelFile(const juce::File& file)
{
    return file.hasFileExtension("lab") || file.getFileExtension().contains("sec")
        || file.getParentDirectory().getFileName().contains("segment");
}
} // namespace

AppFileOpener::AppFileOpener(Services services, PendingSidebarAction& pendingSidebarAction)
    : m_services(std::move(services))
    , m_pendingSidebarAction(pendingSidebarAction)
{
}

// New songs made from audio start playing only when the setting asks for it, and then in the
// audio-file mode rather than the song-file one.
int AppFileOpener::newSongStartMode() const
{
    return m_services.startPlayingWhenLoaded() ? startForAudioFile : stayStopped;
}

// Makes an empty document first (an empty file means a new song) and lets the caller fill it. The
// switch happens only when filling succeeded; a failed creation is logged and the half-built
// document is dropped.
bool AppFileOpener::switchToNewSong(const std::function<juce::Result(SongDocument&)>& create)
{
    auto document = m_services.makeDocument({}, newSongStartMode());
    if (document == nullptr)
        return false;
    const auto created = create(*document);
    if (created.failed())
    {
        juce::Logger::writeToLog("ERROR: could not create a song: " + created.getErrorMessage());
        return false;
    }
    return m_services.editDocument(std::move(document));
}

void AppFileOpener::openDroppedOrGivenFile(const juce::String& path)
{
    // An empty path gives the default file, which fails the existence test below and so takes the
    // folder branch.
    auto file = path.isEmpty() ? juce::File() : juce::File(path);
    if (file.isDirectory() && file.hasFileExtension(".czsong"))
        file = songFileInProjectFolder(file);

    // A folder is not an existing file, so folders, missing paths and unresolved project folders
    // all go to openFolder. Tests run in order and the first match wins: audio is recognised
    // before any extension test, and a .txt inside a "segment" folder is taken as labels before
    // the beats test.
    if (!isExistingFile(file))
        openFolder(file);
    else if (m_services.isAudioFile(file))
    {
        // Holding Shift opens the audio as a new song instead of the one made for it earlier.
        if (openAudioFile(file, !m_services.isShiftDown()))
            m_pendingSidebarAction = PendingSidebarAction::SongLoaded;
    }
    else if (file.hasFileExtension("song"))
    {
        if (openSongFile(file.getFullPathName(), startFromSetting) != nullptr)
            m_pendingSidebarAction = PendingSidebarAction::SongLoaded;
    }
    else if (file.hasFileExtension("czpl"))
    {
        // A playlist reports its tab straight away through the optional showSidebarTab, not
        // through the pending action.
        if (openPlaylistFile(file) && m_services.showSidebarTab)
            m_services.showSidebarTab(PendingSidebarAction::PlaylistLoaded);
    }
    else if (file.hasFileExtension("lrc"))
        m_services.importLrc(file);
    else if (isLabelFile(file))
        m_services.loadReferenceLabels(file);
    else if (file.hasFileExtension("beats;txt"))
        m_services.loadReferenceBeats(file);
    // MIDI files are imported whatever the letter case of their extension.
    else if (file.hasFileExtension("mid;midi"))
        m_services.importMidi(file);
    else
    {
        juce::Logger::writeToLog("File dropped '" + file.getFullPathName() + "' is not a recognized file.");
        m_services.showWarning("Invalid File Dropped.",
                               "The file dropped is not a recognized file:\n\n'" + file.getFullPathName());
    }

    // Focus returns to the main content after every path, whether or not anything opened.
    if (m_services.focusMainContent)
        m_services.focusMainContent();
}

void AppFileOpener::openFolder(const juce::File& folder)
{
    const auto audioFiles = findAudioFilesInFolder(folder, m_services.isAudioFile);
    if (audioFiles.isEmpty())
    {
        m_services.showWarning("Inadequate Files", "Either Too many or no files were dropped.");
        return;
    }

    // With Shift down the lookup is skipped, so the stems always make a new song. Otherwise the
    // earlier song is looked up by the folder that holds the first audio file found.
    const auto song
        = m_services.isShiftDown() ? juce::File() : m_services.songForAudio(audioFiles.getFirst().getParentDirectory());
    if (!isExistingFile(song))
    {
        // Copied into a vector because the create callback takes one; the lambda captures it by
        // reference and uses it only while switchToNewSong runs.
        const std::vector<juce::File> stems(audioFiles.begin(), audioFiles.end());
        if (switchToNewSong([&](SongDocument& document) { return m_services.createSongForStems(document, stems); }))
            m_pendingSidebarAction = PendingSidebarAction::SongLoaded;
    }
    else if (openSongFile(song.getFullPathName(), startFromSetting) != nullptr)
        m_pendingSidebarAction = PendingSidebarAction::SongLoaded;
}

bool AppFileOpener::openAudioFile(const juce::File& audio, bool lookForExistingSong)
{
    if (!isExistingFile(audio) || !m_services.isAudioFile(audio))
        return false;

    // When the lookup is off or finds no existing song, a new song is built from the audio.
    const auto song = lookForExistingSong ? m_services.songForAudio(audio) : juce::File();
    if (isExistingFile(song))
        return openSongFile(song.getFullPathName(), startFromSetting) != nullptr;
    return switchToNewSong([&](SongDocument& document) { return m_services.createSongForAudio(document, audio); });
}

std::shared_ptr<SongDocument> AppFileOpener::openSongFile(const juce::String& path, int startPlayingMode)
{
    auto file = path.isEmpty() ? juce::File() : juce::File(path);
    if (file.isDirectory() && file.hasFileExtension(".czsong"))
        file = songFileInProjectFolder(file);
    // Refused while a count-in runs, and for anything but an existing .song file once project
    // folders are resolved.
    if (!isExistingFile(file) || !file.hasFileExtension(".song") || m_services.isCountInRunning())
        return nullptr;

    // Example: with the start-playing setting on, mode 3 becomes 1; with it off, 0.
    if (startPlayingMode == startFromSetting)
        startPlayingMode = m_services.startPlayingWhenLoaded() ? startForSongFile : stayStopped;
    auto document = m_services.makeDocument(file, startPlayingMode);
    // The document is returned only when the switch to it was accepted.
    if (document == nullptr || !m_services.editDocument(document))
        return nullptr;
    return document;
}

bool AppFileOpener::openPlaylistFile(const juce::File& file)
{
    if (!isExistingFile(file) || !file.hasFileExtension(".czpl"))
        return false;
    if (!m_services.openPlaylist(file))
    {
        juce::Logger::writeToLog("Failed opening (corrupted) playlist: '" + file.getFullPathName());
        m_services.showWarning("Playlist is not a valid Cadenzo Playlist file.", {});
        return false;
    }
    juce::Logger::writeToLog("Opened and activated playlist: '" + file.getFullPathName());
    // Added to the recent playlists only after a successful open; the callback may be absent.
    if (m_services.addRecentPlaylist)
        m_services.addRecentPlaylist(file);
    return true;
}
