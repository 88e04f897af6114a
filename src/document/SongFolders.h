#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Where a song's files live. Every song is a project folder "<Name>.czsong"
// holding "<Name>.song" (the song file), "stems", "pitch" and maybe a copy of
// the audio; the project folders lie under the song folder, in sub-folders that
// mirror the audio file's place below one of the two music folders. Older songs
// are a lone "<Name>.song" that the next save moves into a project folder.
struct SongFolders
{
    static constexpr const char* songExtension = ".song";
    static constexpr const char* projectExtension = ".czsong";
    static constexpr const char* stemsFolderName = "stems";
    static constexpr const char* pitchFolderName = "pitch";

    juce::File songDir;
    juce::File audioDir;
    juce::File otherDir;
    juce::File stemCacheDir;
    bool mirrorAudioDir = true;

    // From the settings tree "AppSettings"; a folder that is unset (or not an
    // absolute path) takes its default.
    static SongFolders fromSettings(const juce::ValueTree& appSettings);

    // The default of a folder setting (SongDir, AudioDir, OtherDir,
    // StemCacheDir); empty for any other key.
    static juce::String defaultFolder(const juce::Identifier& key);
    // The program's own folder in the user's documents.
    static juce::File documentsFolder();
};

// The song file that belongs to an audio file, or to a folder of external
// stems, whether or not it exists yet: an existing project under the mirrored
// folder, else the lone-file place beside it (which the first save turns into a
// project).
juce::File songFileForAudioFile(const juce::File& audio, const SongFolders& folders);

// For an existing "<Name>.czsong" folder, the "<Name>.song" inside it when that
// exists; otherwise an empty path.
juce::File songFileInProjectFolder(const juce::File& path);

// The "pitch" folder of a song's project (not created); empty for a lone song
// file, which has no project folder yet.
juce::File pitchCacheFolder(const juce::File& songFile);

// The base name of a note group's cache files (".pitches", ".notes") in the
// "pitch" folder. Ordinary names stay as they are, so caches already on disk
// are found; path separators, characters file systems refuse, control
// characters, a leading dot and "%" itself are written as %XX, so no name can
// leave the folder and two different names never share a file.
juce::String pitchCacheFileName(const juce::String& groupName);

// The audio file name as a song stores it: relative to the audio or the other
// music folder when the path lies inside one (the other folder wins), else the
// path unchanged.
juce::String storableAudioFilePath(const juce::String& path, const SongFolders& folders);

// The full path of a stored audio file name: an absolute name as it stands,
// else the first existing one of the name's last part beside the song file,
// the name under the audio folder, the name under the other folder; empty when
// none exists. A relative name that leaves the folder it is resolved against
// counts as not found.
juce::String resolveAudioFilePath(const juce::String& stored, const juce::File& songFile, const SongFolders& folders);
