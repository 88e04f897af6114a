#pragma once

#include <functional>

// Turns SIGTERM and SIGINT into a call on the message thread, so that a
// terminal's Ctrl+C or a session's kill quits the program through its normal
// shutdown. The handler only writes one byte into a pipe that the message
// loop watches.
class QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher(std::function<void()> onQuitRequested);
    ~QuitSignalWatcher();

private:
    void handlePipeReadable(int fd);

    std::function<void()> m_onQuitRequested;
    int m_readFd = -1;
};
