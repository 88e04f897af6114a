/*
 * Moves a file into the freedesktop trash on Linux and BSD, and uses JUCE's own trash call
 * elsewhere. It picks a name that is free in both the files and the info folders. It writes the
 * .trashinfo record before moving the file and deletes that record again if the move fails.
 */
#include "platform/Trash.h"

bool moveToTrash(const juce::File& file)
{
    if (!file.exists())
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    const auto trash = (juce::File::isAbsolutePath(dataHome) ? juce::File(dataHome) : juce::File("~/.local/share"))
                           .getChildFile("Trash");
    const auto files = trash.getChildFile("files");
    const auto info = trash.getChildFile("info");
    if (!files.createDirectory() || !info.createDirectory())
        return false;

    // The name must be free in both folders; the info file tells where it came from.
    auto target = files.getChildFile(file.getFileName());
    // A clash on report.txt tries report.2.txt, then report.3.txt, and so on, until neither the
    // file nor its info record exists.
    for (int n = 2; target.exists() || info.getChildFile(target.getFileName() + ".trashinfo").exists(); ++n)
        target = files.getChildFile(file.getFileNameWithoutExtension() + "." + juce::String(n) + file.getFileExtension());

    const auto infoFile = info.getChildFile(target.getFileName() + ".trashinfo");
    // The original path is percent-escaped for the Path key, with the slashes turned back into
    // plain characters.
    const auto path = juce::URL::addEscapeChars(file.getFullPathName(), false).replace("%2F", "/");
    const auto date = juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S");
    if (!infoFile.replaceWithText("[Trash Info]\nPath=" + path + "\nDeletionDate=" + date + "\n", false, false, "\n"))
        return false;

    if (file.moveFileTo(target))
        return true;
    infoFile.deleteFile();
    return false;
#else
    return file.moveToTrash();
#endif
}
