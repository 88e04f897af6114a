/*
 * Tests SpscQueue, a single-producer single-consumer queue, and the DspCommandChannel built on it.
 * The queue tests check three things: capacity stays between minCapacity and maxCapacity wherever
 * the consumer stands, values come out first in, first out across block boundaries and across two
 * threads, and DspCommand::Ptr elements are moved out on dequeue and released when the queue is
 * destroyed. The channel tests check that receiveCommands applies commands in order and marks them
 * processed, and that it hands each one back through a return queue which releaseReturned empties
 * on the sending side. When the return queue is full, the audio side frees nothing, allocates
 * nothing and takes no lock; it holds commands back until there is room.
 */
#include "audio/DspCommandChannel.h"
#include "audio/HeapAndLockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using IntQueue = SpscQueue<int>;

// Fills the queue with consecutive numbers from `first` until it refuses one; returns how many fit.
int fillQueue(IntQueue& queue, int first)
{
    // fillQueue counts successful enqueues. Values continue from `first`, so later dequeues can
    // still be checked as one consecutive run.
    int count = 0;
    while (queue.tryEnqueue(first + count))
        ++count;
    return count;
}

TEST(SpscQueueTest, CapacityStaysWithinBoundsWhereverTheConsumerStands)
{
    // Where the consumer stands decides how much of its block the producer can still use.
    const int consumedBefore[] = { 0, 1, 510, 511, 512, 1000, 1022, 1533, 2043, 2044, 3000 };
    for (int consumed : consumedBefore)
    {
        SCOPED_TRACE(consumed);
        IntQueue queue;
        int next = 0;
        int expected = 0;
        // Walk the consumer forward through the blocks in chunks, as a running audio thread would.
        while (expected < consumed)
        {
            // Chunks of at most 300 keep the queue well below its capacity while the consumer
            // advances. For example, consumed = 1000 walks 300, 300, 300 and then 100.
            const int chunk = std::min(300, consumed - expected);
            for (int i = 0; i < chunk; ++i)
                ASSERT_TRUE(queue.tryEnqueue(next++));
            for (int i = 0; i < chunk; ++i)
            {
                int value = -1;
                ASSERT_TRUE(queue.tryDequeue(value));
                ASSERT_EQ(value, expected++);
            }
        }

        // Filling starts at `next`, so the values stay consecutive with those already consumed and
        // `expected` keeps counting through the drain below.
        const int fitted = fillQueue(queue, next);
        EXPECT_GE(fitted, static_cast<int>(IntQueue::minCapacity));
        EXPECT_LE(fitted, static_cast<int>(IntQueue::maxCapacity));
        EXPECT_FALSE(queue.tryEnqueue(-1)) << "a full queue stays full";

        for (int i = 0; i < fitted; ++i)
        {
            int value = -1;
            ASSERT_TRUE(queue.tryDequeue(value));
            ASSERT_EQ(value, expected++) << "first in, first out across block boundaries";
        }
        // The value 42 shows whether a failed dequeue wrote to its output.
        int value = 42;
        EXPECT_FALSE(queue.tryDequeue(value));
        EXPECT_EQ(value, 42) << "an empty queue leaves the output alone";
    }
}

TEST(SpscQueueTest, KeepsOrderBetweenTwoThreads)
{
    // Many laps round the circle of blocks, with the consumer sometimes behind and sometimes
    // waiting, so every hand-over path between blocks is crossed while both sides run.
    constexpr int total = 400000;
    IntQueue queue;
    std::atomic<int> mismatches { 0 };

    std::thread consumer(
        [&]
        {
            int expected = 0;
            // After a mismatch the consumer restarts counting from the value it got. A skipped
            // value therefore counts as one mismatch, not as a mismatch for every later value.
            while (expected < total)
            {
                int value = -1;
                if (queue.tryDequeue(value))
                {
                    if (value != expected)
                        ++mismatches;
                    expected = value + 1;
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });

    // `i` advances only on a successful enqueue. Each number from 0 to total - 1 is sent exactly
    // once, and a refused one is retried after yielding.
    for (int i = 0; i < total;)
    {
        if (queue.tryEnqueue(i))
            ++i;
        else
            std::this_thread::yield();
    }
    consumer.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(queue.sizeApprox(), 0u);
}

TEST(SpscQueueTest, ReferencesMoveThroughTheQueueAndLeftoversAreReleased)
{
    DspCommand::Ptr first = DspCommand::makeReset();
    DspCommand::Ptr second = DspCommand::makeReset();
    {
        // The inner scope destroys the queue while it still holds `second`, so the check after the
        // scope sees that reference released.
        DspCommandChannel::Queue queue;
        ASSERT_TRUE(queue.tryEnqueue(first));
        ASSERT_TRUE(queue.tryEnqueue(second));
        // Two references: the local Ptr and the copy held by the queue.
        EXPECT_EQ(first->getReferenceCount(), 2) << "the queue holds its own reference";

        DspCommand::Ptr taken;
        ASSERT_TRUE(queue.tryDequeue(taken));
        EXPECT_EQ(taken, first);
        // The count stays at 2 (the local and `taken`), so the dequeue moved the queue's reference
        // rather than adding one.
        EXPECT_EQ(first->getReferenceCount(), 2) << "taking moves the queue's reference to the taker";
        EXPECT_EQ(second->getReferenceCount(), 2);
    }
    EXPECT_EQ(second->getReferenceCount(), 1) << "destroying the queue releases what is still in it";
}

// Records what the audio side applies.
struct AppliedCommand
{
    // The fields are copied inside the callback so they can be compared after receiveCommands
    // returns.
    int32_t kind;
    int32_t code;
    float value1;
};

TEST(DspCommandChannelTest, AudioSideAppliesInOrderAndHandsEveryCommandBack)
{
    DspCommandChannel channel;
    std::vector<DspCommand::Ptr> sent;
    for (int i = 0; i < 5; ++i)
        sent.push_back(DspCommand::makeParameter(DspCommand::songVolume, static_cast<float>(i)));
    sent.push_back(DspCommand::makeReset());
    sent.push_back(new DspCommand(7, 99, 1.0f)); // unknown kind: still acknowledged and returned
    for (const auto& command : sent)
        ASSERT_TRUE(channel.trySend(command));

    std::vector<AppliedCommand> applied;
    // Capacity 16 exceeds the seven commands, so push_back never grows the vector inside the
    // callback.
    applied.reserve(16);
    const int count = channel.receiveCommands(
        [&](DspCommand& command) {
            applied.push_back({ command.kind, command.code, command.value1 });
        });

    ASSERT_EQ(count, static_cast<int>(sent.size()));
    ASSERT_EQ(applied.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(applied[i].kind, sent[i]->kind);
        EXPECT_EQ(applied[i].code, sent[i]->code);
        EXPECT_EQ(applied[i].value1, sent[i]->value1);
        EXPECT_TRUE(sent[i]->processed);
        // The two references are the `sent` vector's and the one waiting in the return queue.
        EXPECT_EQ(sent[i]->getReferenceCount(), 2) << "the return queue holds the audio side's reference";
    }
    // The command queue was emptied by the first call, so a second one applies nothing.
    EXPECT_EQ(channel.receiveCommands([](DspCommand&) {}), 0);

    // releaseReturned returns how many commands it released: all seven. Each command is then left
    // with only the reference held by `sent`.
    EXPECT_EQ(channel.releaseReturned(), static_cast<int>(sent.size()));
    for (const auto& command : sent)
        EXPECT_EQ(command->getReferenceCount(), 1);
}

TEST(DspCommandChannelTest, FullReturnQueueHoldsCommandsBackInsteadOfFreeingThemOnTheAudioThread)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    DspCommandChannel channel;
    int nextValue = 0;
    // trySend receives a temporary Ptr. Once it is accepted, only the queues reference the
    // command, so any release on the audio thread would free it and show up in the free count.
    auto sendUntilFull = [&]
    {
        // Each command is referenced by the queues only, so a release anywhere else would free it.
        while (channel.trySend(DspCommand::makeParameter(DspCommand::speed, static_cast<float>(nextValue))))
            ++nextValue;
    };

    std::vector<float> applied;
    // The space is reserved up front because push_back runs on the audio thread under
    // HeapAndLockCounter. Growing the vector there would be counted as an allocation.
    applied.reserve(3 * DspCommandChannel::Queue::maxCapacity);
    HeapAndLockCounter::Counts audioCounts;
    int appliedOnAudioThread = 0;
    // Each block runs receiveCommands on a new thread with its own HeapAndLockCounter, so the
    // counts cover only the audio side's work. Joining the thread makes the results visible to the
    // test.
    auto runAudioBlock = [&]
    {
        std::thread audio(
            [&]
            {
                HeapAndLockCounter counter;
                appliedOnAudioThread
                    = channel.receiveCommands([&](DspCommand& command) { applied.push_back(command.value1); });
                audioCounts = counter.getCounts();
            });
        audio.join();
    };

    // Nobody drains the return queue: the second round of commands overflows it.
    sendUntilFull();
    runAudioBlock();
    EXPECT_EQ(audioCounts.frees, 0);
    // The return queue was never drained after the first block, so this second round meets a
    // return queue without room for what it applies.
    sendUntilFull();
    runAudioBlock();
    EXPECT_EQ(audioCounts.frees, 0) << "a command that did not fit into the return queue was freed";
    EXPECT_EQ(audioCounts.allocations, 0);
    EXPECT_EQ(audioCounts.locks, 0);
    const int returned = static_cast<int>(channel.getNumReturnedApprox());
    // The second block stops after applying one command it cannot return. It holds that command
    // instead of dropping its reference.
    EXPECT_EQ(static_cast<int>(applied.size()), returned + 1) << "one applied command is held back";
    EXPECT_GT(channel.getNumWaitingApprox(), 0u) << "later commands wait in the command queue";

    // While the return queue stays full, nothing more is taken.
    runAudioBlock();
    // With no room to return anything, the audio side takes nothing from the command queue.
    EXPECT_EQ(appliedOnAudioThread, 0);

    // Once the message thread has released the returned ones, the rest follows in order.
    EXPECT_EQ(channel.releaseReturned(), returned);
    // Each pass applies a batch and then releases the returned commands, which makes room for the
    // next block. Every pass must make progress and free nothing on the audio thread.
    while (static_cast<int>(applied.size()) < nextValue)
    {
        runAudioBlock();
        ASSERT_GT(appliedOnAudioThread, 0);
        EXPECT_EQ(audioCounts.frees, 0);
        channel.releaseReturned();
    }
    ASSERT_EQ(static_cast<int>(applied.size()), nextValue);
    for (int i = 0; i < nextValue; ++i)
        ASSERT_EQ(applied[static_cast<size_t>(i)], static_cast<float>(i)) << "applied once each, in order";
    EXPECT_EQ(channel.getNumReturnedApprox(), 0u) << "the held command went back and was released too";
}

} // namespace
