/*
 * Recognises stem folders: either 1 to maxStemFilesInFolder files that the caller's check accepts,
 * taken from the folder itself and not its subfolders, or a name ending in ".stems".
 */
#include "separation/StemFolders.h"

juce::Array<juce::File> findAudioFilesInFolder(const juce::File& folder,
                                               const std::function<bool(const juce::File&)>& isAudioFile)
{
    juce::Array<juce::File> files;
    if (!folder.isDirectory() || isAudioFile == nullptr)
        return files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
        if (isAudioFile(file))
            files.add(file);
    // Past the limit the whole list is dropped. For example, 21 audio files give an empty list,
    // and isStemFolder then falls back to the folder's name.
    if (files.size() > maxStemFilesInFolder)
        files.clear();
    files.sort();
    return files;
}

bool isStemFolder(const juce::File& folder, const std::function<bool(const juce::File&)>& isAudioFile)
{
    if (!findAudioFilesInFolder(folder, isAudioFile).isEmpty())
        return true;
    return folder.getFileName().endsWithIgnoreCase(".stems");
}
