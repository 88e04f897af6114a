#include "audio/MultiMixer.h"

#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int length = 44100;
constexpr int blockSize = 256;

// A decoded stereo track whose sample i is value * (i + 1) on both channels, so a position shows in
// the samples.
std::shared_ptr<ProgressableMemoryAudioSource> rampTrack(float value)
{
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("track", 44100.0, 2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer->buffer.setSample(ch, i, value * static_cast<float>(i + 1));
    buffer->setNumSamplesLoaded(length);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer);
}

juce::AudioBuffer<float> render(MultiMixer& mixer, int numSamples = blockSize)
{
    juce::AudioBuffer<float> out(2, numSamples);
    out.clear();
    mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, numSamples));
    return out;
}

// Three ramps of different slopes: the sum of the tracks playing at position p is
// (p + 1) * sum of the playing tracks' slopes.
struct ThreeTracks
{
    MultiMixer mixer { 44100.0 };
    ThreeTracks()
    {
        mixer.setTracks({ rampTrack(1e-6f), rampTrack(1e-5f), rampTrack(1e-4f) }, { 2, 2, 2 });
        mixer.prepareToPlay(blockSize, 44100.0);
    }
};

::testing::AssertionResult blockIs(const juce::AudioBuffer<float>& block, juce::int64 position, float slopeSum)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float expected = slopeSum * static_cast<float>(position + i + 1);
        if (std::abs(block.getSample(0, i) - expected) > 1e-6f)
            return ::testing::AssertionFailure()
                << "sample " << i << " is " << block.getSample(0, i) << ", not " << expected;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(MultiMixerTrackSwapTest, RemovingATrackSilencesItFromTheNextBlockAndKeepsTheOthersInPlace)
{
    ThreeTracks t;
    ASSERT_TRUE(blockIs(render(t.mixer), 0, 1.11e-4f));

    t.mixer.removeTrackSource(1);
    EXPECT_EQ(t.mixer.getNumTracks(), 3) << "the track keeps its place";
    EXPECT_EQ(t.mixer.getTrack(1), nullptr);
    EXPECT_EQ(t.mixer.getActiveChannelCount(), 4);
    ASSERT_EQ(t.mixer.getChannelMap().size(), 6u);
    EXPECT_EQ(t.mixer.getChannelMap()[2].supplier, nullptr);
    EXPECT_EQ(t.mixer.getChannelMap()[4].firstChannel, 4) << "later tracks keep their channel numbers";
    EXPECT_TRUE(blockIs(render(t.mixer), blockSize, 1.01e-4f));

    t.mixer.removeTrackSource(1); // nothing left to remove
    t.mixer.removeTrackSource(7);
    EXPECT_TRUE(blockIs(render(t.mixer), 2 * blockSize, 1.01e-4f));
}

TEST(MultiMixerTrackSwapTest, AReplacedSourceJoinsAtTheMixersPositionSampleAligned)
{
    ThreeTracks t;
    t.mixer.removeTrackSource(1);
    for (int b = 0; b < 5; ++b)
        render(t.mixer);
    t.mixer.setNextReadPosition(4000);
    render(t.mixer);

    // A fresh source at position 0, prepared by nobody: the swap prepares it and moves it to the
    // mixer's position under the lock.
    ASSERT_TRUE(t.mixer.replaceTrackSource(1, rampTrack(1e-5f), 2));
    EXPECT_EQ(t.mixer.getActiveChannelCount(), 6);
    EXPECT_NE(t.mixer.getChannelMap()[2].supplier, nullptr);
    EXPECT_TRUE(blockIs(render(t.mixer), 4000 + blockSize, 1.11e-4f));
}

TEST(MultiMixerTrackSwapTest, ReplaceRefusesANullSourceAndATrackThatDoesNotExist)
{
    ThreeTracks t;
    EXPECT_FALSE(t.mixer.replaceTrackSource(1, nullptr, 2));
    EXPECT_FALSE(t.mixer.replaceTrackSource(3, rampTrack(1.0f), 2));
    EXPECT_FALSE(t.mixer.replaceTrackSource(-1, rampTrack(1.0f), 2));
    EXPECT_TRUE(blockIs(render(t.mixer), 0, 1.11e-4f));
}

TEST(MultiMixerTrackSwapTest, ASeekWhileTheLockIsHeldWaitsForTheNextBlock)
{
    ThreeTracks t;
    {
        const juce::ScopedLock held(t.mixer.getLock());
        std::thread audio([&t] { t.mixer.setNextReadPosition(1000); });
        audio.join(); // never waits for the lock
        EXPECT_EQ(t.mixer.getTrack(0)->getNextReadPosition(), 0) << "no track moved under the holder";
    }
    EXPECT_EQ(t.mixer.getNextReadPosition(), 1000) << "the pending position is the answer";
    EXPECT_TRUE(blockIs(render(t.mixer), 1000, 1.11e-4f));
}

// A second thread seeks and renders while the message thread drops, swaps in and releases tracks:
// nothing is moved, read or freed without the lock (run under the thread sanitizer in CI).
TEST(MultiMixerTrackSwapTest, SeeksFromAnotherThreadWhileTracksAreSwappedAndReleased)
{
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    mixer->setTracks({ rampTrack(1e-6f), rampTrack(1e-5f), rampTrack(1e-4f) }, { 2, 2, 2 });
    mixer->prepareToPlay(blockSize, 44100.0);

    std::atomic<bool> done { false };
    std::atomic<int> seeks { 0 };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> out(2, blockSize);
            for (int i = 0; i < 10000; ++i)
            {
                mixer->setNextReadPosition((i * 37) % (length - blockSize));
                out.clear();
                mixer->getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, blockSize));
                (void)mixer->getNextReadPosition();
                seeks.fetch_add(1, std::memory_order_relaxed);
            }
            done = true;
        });

    int swaps = 0;
    while (!done.load())
    {
        const int track = swaps % 3;
        mixer->removeTrackSource(track);
        EXPECT_TRUE(mixer->replaceTrackSource(track, rampTrack(1e-5f), 2));
        ++swaps;
    }
    audio.join();
    mixer->releaseResources();
    render(*mixer); // an empty mixer plays silence

    EXPECT_EQ(seeks.load(), 10000);
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(mixer->getNumTracks(), 0);
}
