/*
 * Turns SIGTERM and SIGINT into a callback on the message thread. The signal handler writes a byte
 * into a nonblocking pipe, and the JUCE Linux event loop watches the pipe's read end.
 * handlePipeReadable then drains every pending byte and calls the callback once per wakeup. The
 * write end lives in a file-scope variable because a handler cannot reach the object, so that
 * variable holds one watcher's pipe at a time.
 */
#include "platform/QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The write end of the pipe, read by the signal handler; -1 while nobody watches.
volatile std::sig_atomic_t writeFd = -1;

void onSignal(int)
{
    if (writeFd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(writeFd, &byte, 1);
    }
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> onQuitRequested)
    : m_onQuitRequested(std::move(onQuitRequested))
{
    int fds[2];
    // If the pipe cannot be made, no handler is installed and m_readFd stays -1, so the destructor
    // returns at once.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    m_readFd = fds[0];
    writeFd = fds[1];

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    juce::LinuxEventLoop::registerFdCallback(m_readFd, [this](int fd) { handlePipeReadable(fd); });
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (m_readFd < 0)
        return;

    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback(m_readFd);
    const int fd = writeFd;
    writeFd = -1;
    ::close(fd);
    ::close(m_readFd);
}

void QuitSignalWatcher::handlePipeReadable(int fd)
{
    char buffer[16];
    bool received = false;
    while (::read(fd, buffer, sizeof(buffer)) > 0)
        received = true;

    if (received && m_onQuitRequested)
        m_onQuitRequested();
}
