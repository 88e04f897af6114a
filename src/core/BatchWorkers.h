#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** A fixed set of threads that one owner (a job) hands work to in batches: start(task) runs
    task(worker) once on every thread, wait() returns when all of them have finished it. The
    threads are started by the constructor and joined by the destructor, so none outlives its
    owner, and between batches they sleep. Tasks that may be long poll their owner's stop flag
    themselves.

    start, wait and the destructor belong to the owner's thread; a batch must be waited for before
    the next one starts.
*/
class BatchWorkers
{
public:
    using Task = std::function<void(int worker)>;

    // Starts wanted threads, at least one and at most one per hardware core (fewer when the
    // system refuses more; with none at all, start runs the task on the calling thread).
    explicit BatchWorkers(int wanted);
    // Lets a started batch finish, then stops and joins every thread.
    ~BatchWorkers();

    // The number of workers a task is run for (1 when no thread could be started).
    int size() const { return std::max(1, static_cast<int>(m_threads.size())); }

    // Hands task to every worker; returns at once.
    void start(Task task);
    // Returns when every worker has finished the started batch (at once when none was started).
    void wait();

    // Worker threads alive right now in the whole process.
    static int liveThreadCount();
    // Most threads the constructor starts on this machine.
    static int maxThreads();

private:
    void run(int worker);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    Task m_task;
    juce::uint64 m_batch = 0;
    int m_pending = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;

    JUCE_DECLARE_NON_COPYABLE(BatchWorkers)
};
