/*
 * Runs the built program as a separate process with posix_spawn under a scratch HOME, waits until
 * its log reports the main window, then sends a signal and checks the exit code and the log.
 * runProgramUntilSignal builds the child's environment, snapshots the logs already present so the
 * new run's log can be told apart, and turns the wait status into a shell-style code. The tests
 * check the order of start-up and shutdown lines, which old logs survive a start, and start-up
 * against a fake audio device.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The parent's environment, copied into the child's with HOME replaced.
extern char** environ;

namespace
{
juce::File logFolder(const juce::File& home)
{
    return home.getChildFile(".local/state/Veltrano/Cadenzo Pro/logs");
}

// The log file that appeared since the listed ones were there.
juce::File newLog(const juce::File& home, const juce::Array<juce::File>& before)
{
    for (auto& f : logFolder(home).findChildFiles(juce::File::findFiles, false, "Cadenzo Pro 5_*.txt"))
        if (!before.contains(f))
            return f;
    return {};
}

// Polls every 50 ms until the deadline, then checks once more so a condition that came true right
// at the limit still counts.
template <typename Condition> bool waitFor(Condition condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Runs the real program with the given HOME (and any further environment entries) until its
// window is up, then stops it with the signal. With errorFile given, its standard error goes there.
int runProgramUntilSignal(const juce::File& home, int signal, juce::File& logFile,
                          const std::vector<std::string>& extraEnvironment = {}, const juce::File& errorFile = {})
{
    // HOME goes first, then the extra entries, then the parent's environment without its HOME, so
    // the child sees only the test HOME.
    std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString() };
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; *e != nullptr; ++e)
        if (!juce::String(*e).startsWith("HOME="))
            environment.emplace_back(*e);
    // envp points into the strings held by environment, which must stay alive until the spawn.
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Taken before the spawn so newLog can tell this run's log from older ones.
    const auto logsBefore = logFolder(home).findChildFiles(juce::File::findFiles, false);
    // The binary path comes from a compile-time definition.
    const char* path = CADENZO_APP_BINARY;
    char* const argv[] = { const_cast<char*>(path), nullptr };
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto errorPath = errorFile.getFullPathName().toStdString();
    // Only when errorFile is given is the child's standard error opened onto it, truncated each
    // run.
    if (errorFile != juce::File())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns -1, which no test accepts as a clean exit.
    if (spawned != 0)
        return -1;

    const bool windowShown = waitFor(
        [&]
        {
            logFile = newLog(home, logsBefore);
            return logFile.loadFileAsString().contains("Creating main window...\r\n    ...created");
        },
        std::chrono::seconds(30));
    // Even if the window never showed, the signal is still sent so the child is stopped.
    EXPECT_TRUE(windowShown) << logFile.loadFileAsString();

    kill(pid, signal);
    int status = 0;
    // Non-blocking waitpid, polled for up to 30 s; a child still running then is killed with
    // SIGKILL, reaped and reported.
    const bool exited = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not quit";
        return -1;
    }
    // A normal exit gives its status; death by a signal gives 128 plus its number, e.g. 143 for
    // SIGTERM, so expecting 0 shows the program handled the signal and exited itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

TEST(TheAppLaunch, StartsLogsAndQuitsCleanlyOnSignals)
{
    const auto home = juce::File("~/signals-run");
    // Both termination signals must lead to the same orderly shutdown; SCOPED_TRACE names the
    // signal on failure.
    for (int signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE(strsignal(signal));
        juce::File logFile;
        EXPECT_EQ(runProgramUntilSignal(home, signal, logFile), 0);

        const auto text = logFile.loadFileAsString();
        EXPECT_TRUE(text.startsWith("\r\n" + juce::String::repeatedString("*", 58)
                                    + "\r\nCadenzo Pro 5 5.0.03  ---  Build date: "));
        const int quit = text.indexOf("System requested quit\r\n");
        const int shuttingDown = text.indexOf("Shutting down...\r\n");
        const int shutDown = text.indexOf("Shut down.\r\n");
        // The quit request, "Shutting down..." and "Shut down." must appear in that order, and the
        // log must end with the last.
        EXPECT_GT(quit, 0);
        EXPECT_GT(shuttingDown, quit);
        EXPECT_GT(shutDown, shuttingDown);
        EXPECT_TRUE(text.endsWith("Shut down.\r\n"));

        // There is no sound card here: the program says so and goes on.
        const int audio = text.indexOf("Initializing audio...\r\n");
        const int device = text.indexOf("Initializing audio device...\r\n    ...audio device initialized\r\n"
                                        "Error initializing audio device\r\n");
        const int audioDone = text.indexOf("    ...audio initialized\r\n");
        EXPECT_GT(audio, 0);
        EXPECT_GT(device, audio);
        EXPECT_GT(audioDone, device);
        EXPECT_LT(audioDone, text.indexOf("Initializing player...\r\n    ...initialized\r\nCreating main window..."));
    }
}

TEST(TheAppLaunch, KeepsTheTenNewestOwnLogsAndNothingElse)
{
    const auto home = juce::File("~/retention-run");
    auto folder = logFolder(home);
    ASSERT_TRUE(folder.createDirectory());
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days(30);
    // Twelve old logs one hour apart, the oldest first; with the new run's log that makes 13, and
    // keeping 10 removes the three oldest.
    for (int i = 0; i < 12; ++i)
    {
        auto f = folder.getChildFile(juce::String::formatted("Cadenzo Pro 5_2020-01-%02d_10-00-00.txt", i + 1));
        ASSERT_TRUE(f.replaceWithText("old run"));
        f.setLastModificationTime(old + juce::RelativeTime::hours(i));
    }
    // A file outside the log name pattern, older than all of them, which must survive.
    auto foreign = folder.getChildFile("desktop.ini");
    ASSERT_TRUE(foreign.replaceWithText("not ours"));
    foreign.setLastModificationTime(old - juce::RelativeTime::days(1));

    juce::File logFile;
    EXPECT_EQ(runProgramUntilSignal(home, SIGTERM, logFile), 0);

    auto remaining = folder.findChildFiles(juce::File::findFiles, false, "Cadenzo Pro 5_*.txt");
    EXPECT_EQ(remaining.size(), 10);
    EXPECT_TRUE(logFile.existsAsFile());
    // The three oldest runs went; the foreign file stays whatever its age.
    for (int day : { 1, 2, 3 })
        EXPECT_FALSE(
            folder.getChildFile(juce::String::formatted("Cadenzo Pro 5_2020-01-%02d_10-00-00.txt", day)).exists());
    EXPECT_TRUE(foreign.existsAsFile());
}

TEST(TheAppLaunch, OnAnAudioDeviceLoadsThePianoWithoutSampleErrors)
{
    // The piano bar follows an external keyboard by default, so its piano sounds are loaded as
    // soon as the program has an output device.
    const auto home = juce::File("~/fake-device-run");
    const auto errors = home.getSiblingFile("fake-device-stderr.txt");
    juce::File logFile;
    // The extra environment entry provides the fake output device, and standard error is captured
    // so sample-load errors can be checked there as well as in the log.
    EXPECT_EQ(runProgramUntilSignal(home, SIGTERM, logFile, { "CADENZO_FAKE_AUDIO_DEVICES=Fake Out" }, errors), 0);

    const auto text = logFile.loadFileAsString();
    EXPECT_TRUE(text.contains("Initializing audio device...\r\n    ...audio device initialized\r\n"));
    EXPECT_FALSE(text.contains("Error initializing audio device")) << text;
    const auto errorText = errors.loadFileAsString();
    EXPECT_FALSE(errorText.contains("Failed to load audio sample")) << errorText;
    EXPECT_FALSE(text.contains("Failed to load audio sample")) << text;
}
