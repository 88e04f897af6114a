/*
 * Tests how AppFileOpener routes dropped or given paths, using fake services that record each call
 * as one text line, so each drop's effect reads as a list of lines. The fixture owns the pending
 * sidebar action the opener writes to and a folder under the home directory for created files. It
 * also holds switches the fakes read: count-in, shift key, start playing, whether a document
 * switch is accepted and whether a playlist is readable. drop() clears the calls and the pending
 * action, opens the path, checks that focus was requested last and returns the other lines.
 */
#include "app/AppFileOpener.h"
#include "document/SongDocument.h"

#include <gtest/gtest.h>

namespace
{
// Installs itself as the current logger for its lifetime and puts the previous logger back when
// destroyed.
struct TestLog : juce::Logger
{
    TestLog() { previous = juce::Logger::getCurrentLogger(), juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
    juce::Logger* previous = nullptr;
};

// The opener over recording fakes: every service call is written down as one line.
class AppFileOpenerTest : public ::testing::Test
{
protected:
    // m_opener is the last member, so m_pending and every flag its services read are constructed
    // before it. The drop folder is created only after the opener exists.
    AppFileOpenerTest()
        : m_opener(makeServices(), m_pending)
    {
        m_folder = juce::File("~/drops");
        m_folder.createDirectory();
    }

    AppFileOpener::Services makeServices()
    {
        AppFileOpener::Services s;
        s.isAudioFile = [](const juce::File& f) { return f.hasFileExtension("wav"); };
        s.songForAudio = [this](const juce::File&) { return m_existingSong; };
        s.isCountInRunning = [this] { return m_countIn; };
        s.isShiftDown = [this] { return m_shift; };
        s.startPlayingWhenLoaded = [this] { return m_startPlaying; };
        // The mode passed to makeDocument is recorded with the file name, or "new" for an empty
        // File, so tests can tell how each document was opened.
        s.makeDocument = [this](const juce::File& f, int mode)
        {
            record("document " + (f == juce::File() ? juce::String("new") : f.getFileName()) + " mode "
                   + juce::String(mode));
            return std::make_shared<SongDocument>(f);
        };
        s.createSongForAudio = [this](SongDocument&, const juce::File& f)
        {
            record("song for audio " + f.getFileName());
            return juce::Result::ok();
        };
        s.createSongForStems = [this](SongDocument&, const std::vector<juce::File>& stems)
        {
            record("song for " + juce::String((int)stems.size()) + " stems");
            return juce::Result::ok();
        };
        // Returns m_switchAccepted. When it is false, the tests expect no pending sidebar action
        // and failure results from the open calls.
        s.editDocument = [this](std::shared_ptr<SongDocument>)
        {
            record("switch");
            return m_switchAccepted;
        };
        s.openPlaylist = [this](const juce::File& f)
        {
            record("playlist " + f.getFileName());
            return m_playlistReadable;
        };
        s.addRecentPlaylist = [this](const juce::File& f) { record("recent playlist " + f.getFileName()); };
        s.importLrc = [this](const juce::File& f)
        {
            record("lyrics " + f.getFileName());
            return true;
        };
        s.loadReferenceLabels = [this](const juce::File& f) { record("labels " + f.getFileName()); };
        s.loadReferenceBeats = [this](const juce::File& f) { record("beats " + f.getFileName()); };
        s.importMidi = [this](const juce::File& f) { record("midi " + f.getFileName()); };
        s.showWarning = [this](const juce::String& title, const juce::String& message)
        { record("warning " + title + " | " + message); };
        s.showSidebarTab = [this](PendingSidebarAction a) { record("sidebar " + juce::String((int)a)); };
        s.focusMainContent = [this] { record("focus"); };
        return s;
    }

    void record(const juce::String& line) { m_calls.add(line); }

    // Writes one character into the file so that it exists, creating any parent folders on the
    // way.
    juce::File makeFile(const juce::String& relativePath)
    {
        auto f = m_folder.getChildFile(relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText("x");
        return f;
    }

    // What one drop did, focus left out; the calls are cleared for the next drop.
    juce::StringArray drop(const juce::File& f)
    {
        m_calls.clear();
        // Resetting the pending action lets each drop's effect on it be checked on its own.
        m_pending = PendingSidebarAction::None;
        m_opener.openDroppedOrGivenFile(f.getFullPathName());
        // Every drop, refusals included, ends by asking for focus. Only that last line is checked
        // and then removed.
        EXPECT_EQ(m_calls[m_calls.size() - 1], "focus") << f.getFullPathName();
        m_calls.removeString("focus");
        return m_calls;
    }

    juce::File m_folder;
    juce::File m_existingSong;
    bool m_countIn = false;
    bool m_shift = false;
    bool m_startPlaying = true;
    bool m_switchAccepted = true;
    bool m_playlistReadable = true;
    juce::StringArray m_calls;
    PendingSidebarAction m_pending = PendingSidebarAction::None;
    AppFileOpener m_opener;
};
} // namespace

TEST_F(AppFileOpenerTest, EachKindOfFileGoesWhereItBelongs)
{
    // Extensions match in any letter case. A .txt file counts as reference labels inside a
    // "segments" folder and as beats elsewhere. A playlist is opened, added to the recent list and
    // switches the sidebar tab.
    const struct
    {
        const char* path;
        juce::StringArray calls;
    } cases[] = {
        // MIDI in any letter case.
        { "take.MID", { "midi take.MID" } },
        { "take.mid", { "midi take.mid" } },
        { "take.Midi", { "midi take.Midi" } },
        // A text file in a folder of segments is a label file; elsewhere it holds beats.
        { "segments/notes.txt", { "labels notes.txt" } },
        { "x.txt", { "beats x.txt" } },
        { "x.beats", { "beats x.beats" } },
        { "chords.lab", { "labels chords.lab" } },
        { "song.sections", { "labels song.sections" } },
        { "words.lrc", { "lyrics words.lrc" } },
        { "list.czpl", { "playlist list.czpl", "recent playlist list.czpl", "sidebar 2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(drop(makeFile(c.path)), c.calls);
        // None of these file kinds loads a song, so nothing stays pending.
        EXPECT_EQ(m_pending, PendingSidebarAction::None);
    }
}

TEST_F(AppFileOpenerTest, AnUnknownFileIsLoggedAndShown)
{
    TestLog log;
    const auto f = makeFile("notes.docx");
    EXPECT_EQ(drop(f),
              juce::StringArray("warning Invalid File Dropped. | The file dropped is not a recognized file:\n\n'"
                                + f.getFullPathName()));
    // The unknown file is both logged and shown as a warning that quotes its full path.
    EXPECT_EQ(log.lines, juce::StringArray("File dropped '" + f.getFullPathName() + "' is not a recognized file."));

    // A playlist that can't be read says so, and the log line keeps its open quote only.
    m_playlistReadable = false;
    const auto list = makeFile("broken.czpl");
    EXPECT_EQ(
        drop(list),
        juce::StringArray({ "playlist broken.czpl", "warning Playlist is not a valid Cadenzo Playlist file. | " }));
    EXPECT_EQ(log.lines[1], "Failed opening (corrupted) playlist: '" + list.getFullPathName());
}

TEST_F(AppFileOpenerTest, FoldersMakeANewSongForTheirStemsOrAreRefused)
{
    // The single warning shown for every folder or path that yields no usable set of files.
    const juce::StringArray inadequate { "warning Inadequate Files | Either Too many or no files were dropped." };

    // A project folder without its own song file.
    auto project = m_folder.getChildFile("Take.czsong");
    ASSERT_TRUE(project.createDirectory());
    // A project folder holding only a differently named .song file counts as having no files.
    makeFile("Take.czsong/Other.song");
    EXPECT_EQ(drop(project), inadequate);

    // More than twenty audio files, no file at all, an empty folder.
    for (int i = 0; i < 21; ++i)
        makeFile("many/" + juce::String(i) + ".wav");
    // Twenty-one audio files are too many, and neither a missing path nor an empty File has
    // anything to open.
    EXPECT_EQ(drop(m_folder.getChildFile("many")), inadequate);
    EXPECT_EQ(drop(m_folder.getChildFile("nothing-here.wav")), inadequate);
    EXPECT_EQ(drop(juce::File()), inadequate);
    EXPECT_EQ(m_pending, PendingSidebarAction::None);

    // Three audio files are the stems of a new song.
    for (auto name : { "bass.wav", "drums.wav", "vocals.wav" })
        makeFile(juce::String("band/") + name);
    makeFile("band/readme.txt");
    // The readme is ignored. The three .wav files become a new document in mode 2, and a song is
    // built from them as stems.
    EXPECT_EQ(drop(m_folder.getChildFile("band")),
              juce::StringArray({ "document new mode 2", "song for 3 stems", "switch" }));
    EXPECT_EQ(m_pending, PendingSidebarAction::SongLoaded);

    // A project folder with its song opens the song.
    const auto song = makeFile("Take.czsong/Take.song");
    // Once Take.song sits in Take.czsong, dropping the folder opens that song in mode 1.
    EXPECT_EQ(drop(project), juce::StringArray({ "document Take.song mode 1", "switch" }));
    EXPECT_EQ(m_pending, PendingSidebarAction::SongLoaded);
}

TEST_F(AppFileOpenerTest, AudioReusesItsSongUnlessShiftIsHeld)
{
    const auto audio = makeFile("take.wav");
    m_existingSong = makeFile("songs/take.czsong/take.song");

    // songForAudio returns an existing song, so it is opened instead of a new one being made.
    EXPECT_EQ(drop(audio), juce::StringArray({ "document take.song mode 1", "switch" }));
    EXPECT_EQ(m_pending, PendingSidebarAction::SongLoaded);

    // With shift held, a new song is made from the audio even though one exists. Turning
    // start-playing off does not change the recorded calls.
    m_shift = true;
    m_startPlaying = false;
    EXPECT_EQ(drop(audio), juce::StringArray({ "document new mode 0", "song for audio take.wav", "switch" }));
    EXPECT_EQ(m_pending, PendingSidebarAction::SongLoaded);

    // Without a song of its own a new one is made too.
    m_shift = false;
    // The song returned for the audio does not exist, so a new one is made.
    m_existingSong = m_folder.getChildFile("songs/missing.song");
    EXPECT_EQ(drop(audio), juce::StringArray({ "document new mode 0", "song for audio take.wav", "switch" }));
}

TEST_F(AppFileOpenerTest, ARefusedSwitchOpensNothing)
{
    const auto audio = makeFile("take.wav");
    const auto song = makeFile("take.song");
    m_switchAccepted = false;
    // A refused switch makes openAudioFile return false and openSongFile return nullptr, and a
    // dropped file leaves nothing pending.
    EXPECT_FALSE(m_opener.openAudioFile(audio, true));
    EXPECT_EQ(m_opener.openSongFile(song.getFullPathName(), AppFileOpener::startFromSetting), nullptr);
    drop(audio);
    EXPECT_EQ(m_pending, PendingSidebarAction::None);
    m_switchAccepted = true;
    EXPECT_TRUE(m_opener.openAudioFile(audio, true));
    // A .txt file is not audio under the fake isAudioFile, so opening it fails without a switch.
    EXPECT_FALSE(m_opener.openAudioFile(makeFile("take.txt"), true));

    // While a count-in runs song files are refused; audio still starts a new song.
    m_countIn = true;
    // During a count-in, the dropped song records no call besides focus. Audio still makes a new
    // document, here in mode 2.
    EXPECT_EQ(drop(song), juce::StringArray());
    EXPECT_EQ(m_pending, PendingSidebarAction::None);
    EXPECT_EQ(drop(audio), juce::StringArray({ "document new mode 2", "song for audio take.wav", "switch" }));
}
