#include "audio/DspCommunicator.h"
#include "audio/DspProcessor.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/TimeStretcher_RubberBand.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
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

// The playback processor renders block after block on its own thread, looping a sine through the
// stretcher, while the message thread keeps changing speed and pitch through the communicator, in
// sweeps and in jumps, with a reset now and then.
void renderWhileChangingSpeedAndPitch(int blockSize)
{
    constexpr double sampleRate = 44100.0;
    constexpr int changes = 150;

    DspProcessor processor(nullptr);
    processor.prepareToPlay(blockSize, sampleRate);
    DspCommandChannel& channel = processor.getCommandChannel();
    DspCommunicator communicator(channel);

    ReferenceCountedBuffer::Ptr song = new ReferenceCountedBuffer("song", sampleRate, 2, 4 * 44100);
    for (int i = 0; i < song->buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            song->buffer.setSample(
                c, i,
                0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate)));
    song->setNumSamplesLoaded(song->buffer.getNumSamples());
    communicator.sendCommand(DspCommand::makeSetSource(std::make_shared<ProgressableMemoryAudioSource>(song)));
    communicator.send(DspCommand::setParameter, DspCommand::loopRegion, 0.0f, 4.0f);
    communicator.send(DspCommand::setParameter, DspCommand::loopInnerRegion, 0.0f, 4.0f);
    communicator.send(DspCommand::setParameter, DspCommand::isLooping, 1.0f);
    communicator.send(DspCommand::setParameter, DspCommand::playState, 1.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> silentAfterStart { false };
    HeapAndLockCounter::Counts audioCounts;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> block(2, blockSize); // allocated before counting starts
            HeapAndLockCounter counter;
            while (!stop.load())
            {
                processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
                // The stretcher is primed at a reset; past the first blocks the loop always sounds.
                if (blocks.load() > 64 && block.getMagnitude(0, 0, blockSize) == 0.0f)
                    silentAfterStart = true;
                ++blocks;
                std::this_thread::yield();
            }
            audioCounts = counter.getCounts();
        });

    juce::Random random(12345);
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
        if (i % 25 == 0)
        {
            communicator.sendCommand(DspCommand::makeReset());
            communicator.sendCommand(DspCommand::makeBarList(std::make_shared<const BeatTimings>(8)));
        }
        // Let the audio side take the change and render on with it, and the release timer tick.
        ASSERT_TRUE(pumpUntil([&] { return channel.getNumWaitingApprox() == 0; }, 2000));
        const int before = blocks.load();
        ASSERT_TRUE(pumpUntil([&] { return blocks.load() > before + 2; }, 2000));
    }
    ASSERT_TRUE(pumpUntil([&] { return channel.getNumReturnedApprox() == 0; }));
    stop = true;
    audio.join();

    EXPECT_GT(blocks.load(), 3 * changes);
    EXPECT_FALSE(silentAfterStart.load()) << "the stretched loop went silent";
    EXPECT_EQ(audioCounts.allocations, 0);
    EXPECT_EQ(audioCounts.frees, 0);
    EXPECT_EQ(audioCounts.locks, 0);
}

TEST(DspProcessorRealtimeTest, SweepsAndJumpsOfSpeedAndPitchNeitherAllocateNorFreeNorLock)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    for (int blockSize : { 128, 512 })
    {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        renderWhileChangingSpeedAndPitch(blockSize);
    }
}

} // namespace
