/*
 * Runs one task on a fixed set of worker threads per batch. start stores the task under the mutex,
 * sets the pending count to the worker count and bumps a batch number. Each sleeping worker wakes
 * on the new number, runs the task outside the lock and decrements the count, while wait sleeps
 * until that count reaches zero.
 */
#include "core/BatchWorkers.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace
{
// Counts worker threads across every BatchWorkers instance in the process.
std::atomic<int> g_liveThreads { 0 };
} // namespace

BatchWorkers::BatchWorkers(int wanted)
{
    const int count = std::clamp(wanted, 1, maxThreads());
    m_threads.reserve(static_cast<size_t>(count));
    for (int worker = 0; worker < count; ++worker)
    {
        // Counted before the thread exists, so the thread's own decrement on exit can never come
        // first.
        g_liveThreads.fetch_add(1, std::memory_order_relaxed);
        try
        {
            m_threads.emplace_back([this, worker] { run(worker); });
        }
        catch (const std::system_error& error)
        {
            // Out of threads: work with the ones there are (or on the owner's thread).
            g_liveThreads.fetch_sub(1, std::memory_order_relaxed);
            juce::Logger::writeToLog("ERROR: cannot start a worker thread: " + juce::String(error.what()));
            break;
        }
    }
}

BatchWorkers::~BatchWorkers()
{
    // The running batch is finished first, so no worker is mid-task when quit is set.
    wait();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

int BatchWorkers::maxThreads()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int BatchWorkers::liveThreadCount()
{
    return g_liveThreads.load(std::memory_order_acquire);
}

void BatchWorkers::start(Task task)
{
    if (m_threads.empty())
    {
        // With no threads the task runs here as worker 0, and wait returns at once.
        task(0);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        jassert(m_pending == 0);
        m_task = std::move(task);
        m_pending = size();
        ++m_batch;
    }
    m_wake.notify_all();
}

void BatchWorkers::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_pending == 0; });
}

void BatchWorkers::run(int worker)
{
    juce::uint64 done = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // Each worker remembers the last batch number it ran, so the same thread never runs one
        // batch twice and a wakeup without a new number is ignored.
        m_wake.wait(lock, [&] { return m_quit || m_batch != done; });
        if (m_quit)
            break;
        done = m_batch;
        const Task& task = m_task; // not replaced before every worker has finished it
        lock.unlock();
        task(worker);
        lock.lock();
        if (--m_pending == 0)
            m_finished.notify_all();
    }
    lock.unlock();
    g_liveThreads.fetch_sub(1, std::memory_order_release);
}
