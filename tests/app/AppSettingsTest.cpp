/*
 * Tests how AppSettings loads, migrates and saves the settings file at its default location, which
 * each test writes or reads directly. Helpers install raw XML, wrap AppSettings attributes in a
 * minimal file, capture log output and flatten label sets into "name colour" strings. The tests
 * cover first-run defaults and seeded theme and label-set folders, step-by-step version migration,
 * recent-list pruning, recovery from unreadable files, default folders, small static helpers, how
 * tree changes reach the stored values, and waiting for another process's file lock. Some
 * expectations, such as ~/Documents not existing, only hold when the home directory starts without
 * these files.
 */
#include "app/AppSettings.h"
#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
juce::File settingsFile()
{
    return AppSettings::defaultFileOptions().getDefaultFile();
}

juce::File fixture(const char* name)
{
    // Fixtures are read from the source tree whose path is given at build time.
    return juce::File(CADENZO_SOURCE_DIR "/tests/fixtures/settings").getChildFile(name);
}

void installSettingsFile(const juce::String& text)
{
    // Creates the settings folder first, since the file is written before any AppSettings exists.
    ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(settingsFile().replaceWithText(text));
}

juce::String settingsWithAppTree(const juce::String& appSettingsAttributes)
{
    // A PROPERTIES document with a single AppSettings value. That is enough for tests that only
    // vary its attributes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"AppSettings\">\n    <AppSettings "
        + appSettingsAttributes + "/>\n  </VALUE>\n</PROPERTIES>\n";
}

// Collects what the program logs while it lives.
struct LogCapture : juce::Logger
{
    // Unlike the logger in the file-opener tests, this one sets the current logger to nullptr on
    // destruction rather than restoring the previous one.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

juce::StringArray labelNamesAndColours(const juce::ValueTree& set)
{
    juce::StringArray result;
    for (const auto& label : set)
        result.add(label[IDs::name].toString() + " " + label[IDs::color].toString());
    return result;
}

// Returns the shell's status. 0 means the command, here xmllint, succeeded.
int run(const juce::String& command)
{
    return std::system(command.toRawUTF8());
}
} // namespace

TEST(AppSettings, FirstRunWritesCurrentSettingsAndSeedsTheUserFolders)
{
    LogCapture log;
    {
        // The settings are marked ready to save and destroyed at the end of this scope, before the
        // file is inspected.
        auto settings = AppSettings::loadAtStartUp({});
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isLoaded());
        settings->setReadyToSave(true);
    }

    const auto file = settingsFile();
    EXPECT_EQ(file.getFullPathName(),
              juce::File("~/.config/Veltrano/Cadenzo Pro/Cadenzo.settings.xml").getFullPathName());
    ASSERT_TRUE(file.existsAsFile());

    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    juce::StringArray trees;
    // Collects the names of values that hold a child tree, in file order, skipping plain values
    // and the key mappings.
    for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
        if (auto* child = value->getFirstChildElement(); child != nullptr && child->getTagName() != "KEYMAPPINGS")
            trees.add(value->getStringAttribute("name"));
    EXPECT_EQ(trees.joinIntoString(","), "AppSettings,UiState,WindowPos,Layout,ExternalConnections,MarkerLabelSets,"
                                         "PianoBar,SongSheet,AudioSettings");

    auto* app = xml->getChildByAttribute("name", "AppSettings")->getFirstChildElement();
    EXPECT_EQ(app->getIntAttribute("SettingsVersion"), 10);
    EXPECT_EQ(app->getIntAttribute("MidiExpOptions"), 519);
    EXPECT_EQ(app->getStringAttribute("ThemeFilename"), "");
    EXPECT_FALSE(app->getBoolAttribute("UseOpenGL", true));
    EXPECT_EQ(app->getStringAttribute("AudioDir"), juce::File("~/Music").getFullPathName());
    EXPECT_EQ(app->getStringAttribute("SongDir"), juce::File("~/Documents/Cadenzo/Songs").getFullPathName());

    const auto folder = file.getParentDirectory();
    const auto themes = folder.getChildFile("themes").findChildFiles(juce::File::findFiles, false, "*.theme");
    // Counts of seeded files: 14 themes, plus 12 section, 5 chord and 6 stem label sets. The 23
    // sets are counted again in the seeding test.
    EXPECT_EQ(themes.size(), 14);
    for (const char* kind : { "Chords", "Sections", "Stems" })
    {
        SCOPED_TRACE(kind);
        const auto sets = folder.getChildFile("marker_label_sets").getChildFile(kind).findChildFiles(
            juce::File::findFiles, false, "*.mset");
        EXPECT_EQ(sets.size(), juce::String(kind) == "Sections" ? 12 : juce::String(kind) == "Chords" ? 5 : 6);
    }
    const auto quoted = [](const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
    // Checks that the settings file and every seeded theme and label set are well-formed XML. This
    // needs xmllint on the path.
    EXPECT_EQ(run("xmllint --noout " + quoted(file) + " " + quoted(folder) + "/themes/*.theme " + quoted(folder)
                  + "/marker_label_sets/*/*.mset"),
              0);

    EXPECT_TRUE(log.lines.contains("Loading AppSettings..."));
    EXPECT_TRUE(log.lines.contains("    ...loaded"));
    EXPECT_FALSE(log.lines.contains("Error reading settings file. Setting to default values."));
}

TEST(AppSettings, VersionOneMigratesStepByStep)
{
    installSettingsFile(fixture("v1.settings.xml").loadFileAsString());
    AppSettings settings(AppSettings::defaultFileOptions());

    // The v1 fixture passes through every step up to version 10.
    EXPECT_EQ(int(settings.m_settings[IDs::SettingsVersion]), 10);
    EXPECT_EQ(settings.m_settings[IDs::ThemeFilename].toString(), "");
    EXPECT_EQ(int(settings.m_settings[IDs::MidiExpOptions]), 515);
    EXPECT_FALSE(bool(settings.m_settings[IDs::UseOpenGL]));

    // Legacy top-level keys moved into their trees, as text, and left the file.
    EXPECT_EQ(settings.m_uiState["AutoScroll"].toString(), "0");
    EXPECT_EQ(settings.getAutoScroll(), 0);
    EXPECT_EQ(settings.m_uiState["CB.ShowTime"].toString(), "1");
    EXPECT_EQ(settings.m_windowPos["MainWindowPosition"].toString(), "10 20 800 600");
    EXPECT_EQ(settings.m_windowPos["SettingsDlg.ActiveTab"].toString(), "2");
    for (const char* key : { "AutoScroll", "CB.ShowTime", "MainWindowPosition", "SettingsDlg.ActiveTab" })
        EXPECT_FALSE(settings.getPropertiesFile().containsKey(key)) << key;

    // Label schemes: upgraded to version 5, then the first minor-chord label dropped.
    const auto& sets = settings.m_markerLabelSets;
    // Label schemes are upgraded along with the settings. The expected strings pin the names and
    // colours in their stored order.
    EXPECT_EQ(int(sets[IDs::version]), 5);
    EXPECT_EQ(labelNamesAndColours(sets.getChildWithName(IDs::ChordLabelSet)).joinIntoString("|"),
              "*maj FFAABBCC|*:m FFF7F7F7|*m FF040506");
    const auto sections = labelNamesAndColours(sets.getChildWithName(IDs::SectionLabelSet));
    ASSERT_EQ(sections.size(), 15);
    EXPECT_EQ(sections[1], "Riff* ffAE9FFF");
    EXPECT_EQ(sections[14], "M* FFE0E0E0");
    EXPECT_EQ(labelNamesAndColours(sets.getChildWithName(IDs::LyricLabelSet)).joinIntoString("|"),
              "<default> FFFCF7B2|... FFFCF7B2|male ff3bb8eb|female fff6a1e9|duet ffbd73ef");
}

TEST(AppSettings, MiddleVersionRunsOnlyTheLaterSteps)
{
    // Starting from v4, the legacy-key step is skipped, so AutoScroll stays a top-level key with
    // its stored value of 2.
    installSettingsFile(fixture("v4.settings.xml").loadFileAsString());
    AppSettings settings(AppSettings::defaultFileOptions());

    EXPECT_EQ(int(settings.m_settings[IDs::SettingsVersion]), 10);
    EXPECT_EQ(settings.m_settings[IDs::ThemeFilename].toString(), "");
    EXPECT_FALSE(bool(settings.m_settings[IDs::UseOpenGL]));
    EXPECT_EQ(int(settings.m_settings[IDs::MidiExpOptions]), 519);
    // Only files below version 2 carry legacy keys worth moving.
    EXPECT_EQ(settings.getAutoScroll(), 2);
    EXPECT_TRUE(settings.getPropertiesFile().containsKey("AutoScroll"));

    const auto& sets = settings.m_markerLabelSets;
    EXPECT_EQ(int(sets[IDs::version]), 5);
    EXPECT_EQ(labelNamesAndColours(sets.getChildWithName(IDs::ChordLabelSet)).joinIntoString("|"),
              "*maj FFAABBCC|*:m FFF7F7F7|*7 FF070707");
    EXPECT_EQ(sets.getChildWithName(IDs::LyricLabelSet).getNumChildren(), 1);
}

TEST(AppSettings, LateVersionStepsApplyByTheirBounds)
{
    const struct
    {
        const char* attributes;
        const char* themeFilename;
        bool useOpenGL;
        int midiExpOptions;
    } cases[] = {
        { R"(SettingsVersion="2" ThemeFilename="Cadenzo.theme")", "", false, 519 },
        { R"(SettingsVersion="6" ThemeFilename="Ocean.theme")", "", false, 519 },
        { R"(SettingsVersion="7" ThemeFilename="Ocean.theme" UseOpenGL="1")", "Ocean.theme", false, 519 },
        { R"(SettingsVersion="8" ThemeFilename="Ocean.theme" UseOpenGL="1" MidiExpOptions="3")", "Ocean.theme",
          true, 515 },
        { R"(SettingsVersion="9" UseOpenGL="1" MidiExpOptions="3")", "", true, 3 },
        { R"(SettingsVersion="10" UseOpenGL="1" MidiExpOptions="3")", "", true, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        installSettingsFile(settingsWithAppTree(c.attributes));
        AppSettings settings(AppSettings::defaultFileOptions());
        EXPECT_EQ(int(settings.m_settings[IDs::SettingsVersion]), 10);
        EXPECT_EQ(settings.m_settings[IDs::ThemeFilename].toString(), c.themeFilename);
        EXPECT_EQ(bool(settings.m_settings[IDs::UseOpenGL]), c.useOpenGL);
        EXPECT_EQ(int(settings.m_settings[IDs::MidiExpOptions]), c.midiExpOptions);
    }
}

TEST(AppSettings, RecentListsKeepExistingFilesAndThreePlaylists)
{
    juce::StringArray playlists, songs;
    // Five existing playlists are listed. The recent-playlist list keeps only the first three, and
    // the recent-file list drops the missing gone.song.
    for (int i = 0; i < 5; ++i)
    {
        auto f = juce::File("~/lists").getChildFile("list" + juce::String(i) + ".czpl");
        ASSERT_TRUE(f.create());
        playlists.add(f.getFullPathName());
    }
    songs.add(playlists[0]);
    songs.add(juce::File("~/gone.song").getFullPathName());
    songs.add(playlists[1]);

    // The newline entity separates entries inside one val attribute.
    installSettingsFile("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"RecentPlaylists\" val=\""
                        + playlists.joinIntoString("&#10;") + "\"/>\n  <VALUE name=\"RecentFiles\" val=\""
                        + songs.joinIntoString("&#10;") + "\"/>\n</PROPERTIES>\n");
    AppSettings settings(AppSettings::defaultFileOptions());

    EXPECT_EQ(settings.m_recentPlaylists.getAllFilenames(),
              juce::StringArray(playlists[0], playlists[1], playlists[2]));
    EXPECT_EQ(settings.m_recentFiles.getAllFilenames(), juce::StringArray(playlists[0], playlists[1]));
}

TEST(AppSettings, UnreadableFileIsSetAsideAndDefaultsTakeOver)
{
    const juce::String garbage = "this is not a settings file";
    installSettingsFile(garbage);

    LogCapture log;
    // Loading a garbage file still succeeds with defaults at version 10, and logs the read error
    // exactly once.
    auto settings = AppSettings::loadAtStartUp({});
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isLoaded());
    EXPECT_EQ(int(settings->m_settings[IDs::SettingsVersion]), 10);
    int errors = 0;
    for (const auto& line : log.lines)
        errors += line == "Error reading settings file. Setting to default values." ? 1 : 0;
    EXPECT_EQ(errors, 1);

    // Nothing is lost: the unreadable file is kept beside the new one.
    const auto kept = settingsFile().getSiblingFile("Cadenzo.settings.unreadable.xml");
    ASSERT_TRUE(kept.existsAsFile());
    EXPECT_EQ(kept.loadFileAsString(), garbage);

    // Destroying the settings leaves a parseable settings file in place of the garbage.
    settings.reset();
    EXPECT_NE(juce::parseXML(settingsFile()), nullptr);
}

TEST(AppSettings, ResetSetsTheFileAsideAndIgnoresAFolderInItsPlace)
{
    LogCapture log;
    // With no file there is nothing to reset, so nothing is logged.
    AppSettings::resetSettingsFile();
    EXPECT_TRUE(log.lines.isEmpty());

    // A folder in the file's place is neither logged nor removed.
    ASSERT_TRUE(settingsFile().createDirectory());
    AppSettings::resetSettingsFile();
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(settingsFile().isDirectory());
    ASSERT_TRUE(settingsFile().deleteRecursively());

    installSettingsFile(settingsWithAppTree(R"(SettingsVersion="10")"));
    AppSettings::resetSettingsFile();
    // Only the first of the two log lines is pinned; the second is compared with itself. The file
    // is moved aside under the "unreadable" name.
    EXPECT_EQ(log.lines, juce::StringArray("Resetting the settings file...", log.lines[1]));
    EXPECT_FALSE(settingsFile().exists());
    EXPECT_TRUE(settingsFile().getSiblingFile("Cadenzo.settings.unreadable.xml").existsAsFile());
}

TEST(AppSettings, CurrentFileSeedsOnlyAMissingFolder)
{
    {
        // A first load seeds the themes and label-set folders. Then one theme is edited and all
        // label sets are deleted, so only the label sets are missing.
        auto first = AppSettings::loadAtStartUp({});
        first->setReadyToSave(true);
    }
    const auto folder = settingsFile().getParentDirectory();
    auto edited = folder.getChildFile("themes").findChildFiles(juce::File::findFiles, false, "*.theme")[0];
    ASSERT_TRUE(edited.replaceWithText("mine"));
    ASSERT_TRUE(folder.getChildFile("marker_label_sets").deleteRecursively());

    LogCapture log;
    AppSettings settings(AppSettings::defaultFileOptions());
    EXPECT_FALSE(log.lines.joinIntoString("\n").contains("Copying default themes"));
    EXPECT_TRUE(log.lines.joinIntoString("\n").contains("Copying default marker label sets to user directory: "));
    EXPECT_EQ(edited.loadFileAsString(), "mine");
    // All 23 label sets are copied back, while the edited theme keeps its text.
    EXPECT_EQ(folder.getChildFile("marker_label_sets").findChildFiles(juce::File::findFiles, true, "*.mset").size(), 23);
}

TEST(AppSettings, MissingFoldersFallBackToTheirDefaults)
{
    const auto existing = juce::File("~/MyAudio");
    ASSERT_TRUE(existing.createDirectory());
    // The existing AudioDir is kept. A nonexistent, an empty and a relative path each fall back to
    // their defaults.
    installSettingsFile(settingsWithAppTree("SettingsVersion=\"10\" AudioDir=\"" + existing.getFullPathName()
                                            + "\" OtherDir=\"/no/such/folder\" SongDir=\"\" PlaylistDir=\"relative\""));
    AppSettings settings(AppSettings::defaultFileOptions());

    EXPECT_EQ(settings.getAudioDir(), existing.getFullPathName());
    EXPECT_EQ(settings.getOtherDir(), juce::File("~/Music").getFullPathName());
    EXPECT_EQ(settings.getSongDir(), juce::File("~/Documents/Cadenzo/Songs").getFullPathName());
    EXPECT_EQ(settings.getPlaylistDir(), juce::File("~/Documents/Cadenzo/Playlist").getFullPathName());
    // The lyric export folders default to the music folder, not to the chosen audio folder.
    EXPECT_EQ(settings.getLyricExpLrcDir(), juce::File("~/Music").getFullPathName());
    EXPECT_EQ(settings.getLyricExpTextDir(), juce::File("~/Music").getFullPathName());
    EXPECT_EQ(settings.getLastExportMusicXmlDir(), juce::File("~/Documents/Cadenzo").getFullPathName());
}

TEST(AppSettings, DefaultFolders)
{
    const struct
    {
        juce::Identifier key;
        juce::String folder;
    } cases[] = {
        { IDs::AudioDir, juce::File("~/Music").getFullPathName() },
        { IDs::OtherDir, juce::File("~/Music").getFullPathName() },
        { IDs::SongDir, juce::File("~/Documents/Cadenzo/Songs").getFullPathName() },
        { IDs::PlaylistDir, juce::File("~/Documents/Cadenzo/Playlist").getFullPathName() },
        { IDs::StemCacheDir, juce::File("~/Documents/Cadenzo/Stems").getFullPathName() },
        { IDs::StemModelDir, juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                 .getSiblingFile("resources")
                                 .getFullPathName() },
        { IDs::DevMode, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.toString());
        // Each default is computed without touching the disk. The check below the loop confirms
        // that no folder was created.
        EXPECT_EQ(AppSettings::getDefaultDir(c.key), c.folder);
    }
    EXPECT_FALSE(juce::File("~/Documents").exists()) << "defaults create nothing";
}

TEST(AppSettings, SmallAccessors)
{
    // Spaces in the tip name are kept as they are inside the identifier.
    EXPECT_EQ(AppSettings::getTipSuppressedId(" Metro Tip ").toString(), "Tip. Metro Tip .Suppressed");

    juce::ValueTree tree(IDs::AppSettings);
    // Setting false leaves the tree untouched: no property is added, and an earlier true stays.
    AppSettings::setUseGpu(tree, false);
    EXPECT_FALSE(tree.hasProperty(IDs::UseGpu));
    AppSettings::setUseGpu(tree, true);
    AppSettings::setUseGpu(tree, false);
    EXPECT_TRUE(bool(tree[IDs::UseGpu]));

    // A missing property reads as 0, and the string "2" reads as 2.
    EXPECT_EQ(AppSettings::getChordNotationFormat(tree), 0);
    tree.setProperty(IDs::ChordNotationFormat, "2", nullptr);
    EXPECT_EQ(AppSettings::getChordNotationFormat(tree), 2);

    const auto settingsFolder = juce::File("~/cfg/settings.xml");
    // The label-set folder is placed beside the given file, and it exists after the call.
    const auto labelSets = AppSettings::getMarkerLabelSetsDir(settingsFolder);
    EXPECT_EQ(labelSets.getFullPathName(), juce::File("~/cfg/marker_label_sets").getFullPathName());
    EXPECT_TRUE(labelSets.isDirectory());
}

TEST(AppSettings, SongProjectFolder)
{
    const auto base = juce::File("~/songs");
    const struct
    {
        const char* songFile;
        const char* folder;
        bool created;
    } cases[] = {
        { "Rock/Song.song", "Rock/Song.czsong", true },
        { "Rock/Song.czsong/Song.song", "Rock/Song.czsong", false },
        { "Rock/Song.CZSONG/Song.song", "Rock/Song.CZSONG", false },
        { "My Song.v2.song", "My Song.v2.czsong", true },
    };
    // Cases: a song outside a .czsong folder gets a sibling folder named after it, which is
    // created. Inside one, in any letter case, that folder is returned. Only the last extension is
    // replaced, so "My Song.v2" keeps its dot.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.songFile);
        const auto songFile = base.getChildFile(c.songFile);
        ASSERT_TRUE(songFile.getParentDirectory().createDirectory());
        const auto folder = AppSettings::getSongProjectFolder(songFile, true);
        EXPECT_EQ(folder.getFullPathName(), base.getChildFile(c.folder).getFullPathName());
        EXPECT_TRUE(folder.isDirectory());
    }
    // With create set to false, the folder is only computed and not made.
    EXPECT_FALSE(AppSettings::getSongProjectFolder(base.getChildFile("Other.song"), false).exists());
    // Without an application (and so without a current song) there is no folder.
    EXPECT_EQ(AppSettings::getSongProjectFolder(true), juce::File());
}

TEST(AppSettings, ChangesOfListenedTreesReachTheFileValues)
{
    AppSettings settings(AppSettings::defaultFileOptions());
    auto& file = settings.getPropertiesFile();

    // A UiState change alone does not reach the stored text. The next AppSettings change writes
    // both trees.
    settings.m_uiState.setProperty("SB.ActiveTab", 2, nullptr);
    EXPECT_FALSE(file.getValue("UiState").contains("SB.ActiveTab"));

    settings.m_settings.setProperty(IDs::LoadLastSong, false, nullptr);
    EXPECT_TRUE(file.getValue("AppSettings").contains("LoadLastSong=\"0\""));
    EXPECT_TRUE(file.getValue("UiState").contains("SB.ActiveTab=\"2\""));
}

// Another running copy holding the settings lock holds our write back until it lets go.
TEST(AppSettings, WritesWaitForAnotherCopyHoldingTheLock)
{
    AppSettings settings(AppSettings::defaultFileOptions());
    settings.m_settings.setProperty(IDs::LoadLastSong, false, nullptr);

    // The lock file lives in /var/tmp when that exists, otherwise in /tmp, and is named after the
    // logon user.
    const auto lockFile = juce::File("/var/tmp").isDirectory() ? juce::File("/var/tmp") : juce::File("/tmp");
    const auto lockPath = lockFile.getChildFile("Cadenzo.settings." + juce::SystemStats::getLogonName());
    const auto ready = juce::File("~/lock-held");
    juce::ChildProcess holder;
    // The child process takes an exclusive lock, creates the ready marker and keeps the lock for
    // 1.5 seconds.
    ASSERT_TRUE(holder.start(juce::StringArray { "/usr/bin/python3", "-c",
                                                 "import fcntl, sys, time\n"
                                                 "f = open(sys.argv[1], 'a')\n"
                                                 "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                                 "open(sys.argv[2], 'w').close()\n"
                                                 "time.sleep(1.5)\n",
                                                 lockPath.getFullPathName(), ready.getFullPathName() }));
    // Waits up to 10 seconds for the marker, so the save is attempted only while the lock is held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready.exists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ready.exists());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(settings.getPropertiesFile().saveIfNeeded());
    // A save taking at least 800 milliseconds shows the write waited for the lock, and the new
    // value is on disk afterwards.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_TRUE(settingsFile().loadFileAsString().contains("LoadLastSong=\"0\""));
    holder.waitForProcessToFinish(5000);
}
