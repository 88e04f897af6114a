#include "audio/DspCommunicator.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/TimeStretcher_RubberBand.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Keeps the compiler from dropping a new/delete pair it could see through.
int* volatile g_escaped = nullptr;

TEST(HeapAndLockCounterTest, CountsTheCallingThreadOnlyAndSeesIntoSharedLibraries)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    HeapAndLockCounter::Counts counts;
    {
        HeapAndLockCounter counter;
        g_escaped = new int(3);
        delete g_escaped;
        std::mutex mutex;
        mutex.lock();
        mutex.unlock();
        const juce::CriticalSection section;
        const juce::ScopedLock lock(section);
        counts = counter.getCounts();
    }
    EXPECT_GE(counts.allocations, 1);
    EXPECT_GE(counts.frees, 1);
    EXPECT_GE(counts.locks, 2);

    {
        HeapAndLockCounter counter;
        TimeStretcher_RubberBand stretcher;
        stretcher.prepare({ 44100.0, 512, 2 }); // the engine allocates inside its own library
        EXPECT_GT(counter.getCounts().allocations, 0);
    }

    // Starting and joining a thread allocates a little here; the other thread's own work must
    // not show.
    HeapAndLockCounter counter;
    std::thread other(
        []
        {
            for (int i = 0; i < 1000; ++i)
            {
                g_escaped = new int(i);
                delete g_escaped;
            }
        });
    other.join();
    EXPECT_LT(counter.getCounts().allocations, 10);
    EXPECT_LT(counter.getCounts().frees, 10);
}

// The audio side as the playback processor runs it, block after block: take the commands,
// apply speed, pitch and reset to the stretcher, then stretch one block. The message thread
// meanwhile keeps changing speed and pitch through the communicator, in sweeps and in jumps.
void runAudioSideWhileChangingSpeedAndPitch(int blockSize)
{
    constexpr int changes = 150;

    DspCommandChannel channel;
    DspCommunicator communicator(channel);
    std::atomic<int> applied { 0 };
    std::atomic<bool> stop { false };
    HeapAndLockCounter::Counts audioCounts;
    int blocksRendered = 0;

    std::thread audio(
        [&]
        {
            // Preparation: everything that may allocate happens before the counter starts.
            TimeStretcher_RubberBand stretcher;
            stretcher.prepare({ 44100.0, static_cast<juce::uint32>(blockSize), 2 });
            std::vector<float> source(44100 * 4);
            for (size_t i = 0; i < source.size(); ++i)
                source[i]
                    = 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
            const std::vector<float> zeros(static_cast<size_t>(2 * blockSize), 0.0f);
            std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
            float* out[] = { left.data(), right.data() };
            size_t readPosition = 0;
            float speed = 1.0f;
            int startPad = -1;

            HeapAndLockCounter counter;
            while (!stop.load())
            {
                applied += channel.receiveCommands(
                    [&](DspCommand& command)
                    {
                        if (command.kind == DspCommand::reset)
                        {
                            stretcher.reset();
                            startPad = -1;
                        }
                        else if (command.code == DspCommand::speed)
                        {
                            stretcher.setSpeed(command.value1);
                            speed = command.value1;
                        }
                        else if (command.code == DspCommand::pitch_scale)
                        {
                            stretcher.setPitchScale(command.value1);
                        }
                    });

                // After a reset: prime with the start pad, then drop the start delay once there
                // is enough output for it and the block (with a pitch shift the delay can be
                // longer than the pad).
                int delay = 0;
                if (startPad < 0)
                {
                    startPad = stretcher.getPreferredStartPad();
                    delay = stretcher.getStartDelay();
                    for (int pad = startPad; pad > 0; pad -= blockSize)
                    {
                        const float* in[] = { zeros.data(), zeros.data() };
                        stretcher.process(in, std::min(pad, blockSize));
                    }
                    startPad = 0;
                }
                while (stretcher.available() < blockSize + delay)
                {
                    const int count = std::min(2 * blockSize, static_cast<int>(std::ceil(speed * blockSize)));
                    if (readPosition + static_cast<size_t>(count) > source.size())
                        readPosition = 0;
                    const float* in[] = { source.data() + readPosition, source.data() + readPosition };
                    stretcher.process(in, count);
                    readPosition += static_cast<size_t>(count);
                }
                for (; delay > 0; delay -= blockSize)
                    stretcher.retrieve(out, std::min(delay, blockSize));
                stretcher.retrieve(out, blockSize);
                ++blocksRendered;
            }
            audioCounts = counter.getCounts();
        });

    juce::Random random(12345);
    int sent = 0;
    for (int i = 0; i < changes; ++i)
    {
        const float phase = static_cast<float>(i) / changes;
        const bool jump = i % 2 == 1;
        // Transpositions of up to an octave either way, in semitones and cents, and speeds from
        // half to double, as the playback settings produce them.
        const float pitch
            = jump ? std::pow(2.0f, (random.nextFloat() * 2400.0f - 1200.0f) / 1200.0f) : 1.5f - 0.8f * phase;
        const float speed = jump ? 0.5f + 1.5f * random.nextFloat() : 0.5f + 1.5f * phase;
        communicator.send(DspCommand::setParameter, DspCommand::speed, speed);
        communicator.send(DspCommand::setParameter, DspCommand::pitch_scale, pitch);
        sent += 2;
        if (i % 25 == 0)
        {
            communicator.sendCommand(DspCommand::makeReset());
            communicator.sendCommand(DspCommand::makeBarList(std::make_shared<const BeatTimings>(8)));
            sent += 2;
        }
        // Let the audio side take the change and run on, and the release timer tick.
        const int appliedBefore = applied.load();
        pumpUntil([&] { return applied.load() > appliedBefore; }, 2000);
    }
    ASSERT_TRUE(pumpUntil([&] { return applied.load() == sent; }));
    ASSERT_TRUE(pumpUntil([&] { return channel.getNumReturnedApprox() == 0; }));
    stop = true;
    audio.join();

    EXPECT_GT(blocksRendered, changes);
    EXPECT_EQ(audioCounts.allocations, 0);
    EXPECT_EQ(audioCounts.frees, 0);
    EXPECT_EQ(audioCounts.locks, 0);
}

TEST(DspCommandChannelRealtimeTest, ReceivingCommandsAndStretchingNeitherAllocateNorFreeNorLock)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    for (int blockSize : { 128, 512 })
    {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        runAudioSideWhileChangingSpeedAndPitch(blockSize);
    }
}

} // namespace
