/*
 * Gives each run its own log file, named from the app name and the start time to the second. It
 * writes a system report into the current log, redirects std::cout into a dbg_stream_for_cout
 * buffer and deletes surplus old logs. createLogger only builds the logger; the caller installs
 * it. closeAndPrune detaches the current logger, prunes the folder of this run's file, then
 * destroys the logger.
 */
#include "core/RunLog.h"

#include "core/dbg_stream_for_cout.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

namespace
{
// The format is fixed width, always 19 characters, and isTimeStamp relies on that to check each
// position.
const char* const timeStampFormat = "%Y-%m-%d_%H-%M-%S";
const char* const logExtension = ".txt";

// The process-wide buffer of standard output. The stream library flushes std::cout after static
// objects are destroyed, so std::cout gets its own buffer back before this one goes.
struct StandardOutputRoute
{
    dbg_stream_for_cout buffer;
    // Holds std::cout's buffer from before routing, so it can be restored when the route is
    // destroyed.
    std::streambuf* original = nullptr;

    ~StandardOutputRoute()
    {
        // Restores only when std::cout still uses this buffer, so any buffer set later stays in
        // place.
        if (std::cout.rdbuf() == &buffer)
            std::cout.rdbuf(original);
    }
};

StandardOutputRoute& standardOutputRoute()
{
    static StandardOutputRoute route;
    return route;
}

juce::String yesNo(bool value)
{
    return value ? "yes" : "no";
}

// True when the count characters from start are all digits. A count of zero or less gives true.
bool isDigits(const juce::String& text, int start, int count)
{
    for (int i = start; i < start + count; ++i)
        if (!juce::CharacterFunctions::isDigit(text[i]))
            return false;
    return true;
}

// "YYYY-MM-DD_HH-MM-SS", as written by timeStampFormat.
bool isTimeStamp(const juce::String& text)
{
    // Checking the length first keeps every index below within the text.
    return text.length() == 19 && isDigits(text, 0, 4) && text[4] == '-' && isDigits(text, 5, 2) && text[7] == '-'
        && isDigits(text, 8, 2) && text[10] == '_' && isDigits(text, 11, 2) && text[13] == '-' && isDigits(text, 14, 2)
        && text[16] == '-' && isDigits(text, 17, 2);
}
} // namespace

juce::File RunLog::getLogFolder()
{
#if JUCE_MAC
    return juce::File("~/Library/Logs").getChildFile("Veltrano").getChildFile("Cadenzo Pro/logs");
#else
    // FileLogger::getSystemLogFileFolder() is ~/.config here; logs belong in the XDG state folder.
    return juce::File("~").getChildFile(".local/state").getChildFile("Veltrano").getChildFile("Cadenzo Pro/logs");
#endif
}

juce::String RunLog::makeWelcomeLine(const juce::String& appName, const juce::String& appVersion)
{
    return appName + " " + appVersion + "  ---  Build date: " + __DATE__;
}

juce::File RunLog::chooseLogFile(const juce::File& folder, const juce::String& appName, juce::Time now)
{
    // Names have second resolution, so a run started within the same second gets a different, free
    // name from getNonexistentSibling.
    return folder.getChildFile(appName + "_" + now.formatted(timeStampFormat) + logExtension).getNonexistentSibling();
}

std::unique_ptr<juce::FileLogger> RunLog::createLogger(const juce::File& folder, const juce::String& appName,
                                                       const juce::String& appVersion)
{
    // The file is always new, so the size limit 0 never removes anything.
    return std::make_unique<juce::FileLogger>(chooseLogFile(folder, appName), makeWelcomeLine(appName, appVersion), 0);
}

std::unique_ptr<juce::FileLogger> RunLog::createLogger(const juce::String& appName, const juce::String& appVersion)
{
    return createLogger(getLogFolder(), appName, appVersion);
}

void RunLog::routeStandardOutput()
{
    auto& route = standardOutputRoute();
    // Without this check, a repeated call would save the route's own buffer as the original, and
    // restoring it would change nothing.
    if (std::cout.rdbuf() != &route.buffer)
        route.original = std::cout.rdbuf(&route.buffer);
    std::cout.clear();
}

// Builds three entries: the system name, a line such as "CPU: 2400MHz  Cores: 8  16384MB", and one
// multi-line block ending with displayReport.
juce::StringArray RunLog::makeSystemReport(const juce::String& displayReport)
{
    using juce::SystemStats;
    const juce::String nl = juce::newLine;

    juce::StringArray messages;
    messages.add(SystemStats::getOperatingSystemName());
    messages.add("CPU: " + juce::String(SystemStats::getCpuSpeedInMegahertz())
                 + "MHz  Cores: " + juce::String(SystemStats::getNumCpus()) + "  "
                 + juce::String(SystemStats::getMemorySizeInMegabytes()) + "MB");

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots(roots);
    juce::StringArray rootNames;
    for (const auto& root : roots)
        rootNames.add(root.getFullPathName());

    // Free space is measured on the volume that holds the home folder.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);

    juce::String details;
    details << "Device type:      " << SystemStats::getDeviceDescription() << nl
            << "CPU vendor:       " << SystemStats::getCpuVendor() << nl
            << "CPU model:        " << SystemStats::getCpuModel() << nl
            << "CPU has SSE:      " << yesNo(SystemStats::hasSSE()) << nl
            << "CPU has SSE2:     " << yesNo(SystemStats::hasSSE2()) << nl
            << "CPU has SSE3:     " << yesNo(SystemStats::hasSSE3()) << nl
            << "CPU has SSSE3:    " << yesNo(SystemStats::hasSSSE3()) << nl
            << "CPU has SSE4.1:   " << yesNo(SystemStats::hasSSE41()) << nl
            << "CPU has SSE4.2:   " << yesNo(SystemStats::hasSSE42()) << nl
            << "CPU has AVX2:     " << yesNo(SystemStats::hasAVX2()) << nl
            << "CPU has Neon:     " << yesNo(SystemStats::hasNeon()) << nl
            << "User region:      " << SystemStats::getUserRegion() << nl
            << "User language:    " << SystemStats::getUserLanguage() << nl
            << "Display language: " << SystemStats::getDisplayLanguage() << nl
            << "File System roots: " << rootNames.joinIntoString(", ") << nl
            << "Free space in home folder: " << juce::File::descriptionOfSizeInBytes(home.getBytesFreeOnVolume()) << nl;

    details << displayReport;
    messages.add(details);
    return messages;
}

void RunLog::writeSystemReport(const juce::String& displayReport)
{
    for (const auto& message : makeSystemReport(displayReport))
        juce::Logger::writeToLog(message);
}

bool RunLog::isOwnLogFileName(const juce::String& fileName, const juce::String& appName)
{
    const auto prefix = appName + "_";
    // An empty appName is rejected, since the prefix "_" alone would match names of other
    // programs.
    if (appName.isEmpty() || !fileName.startsWith(prefix) || !fileName.endsWith(logExtension))
        return false;

    // Strips the prefix and the extension. For example, "App_YYYY-MM-DD_HH-MM-SS(3).txt" leaves
    // "YYYY-MM-DD_HH-MM-SS(3)".
    const auto rest = fileName.substring(prefix.length(), fileName.length() - (int)strlen(logExtension));
    // A rest shorter than 19 characters gives a shorter substring, which fails isTimeStamp's
    // length test.
    if (!isTimeStamp(rest.substring(0, 19)))
        return false;

    const auto number = rest.substring(19);
    // The tail must be empty or a bracketed run of digits. "(3)" and "(12)" pass, "()" fails the
    // length test and "(x)" fails the digit test.
    return number.isEmpty()
        || (number.length() >= 3 && number.startsWithChar('(') && number.endsWithChar(')')
            && isDigits(number, 1, number.length() - 2));
}

// Deletes the oldest matching logs until keep of them remain. Files with any other name are
// neither counted nor deleted.
void RunLog::pruneLogFolder(const juce::File& folder, const juce::String& appName, int keep)
{
    struct LogFile
    {
        juce::File file;
        juce::Time modified;
    };

    std::vector<LogFile> logs;
    // Searches only regular files directly in the folder; subfolders are not searched.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        if (isOwnLogFileName(file.getFileName(), appName))
            logs.push_back({ file, file.getLastModificationTime() }); // unreadable time: 0, the oldest

    if ((int)logs.size() <= keep)
        return;

    // Oldest first; the name settles equal times so the choice does not depend on listing order.
    std::sort(logs.begin(), logs.end(),
              [](const LogFile& a, const LogFile& b)
              {
                  if (a.modified != b.modified)
                      return a.modified < b.modified;
                  return a.file.getFileName() < b.file.getFileName();
              });

    // A negative keep counts as 0 and deletes every match. For example, 12 logs with keep 10
    // delete the 2 oldest after sorting.
    const auto surplus = logs.size() - (size_t)std::max(keep, 0);
    for (size_t i = 0; i < surplus; ++i)
        logs[i].file.deleteFile(); // a file that cannot be deleted is skipped
}

void RunLog::closeAndPrune(std::unique_ptr<juce::FileLogger>& logger, const juce::String& appName)
{
    // The logger is detached first, so no write can reach it while it is destroyed.
    juce::Logger::setCurrentLogger(nullptr);
    if (logger == nullptr)
        return;

    // The folder is taken from the logger's own file before the reset below destroys the logger.
    // keep is the declared default.
    pruneLogFolder(logger->getLogFile().getParentDirectory(), appName);
    logger.reset(); // the object only: the file of this run stays
}
