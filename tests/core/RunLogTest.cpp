/*
 * Tests the run-log module: where the log folder lives, how log file names are chosen and
 * recognised, the exact bytes of the header and system report, routing of std::cout into the
 * current juce::Logger, and pruning down to the ten newest own logs. Each test works in a fresh
 * folder under the home directory, which the fixture makes in SetUp and deletes in TearDown. Tests
 * that install a logger detach it before reading the file back, so every byte the logger wrote has
 * reached the file. Time stamps and ages come from the name pattern and from the modification
 * times that writeFile sets.
 */
#include "core/RunLog.h"
#include "core/dbg_stream_for_cout.h"
#include "ui/main/DisplayReport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
// Every expected log name begins with this name, and isOwnLogFileName and pruneLogFolder match
// file names against it.
const juce::String appName = "Cadenzo Pro 5";
// Appears in the welcome line right after the name, as the header regex checks.
const juce::String appVersion = "5.0.03";

// Reads the file as raw bytes rather than as text, so CR LF pairs and exact byte counts can be
// compared.
std::string readRaw(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return std::string(static_cast<const char*>(data.getData()), data.getSize());
}

// Lists only files directly in the folder, not folders and not recursing, then sorts them
// case-sensitively so two listings compare equal whatever order the file system returns.
juce::StringArray fileNamesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}

// Names differ only in the day field, index + 1 padded to two digits (index 0 gives "01", index 11
// gives "12"), so a log's age comes from the modification time writeFile sets, not from its name.
juce::String ownLogName(int index)
{
    return appName + "_2026-01-" + juce::String(index + 1).paddedLeft('0', 2) + "_09-00-00.txt";
}

// Restores std::cerr's buffer even when an assertion fails half-way.
struct StandardErrorCapture
{
    // Collects everything written to std::cerr while the capture lives.
    std::ostringstream text;
    // Declared after text, so text already exists when its buffer is swapped in; rdbuf returns the
    // previous buffer, which the destructor puts back.
    std::streambuf* original = std::cerr.rdbuf(text.rdbuf());
    ~StandardErrorCapture() { std::cerr.rdbuf(original); }
};

class RunLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Inside this test process's own HOME, so parallel test processes never share it.
        m_folder = juce::File("~").getChildFile("RunLogTest");
        // A failed ASSERT in SetUp stops the test before any file is written.
        ASSERT_TRUE(m_folder.createDirectory());
    }

    void TearDown() override
    {
        // Clears any logger still set as current, so nothing after this test writes through a
        // logger whose owner has already been destroyed.
        juce::Logger::setCurrentLogger(nullptr);
        m_folder.deleteRecursively();
    }

    // Creates a small file and gives it a chosen modification time; the pruning tests rank logs by
    // that time.
    void writeFile(const juce::String& name, juce::Time modified)
    {
        const auto file = m_folder.getChildFile(name);
        ASSERT_TRUE(file.replaceWithText("old"));
        ASSERT_TRUE(file.setLastModificationTime(modified));
    }

    juce::File m_folder;
};

// The folder comes from HOME and a fixed relative path, and it is created together with its
// parents by the first logger.
TEST_F(RunLogTest, LogFolderFollowsHome)
{
    // The expected path is built from HOME directly, not from the "~" path the fixture uses.
    const juce::File home(juce::SystemStats::getEnvironmentVariable("HOME", {}));
    ASSERT_TRUE(home.isDirectory());
    const auto folder = home.getChildFile(".local/state/Veltrano/Cadenzo Pro/logs");
    EXPECT_EQ(RunLog::getLogFolder().getFullPathName(), folder.getFullPathName());

    // The folder is made with its parents when the first log is created.
    ASSERT_FALSE(folder.getParentDirectory().exists());
    // This overload takes no folder, so it must use getLogFolder().
    const auto logger = RunLog::createLogger(appName, appVersion);
    EXPECT_EQ(logger->getLogFile().getParentDirectory(), folder);
    EXPECT_TRUE(logger->getLogFile().existsAsFile());
    // Deletes two levels above the logs folder, removing the whole tree createLogger made, since
    // TearDown only removes the fixture's own folder.
    folder.getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F(RunLogTest, FileNameCarriesTimeStampAndTakesFirstFreeNumber)
{
    const juce::Time created(2026, 7, 12, 14, 5, 9); // months count from 0
    // The first name is plain; each later clash gets "(2)", then "(3)", just before the extension.
    const juce::StringArray expected { "Cadenzo Pro 5_2026-08-12_14-05-09.txt",
                                       "Cadenzo Pro 5_2026-08-12_14-05-09(2).txt",
                                       "Cadenzo Pro 5_2026-08-12_14-05-09(3).txt" };
    for (const auto& name : expected)
    {
        SCOPED_TRACE(name);
        const auto file = RunLog::chooseLogFile(m_folder, appName, created);
        EXPECT_EQ(file.getFileName(), name);
        EXPECT_EQ(file.getParentDirectory(), m_folder);
        // Each chosen file is created before the next call, so that call sees the name as taken
        // and moves to the next number.
        ASSERT_TRUE(file.create());
    }
}

TEST_F(RunLogTest, TwoLogsWithinOneSecondGetTwoFiles)
{
    // Two loggers made back to back fall into the same second unless a second boundary lies
    // between them; try again in a fresh folder in that rare case.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const auto folder = m_folder.getChildFile("attempt" + juce::String(attempt)).getChildFile("logs");
        auto first = RunLog::createLogger(folder, appName, appVersion);
        auto second = RunLog::createLogger(folder, appName, appVersion);
        const auto firstName = first->getLogFile().getFileNameWithoutExtension();
        const auto secondName = second->getLogFile().getFileNameWithoutExtension();
        // In the same second the second name is the first plus "(2)", so it starts with the first
        // name; if not, a second boundary fell between the two calls and the attempt is retried.
        if (!secondName.startsWith(firstName))
            continue;

        EXPECT_TRUE(folder.isDirectory());
        EXPECT_EQ(second->getLogFile().getFileName(), firstName + "(2).txt");
        EXPECT_TRUE(first->getLogFile().existsAsFile());
        EXPECT_TRUE(second->getLogFile().existsAsFile());
        return;
    }
    // Reached only if all ten attempts straddled a second boundary.
    FAIL() << "no two loggers fell into the same second";
}

TEST_F(RunLogTest, HeaderIsWrittenByteForByte)
{
    const auto logger = RunLog::createLogger(m_folder.getChildFile("logs"), appName, appVersion);
    // The welcome line is name, space, version, two spaces, three dashes, two spaces, then the
    // build date in the compiler's __DATE__ form: month abbreviation, space-padded day, four-digit
    // year.
    const auto welcome = RunLog::makeWelcomeLine(appName, appVersion);
    EXPECT_TRUE(std::regex_match(
        welcome.toStdString(), std::regex(R"(Cadenzo Pro 5 5\.0\.03  ---  Build date: [A-Z][a-z]{2} [ 1-3]\d \d{4})")));

    // In a fresh folder the name has no "(n)": name, underscore, date with dashes, underscore,
    // time with dashes, ".txt".
    EXPECT_TRUE(std::regex_match(logger->getLogFile().getFileName().toStdString(),
                                 std::regex(R"(Cadenzo Pro 5_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.txt)")));

    const auto raw = readRaw(logger->getLogFile());
    // The header starts with an empty line, a row of 58 asterisks, the welcome line, then "Log
    // started: ", each ended by CR LF.
    const auto head = "\r\n" + std::string(58, '*') + "\r\n" + welcome.toStdString() + "\r\nLog started: ";
    ASSERT_EQ(raw.substr(0, head.size()), head);

    // The header is one message, so the logger's own line end follows the header's last one.
    const std::regex startedAt(R"(([1-9]|[12]\d|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                               R"(([1-9]|1[0-2]):[0-5]\d:[0-5]\d(am|pm)\r\n\r\n)");
    EXPECT_TRUE(std::regex_match(raw.substr(head.size()), startedAt)) << raw.substr(head.size());
}

TEST_F(RunLogTest, SystemReportHasThreeMessagesWithLabelsInOrder)
{
    // The report is built as three separate strings, so each can be logged as its own message.
    const auto report = RunLog::makeSystemReport(describeDisplays());
    ASSERT_EQ(report.size(), 3);
    // The first message is exactly the operating system's name.
    EXPECT_EQ(report[0], juce::SystemStats::getOperatingSystemName());
    // CPU speed in MHz, a core count of at least one and memory in MB, separated by two spaces.
    EXPECT_TRUE(std::regex_match(report[1].toStdString(), std::regex(R"(CPU: \d+MHz  Cores: [1-9]\d*  \d+MB)")))
        << report[1];

    const auto details = report[2].toStdString();
    // Compares the position of the first LF with that of the first CR LF, so that LF must sit
    // right after a CR.
    EXPECT_EQ(details.find('\n'), details.find("\r\n") + 1) << "every line ends with CR LF";
    EXPECT_TRUE(details.ends_with("\r\nOrientation: Upright\r\n\r\n")) << details;

    // Most labels are padded to one width so the values line up in a column; the search below
    // needs them to appear in exactly this order.
    std::vector<std::string> labels {
        "Device type:      ", "CPU vendor:       ", "CPU model:        ",  "CPU has SSE:      ",
        "CPU has SSE2:     ", "CPU has SSE3:     ", "CPU has SSSE3:    ",  "CPU has SSE4.1:   ",
        "CPU has SSE4.2:   ", "CPU has AVX2:     ", "CPU has Neon:     ",  "User region:      ",
        "User language:    ", "Display language: ", "File System roots: ", "Free space in home folder: "
    };
    // One block per display, numbered from 1: a header marked "(main)" for the main display, the
    // two area lines matched in full with their values, and only the prefixes of the DPI and Scale
    // lines.
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    for (int i = 0; i < displays.size(); ++i)
    {
        labels.push_back("Display " + std::to_string(i + 1) + (displays[i].isMain ? " (main)" : "") + ":\r\n");
        labels.push_back("  Total area: " + displays[i].totalArea.toString().toStdString() + "\r\n");
        labels.push_back("  User area:  " + displays[i].userArea.toString().toStdString() + "\r\n");
        labels.push_back("  DPI: ");
        labels.push_back("  Scale: ");
    }
    labels.push_back("Orientation: ");

    // Every label starts a line, in this order.
    size_t position = 0;
    for (const auto& label : labels)
    {
        SCOPED_TRACE(label);
        // Each search starts where the previous label ended, so labels must appear in order, and a
        // label repeated per display, such as "  DPI: ", matches its next occurrence.
        const auto found = details.find(label, position);
        ASSERT_NE(found, std::string::npos) << details;
        // A label must start the text or follow a CR LF, which makes it the start of a line.
        EXPECT_TRUE(found == 0 || details.compare(found - 2, 2, "\r\n") == 0);
        position = found + label.size();
    }

    // getline splits at LF only, so each feature line still ends with its CR; the value must be
    // exactly "yes" or "no".
    const std::regex featureLine(R"(CPU has [A-Za-z0-9.]+: +(yes|no)\r)");
    std::istringstream lines(details);
    int features = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("CPU has "))
        {
            ++features;
            EXPECT_TRUE(std::regex_match(line, featureLine)) << line;
        }
    // Eight feature lines, one per "CPU has" label in the list above.
    EXPECT_EQ(features, 8);
}

TEST_F(RunLogTest, SystemReportGoesIntoTheLogAsThreeMessages)
{
    auto logger = RunLog::createLogger(m_folder, appName, appVersion);
    // The header's size is taken first so that only what writeSystemReport appends is compared.
    const auto headerSize = readRaw(logger->getLogFile()).size();
    // writeSystemReport writes through the current logger, so this logger must be installed for
    // the report to reach its file.
    juce::Logger::setCurrentLogger(logger.get());
    RunLog::writeSystemReport(describeDisplays());
    juce::Logger::setCurrentLogger(nullptr);

    const auto report = RunLog::makeSystemReport(describeDisplays());
    // Each of the three messages gets the logger's own CR LF, which joining with CR LF plus one
    // final CR LF reproduces.
    const auto expected = report.joinIntoString("\r\n") + "\r\n";
    // The free space may move between the two reports; compare everything up to it.
    const auto written = readRaw(logger->getLogFile()).substr(headerSize);
    // Cuts the expected text just before the free-space label, because that value can change
    // between the written and the rebuilt report.
    const auto stable = expected.toStdString().substr(0, expected.indexOf("Free space in home folder: "));
    EXPECT_EQ(written.substr(0, stable.size()), stable);
    // The third message already ends with CR LF CR LF, and the logger's line end adds a third.
    EXPECT_TRUE(written.ends_with("Orientation: Upright\r\n\r\n\r\n"));
}

TEST_F(RunLogTest, RoutingSwitchesStandardOutputToTheLogBuffer)
{
    std::streambuf* const original = std::cout.rdbuf();
    // Sets an error state first, so the check on good() shows that routing clears it.
    std::cout.setstate(std::ios::badbit);

    // Swaps std::cout's buffer for the log buffer and keeps a pointer to it for the checks below.
    RunLog::routeStandardOutput();
    auto* const routed = std::cout.rdbuf();
    const bool good = std::cout.good();
    RunLog::routeStandardOutput(); // a second start keeps the one process-wide buffer
    auto* const routedAgain = std::cout.rdbuf();

    // Restored before any EXPECT, so test output written to standard output does not go into the
    // log buffer.
    std::cout.rdbuf(original);
    EXPECT_NE(dynamic_cast<dbg_stream_for_cout*>(routed), nullptr);
    EXPECT_EQ(routedAgain, routed);
    EXPECT_TRUE(good);
}

TEST_F(RunLogTest, StandardOutputLandsInTheFileOneMessagePerFlush)
{
    auto logger = RunLog::createLogger(m_folder, appName, appVersion);
    const auto headerSize = readRaw(logger->getLogFile()).size();
    juce::Logger::setCurrentLogger(logger.get());

    // A local buffer instead of routeStandardOutput, so it is destroyed when the test ends.
    dbg_stream_for_cout buffer;
    std::streambuf* const original = std::cout.rdbuf(&buffer);
    // endl writes "x\n" and flushes, giving the message "x\n", to which the logger adds CR LF:
    // "x\n\r\n".
    std::cout << "x" << std::endl;
    // A flush without a newline makes the message "two 2", which the logger ends with CR LF.
    std::cout << "two " << 2 << std::flush;
    std::cout.flush(); // nothing pending: an empty line
    // Never flushed, so it never reaches the file, even when the buffer is destroyed.
    std::cout << "not flushed";
    std::cout.rdbuf(original);
    juce::Logger::setCurrentLogger(nullptr);

    // Three messages in all: "x\n", "two 2" and the empty one, each followed by CR LF.
    EXPECT_EQ(readRaw(logger->getLogFile()).substr(headerSize), "x\n\r\ntwo 2\r\n\r\n");
}

TEST_F(RunLogTest, OwnLogFileNames)
{
    // Own names need the exact app name, a full date and time and ".txt", with an optional "(n)"
    // of digits directly before the extension; a space before the bracket, empty brackets,
    // non-digits, a missing time, an extra suffix or another app name all fail.
    const struct
    {
        const char* name;
        bool own;
    } cases[] = {
        { "Cadenzo Pro 5_2026-08-12_14-05-09.txt", true },
        { "Cadenzo Pro 5_2026-08-12_14-05-09(2).txt", true },
        { "Cadenzo Pro 5_2026-08-12_14-05-09(13).txt", true },
        { "notes.txt", false },
        { ".DS_Store", false },
        { "Cadenzo Pro 5_2026-08-12_14-05-09.log", false },
        { "Cadenzo Pro 5_2026-08-12_14-05-09 (2).txt", false },
        { "Cadenzo Pro 5_2026-08-12_14-05-09().txt", false },
        { "Cadenzo Pro 5_2026-08-12_14-05-09(x).txt", false },
        { "Cadenzo Pro 5_2026-08-12.txt", false },
        { "Cadenzo Pro 5_2026-08-12_14-05-09 copy.txt", false },
        { "Cadenzo Pro 4_2026-08-12_14-05-09.txt", false },
        { "Cadenzo Pro 5_notes_14-05-09.txt", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunLog::isOwnLogFileName(c.name, appName), c.own);
    }
}

TEST_F(RunLogTest, PruningKeepsTheTenNewestOwnLogsAndNothingElse)
{
    const juce::Time start(2001, 0, 1, 9, 0, 0);
    // Ages are whole hours after the fixed start time.
    const auto hoursLater = [&](int hours) { return start + juce::RelativeTime::hours(hours); };

    // Own logs made in a shuffled order of times, so the listing order is not the age order.
    const int ages[] = { 7, 2, 14, 0, 11, 5, 9, 13, 1, 4, 12, 3, 8, 10, 6 };
    // Every log is at least 100 hours after the start, so all are newer than the foreign files.
    // Ages 0 to 14 each occur once, so the ten newest are ages 5 to 14, and the five with ages 0
    // to 4 are deleted.
    for (int i = 0; i < 15; ++i)
        writeFile(ownLogName(i), hoursLater(ages[i] + 100));
    // Foreign files, all older than every log.
    const juce::StringArray foreign { "notes.txt", ".hidden", "Cadenzo Pro 5_crash.txt",
                                      "Other App_2026-01-01_09-00-00.txt" };
    for (const auto& name : foreign)
        writeFile(name, start);
    // A folder with an own-log name; pruning leaves it alone, and since fileNamesIn skips folders
    // it is checked separately.
    ASSERT_TRUE(m_folder.getChildFile("Cadenzo Pro 5_2026-01-01_08-00-00.txt").createDirectory());

    RunLog::pruneLogFolder(m_folder, appName);

    // Expected: every foreign file plus the logs whose age is 5 or more.
    juce::StringArray expected(foreign);
    for (int i = 0; i < 15; ++i)
        if (ages[i] >= 5)
            expected.add(ownLogName(i));
    expected.sort(false);
    EXPECT_EQ(fileNamesIn(m_folder), expected);
    EXPECT_TRUE(m_folder.getChildFile("Cadenzo Pro 5_2026-01-01_08-00-00.txt").isDirectory());
}

TEST_F(RunLogTest, PruningDeletesNothingUpToTenLogs)
{
    // Zero, one and exactly ten logs: ten is the limit, so nothing is deleted.
    for (const int count : { 0, 1, 10 })
    {
        SCOPED_TRACE(count);
        // Each count starts from an empty folder.
        m_folder.deleteRecursively();
        ASSERT_TRUE(m_folder.createDirectory());
        for (int i = 0; i < count; ++i)
            writeFile(ownLogName(i), juce::Time(2001, 0, 1, 9, i, 0));

        RunLog::pruneLogFolder(m_folder, appName);
        EXPECT_EQ(fileNamesIn(m_folder).size(), count);
    }
}

TEST_F(RunLogTest, ShutdownDetachesPrunesAndKeepsThisRunsFile)
{
    // Older than this run whatever the clock says.
    for (int i = 0; i < 12; ++i)
        writeFile(ownLogName(i), juce::Time(2001, 0, 1, 9, i, 0));
    // Older than every log, but foreign, so pruning keeps it.
    writeFile("notes.txt", juce::Time(2000, 0, 1, 9, 0, 0));

    auto logger = RunLog::createLogger(m_folder, appName, appVersion);
    const auto file = logger->getLogFile();
    juce::Logger::setCurrentLogger(logger.get());
    // The last message before shutdown; the file must end with it.
    juce::Logger::writeToLog("Shut down.");

    // closeAndPrune takes the pointer by reference: it detaches the logger, destroys it, clearing
    // the pointer, and prunes the logger's folder.
    RunLog::closeAndPrune(logger, appName);
    EXPECT_EQ(logger, nullptr);
    EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);

    // With no current logger, writeToLog's text must go to standard error, ended with LF, and not
    // to the closed file.
    StandardErrorCapture standardError;
    juce::Logger::writeToLog("Destroyed late.");

    EXPECT_EQ(standardError.text.str(), "Destroyed late.\n");
    ASSERT_TRUE(file.existsAsFile());
    const auto text = readRaw(file);
    // The file ends with the last message written before shutdown, so nothing reached it
    // afterwards.
    EXPECT_TRUE(text.ends_with("\r\nShut down.\r\n")) << text;

    const auto names = fileNamesIn(m_folder);
    EXPECT_EQ(names.size(), 11); // ten logs, this run's among them, and the notes
    EXPECT_TRUE(names.contains(file.getFileName()));
    EXPECT_TRUE(names.contains("notes.txt"));
    EXPECT_FALSE(names.contains(ownLogName(2))); // the oldest three went
    EXPECT_TRUE(names.contains(ownLogName(3)));
}

// Passing an empty pointer still clears the current logger, while the logger that was current
// stays owned by the test.
TEST_F(RunLogTest, DetachWithoutLoggerOnlyDetaches)
{
    auto other = RunLog::createLogger(m_folder, appName, appVersion);
    juce::Logger::setCurrentLogger(other.get());
    std::unique_ptr<juce::FileLogger> none;
    RunLog::closeAndPrune(none, appName);
    EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr);
}
} // namespace
