#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The run log: one text file per run in the log folder, the routing of standard output into
    it, the system report written at start-up, and the pruning of the folder at shutdown.

    Start-up: createLogger(), store the logger and make it current, routeStandardOutput(),
    writeSystemReport(). Shutdown: log "Shut down.", then closeAndPrune().
*/
class RunLog
{
public:
    /** Number of this program's log files kept by the pruning at shutdown. */
    static constexpr int numberOfLogsKept = 10;

    /** The folder of the log files (follows HOME; not created here). */
    static juce::File getLogFolder();

    /** "<name> <version>  ---  Build date: <compiler date>". */
    static juce::String makeWelcomeLine(const juce::String& appName, const juce::String& appVersion);

    /** "<name>_YYYY-MM-DD_HH-MM-SS.txt" in the folder, or the first free "…(2).txt", "…(3).txt", …
        when that name is taken. */
    static juce::File chooseLogFile(const juce::File& folder, const juce::String& appName,
                                    juce::Time now = juce::Time::getCurrentTime());

    /** Creates the folder and a new log file in it, and writes the header. The caller owns the
        logger and makes it current. */
    static std::unique_ptr<juce::FileLogger> createLogger(const juce::File& folder, const juce::String& appName,
                                                          const juce::String& appVersion);

    /** The same in getLogFolder(). */
    static std::unique_ptr<juce::FileLogger> createLogger(const juce::String& appName, const juce::String& appVersion);

    /** Switches std::cout to the process-wide dbg_stream_for_cout and clears its error state. */
    static void routeStandardOutput();

    /** The three messages of the system report: operating system, CPU summary,
        details; the details end with the given report of the displays. */
    static juce::StringArray makeSystemReport(const juce::String& displayReport);

    /** Writes makeSystemReport() through the current logger, one message each. */
    static void writeSystemReport(const juce::String& displayReport);

    /** True for names this program gives its log files ("<name>_YYYY-MM-DD_HH-MM-SS.txt",
        optionally with "(N)" before ".txt"). */
    static bool isOwnLogFileName(const juce::String& fileName, const juce::String& appName);

    /** Deletes all but the `keep` newest of this program's log files in the folder (by
        modification time). Other files are never touched; undeletable ones are skipped. */
    static void pruneLogFolder(const juce::File& folder, const juce::String& appName, int keep = numberOfLogsKept);

    /** The last step of the shutdown: the logger stops being current (later messages go to
        standard error), its folder is pruned, and the logger object is destroyed. The file of
        this run stays. Does nothing but the detach when `logger` is empty. */
    static void closeAndPrune(std::unique_ptr<juce::FileLogger>& logger,
                              const juce::String& appName = CADENZO_APP_NAME);
};
