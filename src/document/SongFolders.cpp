#include "document/SongFolders.h"

#include "core/Identifiers.h"

#include <utility>
#include <vector>

namespace
{

juce::File folderSetting(const juce::ValueTree& appSettings, const juce::Identifier& key)
{
    const auto path = appSettings.getProperty(key).toString();
    // A relative path would be taken relative to whatever the working folder is.
    return juce::File(juce::File::isAbsolutePath(path) ? path : SongFolders::defaultFolder(key));
}

bool isAbsoluteName(const juce::String& name)
{
    return name.startsWithChar('/') || name.startsWithChar('~');
}

// One character of a cache file name, escaped when it could be unsafe.
juce::String cacheNamePiece(juce::juce_wchar c)
{
    static const juce::String unsafe = "/\\:*?\"<>|%";
    if (c < 0x20 || c == 0x7f || unsafe.containsChar(c))
        return "%" + juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 2).toUpperCase();
    return juce::String::charToString(c);
}
} // namespace

juce::File SongFolders::documentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile(IDs::Cadenzo.toString());
}

juce::String SongFolders::defaultFolder(const juce::Identifier& key)
{
    if (key == IDs::AudioDir || key == IDs::OtherDir)
        return juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName();
    if (key == IDs::SongDir)
        return documentsFolder().getChildFile("Songs").getFullPathName();
    if (key == IDs::StemCacheDir)
        return documentsFolder().getChildFile("Stems").getFullPathName();
    return {};
}

SongFolders SongFolders::fromSettings(const juce::ValueTree& appSettings)
{
    SongFolders folders;
    folders.songDir = folderSetting(appSettings, IDs::SongDir);
    folders.audioDir = folderSetting(appSettings, IDs::AudioDir);
    folders.otherDir = folderSetting(appSettings, IDs::OtherDir);
    folders.stemCacheDir = folderSetting(appSettings, IDs::StemCacheDir);
    folders.mirrorAudioDir = appSettings.getProperty(IDs::MirrorAudioDirForSongs, true);
    return folders;
}

juce::File songFileForAudioFile(const juce::File& audio, const SongFolders& folders)
{
    auto base = folders.songDir;

    if (folders.mirrorAudioDir)
    {
        // A stem folder in the cache is named after its song and mirrored as it is.
        if (audio.isDirectory() && audio.isAChildOf(folders.stemCacheDir))
            return folders.songDir.getChildFile(audio.getRelativePathFrom(folders.stemCacheDir))
                .getParentDirectory()
                .getChildFile(audio.getFileNameWithoutExtension() + SongFolders::songExtension);

        const auto folder = audio.getParentDirectory();
        if (audio.isAChildOf(folders.audioDir))
            base = folders.songDir.getChildFile(folder.getRelativePathFrom(folders.audioDir));
        else if (audio.isAChildOf(folders.otherDir))
            base = folders.songDir.getChildFile(folder.getRelativePathFrom(folders.otherDir));
        else if (const auto name = folder.getFileName(); !(name.length() == 2 && name[1] == ':'))
            base = folders.songDir.getChildFile(juce::File::createLegalPathName(name));
    }

    const auto songName = audio.getFileNameWithoutExtension();
    auto project = base.getChildFile(songName + SongFolders::projectExtension);
    if (project.isDirectory())
        project = songFileInProjectFolder(project);
    if (project != juce::File() && project.exists())
        return project;
    return base.getChildFile(songName + SongFolders::songExtension);
}

juce::File songFileInProjectFolder(const juce::File& path)
{
    if (!path.isDirectory() || !path.hasFileExtension(SongFolders::projectExtension))
        return {};
    const auto songFile = path.getChildFile(path.getFileNameWithoutExtension() + SongFolders::songExtension);
    return songFile.existsAsFile() ? songFile : juce::File();
}

juce::File pitchCacheFolder(const juce::File& songFile)
{
    const auto project = songFile.getParentDirectory();
    if (songFile == juce::File() || !project.hasFileExtension(SongFolders::projectExtension))
        return {};
    return project.getChildFile(SongFolders::pitchFolderName);
}

juce::String pitchCacheFileName(const juce::String& groupName)
{
    juce::StringArray pieces;
    for (auto p = groupName.getCharPointer(); !p.isEmpty();)
        pieces.add(cacheNamePiece(p.getAndAdvance()));

    if (pieces.isEmpty())
        return "%"; // "%" on its own can't come from a name: a real "%" is escaped
    // A leading dot would hide the file, and "." and ".." name folders.
    if (pieces[0] == ".")
        pieces.set(0, "%2E");

    // Keep well inside the file-name limit of 255 bytes (suffix included); the
    // hash of the whole name keeps cut names apart.
    constexpr int maxBytes = 200;
    auto name = pieces.joinIntoString({});
    if (name.getNumBytesAsUTF8() <= static_cast<size_t>(maxBytes))
        return name;

    const auto hash = "%" + juce::String::toHexString(static_cast<juce::int64>(groupName.hashCode64()));
    juce::String cut;
    for (const auto& piece : pieces)
    {
        if (cut.getNumBytesAsUTF8() + piece.getNumBytesAsUTF8() + hash.getNumBytesAsUTF8()
            > static_cast<size_t>(maxBytes))
            break;
        cut += piece;
    }
    return cut + hash;
}

juce::String storableAudioFilePath(const juce::String& path, const SongFolders& folders)
{
    if (!isAbsoluteName(path))
        return path;

    auto stored = path;
    const juce::File file(path);
    for (const auto& folder : { folders.audioDir, folders.otherDir })
        if (const auto relative = file.getRelativePathFrom(folder);
            !isAbsoluteName(relative) && !relative.startsWithChar('.'))
            stored = relative;
    return stored;
}

juce::String resolveAudioFilePath(const juce::String& stored, const juce::File& songFile, const SongFolders& folders)
{
    if (stored.isEmpty() || isAbsoluteName(stored))
        return stored;

    // Each candidate with the folder it is resolved against. The program stores
    // relative names only for files inside these folders, so a name that climbs
    // out of its folder ("../../etc/passwd") names nothing the user chose.
    std::vector<std::pair<juce::File, juce::File>> candidates;
    if (songFile != juce::File())
    {
        const auto songFolder = songFile.getParentDirectory();
        candidates.emplace_back(songFolder.getChildFile(stored.fromLastOccurrenceOf("/", false, false)), songFolder);
    }
    candidates.emplace_back(folders.audioDir.getChildFile(stored), folders.audioDir);
    candidates.emplace_back(folders.otherDir.getChildFile(stored), folders.otherDir);

    for (const auto& [candidate, folder] : candidates)
        if (candidate.isAChildOf(folder) && candidate.exists())
            return candidate.getFullPathName();
    return {};
}
