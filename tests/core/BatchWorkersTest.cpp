/*
 * Tests BatchWorkers, a fixed set of threads that run one batch callback per worker index. The
 * size is clamped to at least one and at most maxThreads(). Each batch runs on the threads the
 * constructor started, alongside the owner's own work between start and wait. wait returns only
 * after every worker's call has finished. The destructor lets a started batch finish and leaves no
 * thread behind, checked through both liveThreadCount and the kernel's thread list.
 */
#include "core/BatchWorkers.h"

#include "core/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(BatchWorkersTest, SizeIsAtLeastOneAndAtMostOnePerCore)
{
    struct Case
    {
        int wanted;
        int size;
    };
    // Both -3 and 0 clamp up to one worker, and 1000 clamps down to maxThreads().
    const Case cases[] = { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 1000, BatchWorkers::maxThreads() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wanted);
        BatchWorkers workers(c.wanted);
        EXPECT_EQ(workers.size(), c.size);
    }
}

// Every batch runs on the threads the constructor started, one per worker index, while the
// owner goes on with its own work; after the destructor none of them is left.
TEST(BatchWorkersTest, BatchesRunOnTheSameThreadsAlongsideTheOwnerAndNoneOutlivesIt)
{
    const auto before = processThreadIds();
    const int liveBefore = BatchWorkers::liveThreadCount();
    constexpr int batches = 40;
    std::vector<std::thread::id> firstSeen;
    std::set<std::string> whileAlive;
    {
        BatchWorkers workers(3);
        const int size = workers.size();
        ASSERT_GE(size, 1);
        EXPECT_EQ(BatchWorkers::liveThreadCount(), liveBefore + size);
        whileAlive = processThreadIds();
        // The kernel's list must already have exactly `size` more threads before any batch, so the
        // threads start in the constructor and not on the first start.
        EXPECT_EQ(whileAlive.size(), before.size() + static_cast<size_t>(size));

        firstSeen.assign(static_cast<size_t>(size), std::thread::id());
        std::vector<std::thread::id> seen(static_cast<size_t>(size));
        for (int batch = 0; batch < batches; ++batch)
        {
            SCOPED_TRACE(batch);
            std::atomic<bool> ownerWorked { false };
            std::atomic<int> sawOwnerWork { 0 };
            workers.start(
                [&](int worker)
                {
                    seen[static_cast<size_t>(worker)] = std::this_thread::get_id();
                    // The owner's work between start and wait comes while the batch runs.
                    for (int spin = 0; spin < 2000000 && !ownerWorked.load(); ++spin)
                        std::this_thread::yield();
                    sawOwnerWork += ownerWorked.load() ? 1 : 0;
                });
            ownerWorked = true;
            workers.wait();
            EXPECT_EQ(sawOwnerWork.load(), size) << "wait returned before every worker finished";
            for (int worker = 0; worker < size; ++worker)
            {
                auto& first = firstSeen[static_cast<size_t>(worker)];
                // Batch 0 records the thread each worker index ran on. Every later batch must
                // match it, which shows threads are reused rather than restarted per batch.
                if (batch == 0)
                    first = seen[static_cast<size_t>(worker)];
                EXPECT_EQ(seen[static_cast<size_t>(worker)], first) << "worker " << worker;
                EXPECT_NE(first, std::this_thread::get_id());
            }
        }
        // The timer thread is filtered out because it may start or rename itself at any moment for
        // reasons unrelated to the workers.
        EXPECT_EQ(withoutTimerThread(processThreadIds()), withoutTimerThread(whileAlive))
            << "no thread started or ended between batches";
    }
    // Distinct ids mean each worker index had a thread of its own.
    EXPECT_EQ(std::set<std::thread::id>(firstSeen.begin(), firstSeen.end()).size(), firstSeen.size());
    EXPECT_EQ(BatchWorkers::liveThreadCount(), liveBefore);
    EXPECT_EQ(withoutTimerThread(processThreadIds()), withoutTimerThread(before));
}

TEST(BatchWorkersTest, DestructorLetsAStartedBatchFinish)
{
    std::atomic<int> finished { 0 };
    int size = 0;
    {
        BatchWorkers workers(2);
        size = workers.size();
        workers.start(
            [&](int)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++finished;
            });
    }
    // The destructor ran straight after start. A count equal to size shows it waited out the 20 ms
    // sleeps instead of dropping the batch.
    EXPECT_EQ(finished.load(), size);
}

} // namespace
