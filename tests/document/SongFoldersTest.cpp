/*
 * Checks the free functions that decide where song files, audio paths and pitch caches live.
 * songFileForAudioFile maps an audio path to a song path under the song folder, copying the audio
 * file's subfolders when mirroring is on. storableAudioFilePath and resolveAudioFilePath turn
 * audio paths into a stored form and find them again. pitchCacheFileName turns group names into
 * file names that are safe to use. songFileInProjectFolder and pitchCacheFolder find a project's
 * song file and its pitch folder. The SongWorld fixture supplies the settings, the world folder
 * and its path and writeFile helpers.
 */
#include "document/SongFolders.h"
#include "document/SongTestSupport.h"

#include <cstring>

namespace
{
using SongFoldersPlaces = SongWorld;
} // namespace

// Each case makes at most one existing file or folder, then the audio, then checks the song path.
// For example, with mirroring on, "Music/Rock/a.mp3" keeps its "Rock/" subfolder and gives
// "S/Rock/a.song". A file outside the known folders keeps only its parent folder:
// "Volumes/X/Tracks/b.wav" gives "S/Tracks/b.song". A project folder a.czsong counts only when it
// holds a.song.
TEST_F(SongFoldersPlaces, SongFileForAudioFile)
{
    struct Case
    {
        const char* name;
        bool mirror;
        const char* audio; // below the world's folder, or absolute
        const char* existing; // made before the look-up ("" for none; a trailing "/" makes a folder)
        const char* expected;
    };
    const Case cases[] = {
        { "new, mirrored", true, "Music/Rock/a.mp3", "", "S/Rock/a.song" },
        { "project found", true, "Music/Rock/a.mp3", "S/Rock/a.czsong/a.song", "S/Rock/a.czsong/a.song" },
        { "lone file found", true, "Music/Rock/a.mp3", "S/Rock/a.song", "S/Rock/a.song" },
        { "project without its song file", true, "Music/Rock/a.mp3", "S/Rock/a.czsong/", "S/Rock/a.song" },
        { "project named after another song", true, "Music/Rock/a.mp3", "S/Rock/a.czsong/b.song", "S/Rock/a.song" },
        { "plain file named like a project", true, "Music/Rock/a.mp3", "S/Rock/a.czsong", "S/Rock/a.czsong" },
        { "deeper folders", true, "Music/Live/1999/a.flac", "", "S/Live/1999/a.song" },
        { "top of the audio folder", true, "Music/a.mp3", "", "S/a.song" },
        { "other folder", true, "Other/Demos/d.wav", "", "S/Demos/d.song" },
        { "outside both folders", true, "Volumes/X/Tracks/b.wav", "", "S/Tracks/b.song" },
        { "not mirrored", false, "Music/Rock/a.mp3", "", "S/a.song" },
        { "not mirrored, project found", false, "Music/Rock/a.mp3", "S/a.czsong/a.song", "S/a.czsong/a.song" },
        { "stem folder in the cache", true, "Stems/Rock/a.stems/", "S/Rock/a.stems.czsong/a.stems.song",
          "S/Rock/a.song" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reset the world so files left by the previous case cannot be found by this look-up.
        freshWorld();
        setSetting("MirrorAudioDirForSongs", c.mirror);

        const juce::String existing(c.existing);
        // A trailing slash makes a folder. In the "project without its song file" case an empty
        // a.czsong is passed over, and the lone a.song path is given.
        if (existing.endsWithChar('/'))
            ASSERT_TRUE(path(existing).createDirectory());
        else if (existing.isNotEmpty())
            writeFile(existing, "<SongData/>");

        const juce::String audioName(c.audio);
        const auto audio = path(audioName);
        // The audio can be a folder. The stem case makes "Stems/Rock/a.stems/" and expects
        // S/Rock/a.song, even though a project named a.stems.czsong exists.
        if (audioName.endsWithChar('/'))
            ASSERT_TRUE(audio.createDirectory());
        else
            writeFile(audioName, "audio");

        // Folders are read only after setSetting, so this case's mirror flag is used.
        const auto folders = SongFolders::fromSettings(m_settings->m_settings);
        EXPECT_EQ(songFileForAudioFile(audio, folders).getFullPathName(), path(c.expected).getFullPathName());
    }
}

// With no settings the song and stem cache folders take their defaults and mirroring is on.
TEST_F(SongFoldersPlaces, UnsetFoldersTakeTheirDefaults)
{
    const auto folders = SongFolders::fromSettings(juce::ValueTree("AppSettings"));
    EXPECT_EQ(folders.songDir.getFullPathName(), AppSettings::getDefaultDir(IDs::SongDir));
    EXPECT_EQ(folders.stemCacheDir.getFullPathName(), AppSettings::getDefaultDir(IDs::StemCacheDir));
    EXPECT_TRUE(folders.mirrorAudioDir);

    // A relative path is not accepted as the audio folder and falls back to the default, as an
    // unset one does.
    setSetting(IDs::AudioDir, "relative/path");
    EXPECT_EQ(SongFolders::fromSettings(m_settings->m_settings).audioDir.getFullPathName(),
              AppSettings::getDefaultDir(IDs::AudioDir));
}

// Each given path is stored, and the stored form is then resolved for a song in the project
// S/a.czsong. "Rock/a.mp3" resolves under Music. "Rock/b.mp3" resolves under Other, because
// Music/Rock/b.mp3 does not exist. A hidden name and paths outside both folders stay absolute.
TEST_F(SongFoldersPlaces, AudioPathsAreStoredRelativeToAMusicFolderAndFoundAgain)
{
    const auto folders = SongFolders::fromSettings(m_settings->m_settings);
    const auto songFile = path("S/a.czsong/a.song");
    writeFile("Music/Rock/a.mp3", "x");
    writeFile("Other/Rock/b.mp3", "x");
    writeFile("S/a.czsong/c.mp3", "x");

    struct Case
    {
        juce::String given;
        juce::String stored;
        juce::String resolved; // "" when it can't be found
    };
    const Case cases[] = {
        { path("Music/Rock/a.mp3").getFullPathName(), "Rock/a.mp3", path("Music/Rock/a.mp3").getFullPathName() },
        { path("Other/Rock/b.mp3").getFullPathName(), "Rock/b.mp3", path("Other/Rock/b.mp3").getFullPathName() },
        { path("Music/.hidden.mp3").getFullPathName(), path("Music/.hidden.mp3").getFullPathName(),
          path("Music/.hidden.mp3").getFullPathName() },
        { "/elsewhere/x.mp3", "/elsewhere/x.mp3", "/elsewhere/x.mp3" },
        // A copy in the project folder is found by the name's last part.
        { "Gone/c.mp3", "Gone/c.mp3", path("S/a.czsong/c.mp3").getFullPathName() },
        { "Gone/none.mp3", "Gone/none.mp3", "" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(storableAudioFilePath(c.given, folders), c.stored);
        EXPECT_EQ(resolveAudioFilePath(c.stored, songFile, folders), c.resolved);
    }
}

// Every name must give a non-empty file name. That name must have no separators or reserved
// characters and must not start with a dot. With ".pitches" added it must fit 255 UTF-8 bytes, it
// must stay directly in the pitch folder, and it must differ from every other name's file name.
// The inputs include path tricks, an empty name, dots, a non-ASCII name and two 401-character
// names that differ only in their last character.
TEST(SongFoldersCacheNames, NamesStayInsideThePitchFolderAndApart)
{
    const auto pitchFolder = juce::File("~/song.czsong/pitch");
    const juce::String names[] = {
        "guitar dist",
        "../../evil",
        "a/b",
        "a%2Fb",
        "a\\b",
        "",
        ".",
        "..",
        ".hidden",
        "tab\there",
        "x:y*?<>|\"",
        juce::String::fromUTF8("B\xc3\xa4sse"),
        juce::String::repeatedString("long", 100) + "1",
        juce::String::repeatedString("long", 100) + "2",
    };

    EXPECT_EQ(pitchCacheFileName("guitar dist"), "guitar dist") << "ordinary names keep finding their caches";
    // A name with a non-ASCII letter is kept as it is.
    EXPECT_EQ(pitchCacheFileName(names[11]), names[11]);

    juce::StringArray seen;
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.substring(0, 40));
        const auto fileName = pitchCacheFileName(name);
        EXPECT_TRUE(fileName.isNotEmpty());
        EXPECT_FALSE(fileName.containsAnyOf("/\\:*?\"<>|"));
        EXPECT_FALSE(fileName.startsWithChar('.'));
        // ".pitches" is the longer of the two suffixes, so checking it covers ".notes" too.
        EXPECT_LE(fileName.getNumBytesAsUTF8() + std::strlen(".pitches"), 255u);
        for (const auto* suffix : { ".pitches", ".notes" })
            EXPECT_EQ(pitchFolder.getChildFile(fileName + suffix).getParentDirectory(), pitchFolder);
        // "a/b", "a%2Fb" and "a\\b" must still give three different file names, as must the two
        // long names.
        EXPECT_FALSE(seen.contains(fileName)) << "shared with another group: " << fileName;
        seen.add(fileName);
    }
}

// A .czsong folder yields its song file only when it holds a .song named like the folder. An empty
// project, a folder without the .czsong extension or a missing one gives an empty File.
TEST(SongFoldersProjects, ASongFileInAProjectMustBeNamedLikeIt)
{
    const auto root = juce::File("~/projects");
    // Start from an empty root so files left by an earlier run cannot change the results.
    root.deleteRecursively();
    ASSERT_TRUE(root.getChildFile("a.czsong").createDirectory());
    ASSERT_TRUE(root.getChildFile("b.czsong/b.song").create());
    ASSERT_TRUE(root.getChildFile("c.folder/c.song").create());

    EXPECT_EQ(songFileInProjectFolder(root.getChildFile("a.czsong")), juce::File());
    EXPECT_EQ(songFileInProjectFolder(root.getChildFile("b.czsong")), root.getChildFile("b.czsong/b.song"));
    EXPECT_EQ(songFileInProjectFolder(root.getChildFile("c.folder")), juce::File());
    EXPECT_EQ(songFileInProjectFolder(root.getChildFile("missing.czsong")), juce::File());

    EXPECT_EQ(pitchCacheFolder(root.getChildFile("b.czsong/b.song")), root.getChildFile("b.czsong/pitch"));
    EXPECT_EQ(pitchCacheFolder(root.getChildFile("lone.song")), juce::File()) << "a lone song has no project yet";
    root.deleteRecursively();
}
