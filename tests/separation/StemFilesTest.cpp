/*
 * Tests how StemsDataModel finds, names and places stem files. SongHost answers the model's
 * questions about the current song, and its findSongStemFiles reads back through the model itself.
 * Folders builds a settings tree with a stem cache and a songs folder under a test folder. It
 * installs an extension-only audio check and the host, and can load stem track names as if from a
 * song. Cases cover write and read folders, an older cache layout, the 20-file limit of a stem
 * folder, name matching and cleaning, and the written extension.
 */
#include "separation/StemsDataModel.h"

#include "audio/AudioStemController.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"
#include "separation/StemFolders.h"

#include "../audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The song's side of the stems model: the song file, its tags and the player's choice.
struct SongHost : StemsDataModel::Host
{
    explicit SongHost(StemsDataModel& m)
        : model(m)
    {
    }
    juce::Array<juce::File> findSongStemFiles() override
    {
        // Looks in the read folder using the model's own readability check, not the tests'
        // extension check.
        return model.findStemFiles(model.getStemFolder(true),
                                   [this](const juce::File& f) { return model.isReadableAudioFile(f); });
    }
    void selectPlaybackSource(bool stems) override { selections.push_back(stems); }
    juce::File getSongFile() override { return songFile; }
    juce::File getAudioFile() override { return audioFile; }
    juce::StringArray getSongTitleArtistAlbum() override { return { "Title é", "The Artist", "An Album" }; }

    StemsDataModel& model;
    juce::File songFile;
    juce::File audioFile;
    std::vector<bool> selections;
};

bool isAudioByExtension(const juce::File& file)
{
    // Only the extension is checked, so the one-character files touch writes count as audio.
    return file.hasFileExtension(".wav;.flac;.ogg");
}

// A folder below this test's HOME with the stem cache and the songs folder set.
struct Folders
{
    Folders()
    {
        settings.setProperty(IDs::StemCacheDir, root.getChildFile("Stems").getFullPathName(), nullptr);
        settings.setProperty(IDs::SongDir, root.getChildFile("Songs").getFullPathName(), nullptr);
        model.setSettingsTree(settings);
        model.setAudioFileCheck(isAudioByExtension);
        model.setHost(&host);
    }
    void setTracks(const juce::StringArray& names)
    {
        juce::ValueTree stems(IDs::Stems);
        for (const auto& name : names)
        {
            juce::ValueTree track(IDs::StemTrack);
            track.setProperty(IDs::StemName, name, nullptr);
            stems.appendChild(track, nullptr);
        }
        model.RestoreTracksFromSong(stems);
    }
    static void touch(const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText("x");
    }

    AudioTestFolder files;
    juce::File root = files.folder();
    juce::ValueTree settings { "AppSettings" };
    StemsDataModel model;
    // Declared after model because it holds a reference to it.
    SongHost host { model };
};
} // namespace

TEST(StemFilesTest, StemFoldersForWritingAndReading)
{
    struct Case
    {
        const char* name;
        const char* songFile; // below the root
        bool toSongFolder;
        bool projectHasStems;
        const char* writeFolder;
        const char* readFolder;
    };
    // For example, Songs/Rock/Song A.czsong/Song A.song is cached at Stems/Rock/Song A.stems. With
    // the song-folder setting it writes into the project's stems folder, but reads from there only
    // once that folder holds audio. Project stems are read even with the setting off.
    const Case cases[] = {
        { "song in a project", "Songs/Rock/Song A.czsong/Song A.song", false, false, "Stems/Rock/Song A.stems",
          "Stems/Rock/Song A.stems" },
        { "lone song outside the songs folder", "Music/Song B.song", false, false, "Stems/Music/Song B.stems",
          "Stems/Music/Song B.stems" },
        { "song directly in the songs folder", "Songs/Song C.song", false, false, "Stems/Song C.stems",
          "Stems/Song C.stems" },
        { "to the song folder, none there yet", "Songs/Rock/Song A.czsong/Song A.song", true, false,
          "Songs/Rock/Song A.czsong/stems", "Stems/Rock/Song A.stems" },
        { "to the song folder, stems there", "Songs/Rock/Song A.czsong/Song A.song", true, true,
          "Songs/Rock/Song A.czsong/stems", "Songs/Rock/Song A.czsong/stems" },
        { "project stems are read whatever the setting", "Songs/Rock/Song A.czsong/Song A.song", false, true,
          "Stems/Rock/Song A.stems", "Songs/Rock/Song A.czsong/stems" },
        { "no song", "", false, false, "Stems", "Stems" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Folders f;
        f.settings.setProperty(IDs::SaveStemsToSongFolder, c.toSongFolder, nullptr);
        f.host.songFile = juce::String(c.songFile).isEmpty() ? juce::File() : f.root.getChildFile(c.songFile);
        if (c.projectHasStems)
            Folders::touch(f.root.getChildFile("Songs/Rock/Song A.czsong/stems/Bass.flac"));
        EXPECT_EQ(f.model.getStemFolder(false), f.root.getChildFile(c.writeFolder));
        EXPECT_EQ(f.model.getStemFolder(true), f.root.getChildFile(c.readFolder));
        // Working out either folder never creates the cache folder.
        EXPECT_FALSE(f.root.getChildFile("Stems").exists()) << "never created";
    }
}

TEST(StemFilesTest, OlderCacheLayoutIsReadOnlyWhenItHoldsAudio)
{
    Folders f;
    f.host.songFile = f.root.getChildFile("Songs/Song A.song");
    // The older layout uses the audio file's folder name with the colon dropped, so "My: Band"
    // becomes Stems/My Band/Song A.
    f.host.audioFile = f.root.getChildFile("Music/My: Band/Song A.mp3");
    const auto older = f.root.getChildFile("Stems/My Band/Song A");
    older.createDirectory();
    // While that older folder is empty, reading falls back to the current cache path.
    EXPECT_EQ(f.model.getStemFolder(true), f.root.getChildFile("Stems/Song A.stems")) << "empty: not used";
    Folders::touch(older.getChildFile("Drums.wav"));
    EXPECT_EQ(f.model.getStemFolder(true), older);
}

TEST(StemFilesTest, MoreThanTwentyAudioFilesAreNoStemFolderYetStemFilesAreStillFound)
{
    Folders f;
    f.host.songFile = f.root.getChildFile("Songs/Rock/Song A.czsong/Song A.song");
    const auto project = f.root.getChildFile("Songs/Rock/Song A.czsong/stems");
    juce::StringArray names;
    // 21 audio files is one more than a stem folder may hold.
    for (int i = 0; i < 21; ++i)
    {
        names.add("t" + juce::String(i));
        Folders::touch(project.getChildFile(names[i] + ".wav"));
    }
    Folders::touch(project.getChildFile("notes.txt"));
    f.setTracks(names);

    // Over 20 files, findAudioFilesInFolder returns nothing and the folder is not a stem folder.
    // Stem files are still found by track name: all 21.
    EXPECT_TRUE(findAudioFilesInFolder(project, isAudioByExtension).isEmpty());
    EXPECT_FALSE(isStemFolder(project, isAudioByExtension));
    EXPECT_EQ(f.model.getStemFolder(true), f.root.getChildFile("Stems/Rock/Song A.stems"));
    EXPECT_EQ(f.model.findStemFiles(project, isAudioByExtension).size(), 21);

    // Down to 20 files, the project folder becomes the read folder.
    project.getChildFile("t20.wav").deleteFile();
    EXPECT_EQ(findAudioFilesInFolder(project, isAudioByExtension).size(), 20);
    EXPECT_EQ(f.model.getStemFolder(true), project);
}

TEST(StemFilesTest, StemFileNamesCaseAndFolderKinds)
{
    Folders f;
    const auto folder = f.root.getChildFile("set");
    Folders::touch(folder.getChildFile("vocals.flac"));
    // Two tracks differing only in letter case match just the file with the same case.
    f.setTracks({ "Vocals", "vocals" });
    const auto found = f.model.findStemFiles(folder, isAudioByExtension);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], folder.getChildFile("vocals.flac")) << "letter case counts";

    struct Kind
    {
        const char* folder;
        int audioFiles;
        bool stemFolder;
    };
    // A folder counts as a stem folder with 1 to 20 audio files, or whenever its name ends in
    // .stems in any letter case, even with 0 or 21 files.
    const Kind kinds[] = {
        { "plain", 0, false },  { "one", 1, true },    { "Song.STEMS", 0, true },
        { "twenty", 20, true }, { "many", 21, false }, { "many.stems", 21, true },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.folder);
        const auto dir = f.root.getChildFile("kinds").getChildFile(k.folder);
        dir.createDirectory();
        for (int i = 0; i < k.audioFiles; ++i)
            Folders::touch(dir.getChildFile(juce::String(i) + ".ogg"));
        EXPECT_EQ(isStemFolder(dir, isAudioByExtension), k.stemFolder);
    }
}

TEST(StemFilesTest, NamesFromSongFilesBecomeLegalFileNamesInsideTheFolder)
{
    struct Case
    {
        const char* stemName;
        int track;
        const char* base;
    };
    // Path separators, dots and characters illegal in file names are removed. A name left empty
    // becomes "Stem n", where n is the track index plus 1, for example track 3 gives "Stem 4".
    const Case cases[] = {
        { "Vocals", 0, "Vocals" }, { "the rest", 2, "the rest" },
        { "", 3, "Stem 4" },       { ".flac", 0, "flac" },
        { "../x", 1, "x" },        { "a/b", 0, "ab" },
        { "..", 4, "Stem 5" },     { "Bass: \"low\"?", 0, "Bass low" },
        { "  ", 0, "Stem 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stemName);
        EXPECT_EQ(StemsDataModel::stemFileBaseName(c.stemName, c.track), c.base);
    }

    // Found again by the same rule.
    Folders f;
    const auto folder = f.root.getChildFile("set");
    Folders::touch(folder.getChildFile("x.wav"));
    Folders::touch(folder.getChildFile("Stem 2.wav"));
    // Files come back in track order, each found under the cleaned name of its track.
    f.setTracks({ "../x", "" });
    EXPECT_EQ(f.model.findStemFiles(folder, isAudioByExtension),
              juce::Array<juce::File>({ folder.getChildFile("x.wav"), folder.getChildFile("Stem 2.wav") }));
}

TEST(StemFilesTest, TheWrittenExtensionFollowsTheSetting)
{
    struct Case
    {
        juce::var setting;
        const char* extension;
    };
    // A missing or empty setting gives .flac. Any other value gets a leading dot if it lacks one,
    // so "wav" and ".wav" both give .wav.
    const Case cases[]
        = { { juce::var(), ".flac" }, { "", ".flac" }, { "ogg", ".ogg" }, { "wav", ".wav" }, { ".wav", ".wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting.toString());
        Folders f;
        if (!c.setting.isVoid())
            f.settings.setProperty(IDs::StemAudioFormat, c.setting, nullptr);
        EXPECT_EQ(f.model.getStemFileExtension(), c.extension);
    }
}
