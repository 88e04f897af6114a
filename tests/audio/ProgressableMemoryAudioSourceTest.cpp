/*
 * Tests ProgressableMemoryAudioSource, which plays from a ReferenceCountedBuffer while a decoder
 * fills it. The count published with setNumSamplesLoaded sets how far a block copies samples. Past
 * that count the block is silent, and the read position stops at the decoded end. The tests cover
 * the split between copy and silence, channel mapping, position clamping and reported lengths, and
 * min/max over a range. They also check that blocks neither allocate nor lock, and that playback
 * stays correct while a decoder thread fills the buffer, with ramp data and with a real MP3
 * decoded by MP3ReaderFast.
 */
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/MP3ReaderFast.h"

#include "audio/AudioTestFiles.h"
#include "audio/HeapAndLockCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Marks destination areas that must stay untouched; a write into them shows as a changed value.
constexpr float sentinel = 9.0f;

// A buffer whose sample i of channel ch is 1 + i + 0.5 * ch (never 0, so
// silence shows), with `decoded` samples published.
ReferenceCountedBuffer::Ptr makeBuffer(int channels, int length, int decoded)
{
    // Every sample is filled with ramp data, even past the decoded count. Serving undecoded
    // samples would therefore show as nonzero values where silence is expected.
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("allAudio", 44100.0, channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer->buffer.setSample(ch, i, 1.0f + static_cast<float>(i) + 0.5f * static_cast<float>(ch));
    // Only the first `decoded` samples count as published; the source must treat the rest as not
    // yet there.
    buffer->setNumSamplesLoaded(decoded);
    return buffer;
}

juce::AudioBuffer<float> filledWith(int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, length);
    return buffer;
}
}

TEST(ProgressableMemoryAudioSourceTest, ServesDecodedSamplesAndSilenceBeyond)
{
    struct Case
    {
        const char* name;
        int decoded;
        int position;
        int copied; // samples copied from the buffer; the rest of the request is silent
        int positionAfter;
    };
    // For example, at position 900 with 1000 decoded, 100 samples are copied and 412 are silent.
    // The position ends at 1000, not 1412. A seek to 5000 copies nothing and the position drops
    // back to the decoded end at 1000.
    const Case cases[] = {
        { "all decoded", 1000, 100, 512, 612 },
        { "runs into the undecoded part", 1000, 900, 100, 1000 },
        { "starts at the decoded end", 1000, 1000, 0, 1000 },
        { "seeked beyond the decoded part", 1000, 5000, 0, 1000 },
        { "nothing decoded yet", 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgressableMemoryAudioSource source(makeBuffer(2, 10000, c.decoded));
        source.setNextReadPosition(c.position);

        // The region asked for sits inside a larger destination: nothing outside it may change.
        auto dest = filledWith(2, 600, sentinel);
        // Asks for 512 frames starting at frame 40, that is frames 40 to 551. Frames 0 to 39 and
        // 552 to 599 must keep the sentinel.
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(&dest, 40, 512));

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(dest.getSample(ch, i), sentinel);
            for (int i = 0; i < c.copied; ++i)
                ASSERT_EQ(dest.getSample(ch, 40 + i), 1.0f + float(c.position + i) + 0.5f * float(ch)) << i;
            for (int i = c.copied; i < 512; ++i)
                ASSERT_EQ(dest.getSample(ch, 40 + i), 0.0f) << i;
            for (int i = 552; i < 600; ++i)
                ASSERT_EQ(dest.getSample(ch, i), sentinel);
        }
        EXPECT_EQ(source.getNextReadPosition(), c.positionAfter);
    }
}

TEST(ProgressableMemoryAudioSourceTest, MapsSourceChannelsOntoTheDestination)
{
    struct Case
    {
        const char* name;
        int sourceChannels;
        int destChannels;
    };
    // In "stereo into mono" only source channel 0 reaches the destination, and channel 1 is
    // dropped.
    const Case cases[] = { { "mono into stereo", 1, 2 }, { "stereo into four", 2, 4 }, { "stereo into mono", 2, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgressableMemoryAudioSource source(makeBuffer(c.sourceChannels, 1000, 1000));
        auto dest = filledWith(c.destChannels, 256, sentinel);
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(dest));

        for (int ch = 0; ch < c.destChannels; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                float expected = 0.0f; // channels the source does not have are silent ...
                if (ch < c.sourceChannels)
                    expected = 1.0f + float(i) + 0.5f * float(ch);
                else if (ch == 1 && c.sourceChannels == 1)
                    expected = 1.0f + float(i); // ... except a mono source, which plays on both sides
                ASSERT_EQ(dest.getSample(ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}

TEST(ProgressableMemoryAudioSourceTest, ClampsPositionsAndReportsLengths)
{
    ProgressableMemoryAudioSource source(makeBuffer(2, 4410, 100));
    // Negative positions clamp to 0, and positions past the end clamp to the total length of 4410.
    // The limit is the total length, not the 100 decoded samples that block reads stop at.
    for (auto [requested, expected] :
         { std::pair<juce::int64, juce::int64> { -10, 0 }, { 2000, 2000 }, { 4410, 4410 }, { 99999, 4410 } })
    {
        source.setNextReadPosition(requested);
        EXPECT_EQ(source.getNextReadPosition(), expected) << requested;
    }
    EXPECT_EQ(source.getTotalLength(), 4410);
    EXPECT_EQ(source.getNumSamplesDecoded(), 100);
    EXPECT_EQ(source.getSampleRate(), 44100.0);
    // 4410 samples at 44100 Hz is 0.1 s.
    EXPECT_FLOAT_EQ(source.getLengthInSeconds(), 0.1f);
    EXPECT_EQ(source.getNumChannels(), 2);
    EXPECT_FALSE(source.isLooping());
    // Looping is not supported; asking for it leaves isLooping false.
    source.setLooping(true);
    EXPECT_FALSE(source.isLooping());

    // The second argument overrides the rate: 4800 samples at 48000 Hz is again 0.1 s. The length
    // comes from the buffer size even with nothing decoded.
    ProgressableMemoryAudioSource resampled(makeBuffer(1, 4800, 0), 48000.0);
    EXPECT_EQ(resampled.getSampleRate(), 48000.0);
    EXPECT_FLOAT_EQ(resampled.getLengthInSeconds(), 0.1f);
}

TEST(ProgressableMemoryAudioSourceTest, MinMaxIsCutAtTheEnd)
{
    auto buffer = makeBuffer(2, 1000, 1000);
    buffer->buffer.setSample(1, 500, -3.0f);
    ProgressableMemoryAudioSource source(buffer);

    // Channel 0 sample i holds 1 + i, so samples 10 to 29 span 11 to 30.
    EXPECT_EQ(source.getMinMax(0, 10, 20), std::make_pair(11.0f, 30.0f));
    // Channel 1 holds 1.5 + i, so samples 400 to 599 span 401.5 to 600.5. Sample 500 is
    // overwritten to -3, which becomes the minimum.
    EXPECT_EQ(source.getMinMax(1, 400, 200), std::make_pair(-3.0f, 600.5f));
    // The range 990 to 1489 is cut at the buffer end of 1000, which leaves 991 to 1000.
    EXPECT_EQ(source.getMinMax(0, 990, 500), std::make_pair(991.0f, 1000.0f)) << "cut at the end";
    // Ranges that start at the end or hold no samples give (0, 0).
    EXPECT_EQ(source.getMinMax(0, 1000, 10), std::make_pair(0.0f, 0.0f)) << "starts at the end";
    EXPECT_EQ(source.getMinMax(0, 10, 0), std::make_pair(0.0f, 0.0f)) << "empty";
}

TEST(ProgressableMemoryAudioSourceTest, BlocksNeitherAllocateNorLock)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    ProgressableMemoryAudioSource mono(makeBuffer(1, 10000, 3000));
    ProgressableMemoryAudioSource stereo(makeBuffer(2, 10000, 3000));
    // Four destination channels, allocated before counting starts, make both the mono and the
    // stereo source fill channels they do not have.
    juce::AudioBuffer<float> dest(4, 512);

    HeapAndLockCounter::Counts counts;
    {
        HeapAndLockCounter counter;
        for (auto* source : { &mono, &stereo })
        {
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(dest)); // all decoded
            // From 2900 a 512-frame block crosses the decoded end at 3000.
            source->setNextReadPosition(2900);
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(dest)); // runs past the decoded part
            source->setNextReadPosition(8000);
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(dest)); // beyond it
        }
        counts = counter.getCounts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
}

// A reader thread standing in for the audio thread pulls blocks while a
// decoder thread fills the buffer: every sample it gets was published, and
// together the blocks play the whole song without gap or repeat.
TEST(ProgressableMemoryAudioSourceTest, PlaysWhileTheBufferIsFilled)
{
    constexpr int length = 200000;
    // The lambda captures the Ptr by value, so the decoder thread holds its own reference to the
    // buffer.
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("allAudio", 44100.0, 1, length);
    ProgressableMemoryAudioSource source(buffer);

    std::thread decoder(
        [buffer]
        {
            for (int done = 0; done < length;)
            {
                // Chunks of 997 do not line up with the 256-frame blocks, so publication points
                // fall in the middle of blocks.
                const int chunk = std::min(997, length - done);
                for (int i = 0; i < chunk; ++i)
                    buffer->buffer.setSample(0, done + i, 1.0f + float(done + i));
                done += chunk;
                // The count is published only after the chunk's samples are written; a reader that
                // honours it never sees unwritten samples.
                buffer->setNumSamplesLoaded(done);
                std::this_thread::yield();
            }
        });

    std::vector<float> played;
    played.reserve(length);
    juce::AudioBuffer<float> block(1, 256);
    // The deadline ends the loop if playback stalls; the size check below then fails instead of
    // the test hanging.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (source.getNextReadPosition() < length && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto before = source.getNextReadPosition();
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        // The position's advance equals the frames copied. The rest of the block must be silent,
        // so `played` joins exactly the copied samples.
        const auto got = static_cast<int>(source.getNextReadPosition() - before);
        for (int i = 0; i < got; ++i)
            played.push_back(block.getSample(0, i));
        for (int i = got; i < 256; ++i)
            ASSERT_EQ(block.getSample(0, i), 0.0f);
    }
    decoder.join();

    ASSERT_EQ(played.size(), static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(played[static_cast<size_t>(i)], 1.0f + float(i)) << i;
}

// The first blocks of a real MP3 play before its decoding has ended; a seek
// into the part not yet decoded plays silence and comes back to the decoded end.
TEST(ProgressableMemoryAudioSourceTest, FirstBlocksOfAnMp3PlayBeforeDecodingEnds)
{
    AudioTestFolder files;
    // A four-second stereo tone at 44100 Hz gives about 176400 frames, far past both 32768 and
    // 100512.
    const auto mp3 = files.makeMp3("song.mp3", files.makeTone("song.wav", 44100, 2, 4.0));
    auto reader = MP3ReaderFast::open(new juce::FileInputStream(mp3), true);
    ASSERT_NE(reader, nullptr);

    const auto length = static_cast<int>(reader->lengthInSamples);
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("allAudio", reader->sampleRate, 2, length);
    ProgressableMemoryAudioSource source(buffer);

    juce::WaitableEvent firstChunkPublished, mayContinue;
    std::thread decoder(
        [&]
        {
            // After the first chunk the decoder stops on mayContinue. This holds the decoded count
            // at exactly 32768 while the test plays and seeks.
            constexpr int chunk = 32768;
            for (int done = 0; done < length;)
            {
                const int n = std::min(chunk, length - done);
                reader->read(&buffer->buffer, done, n, done, true, true);
                done += n;
                buffer->setNumSamplesLoaded(done);
                if (done == chunk)
                {
                    firstChunkPublished.signal();
                    mayContinue.wait(20000);
                }
            }
        });

    ASSERT_TRUE(firstChunkPublished.wait(20000));
    EXPECT_EQ(source.getNumSamplesDecoded(), 32768);

    juce::AudioBuffer<float> block(2, 512);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
    EXPECT_GT(block.getRMSLevel(0, 0, 512), 0.1f);
    EXPECT_GT(block.getRMSLevel(1, 0, 512), 0.1f);
    EXPECT_EQ(source.getNextReadPosition(), 512);

    // 100000 lies past the 32768 decoded samples, so the block is silent and the position falls
    // back to 32768.
    source.setNextReadPosition(100000);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
    EXPECT_EQ(block.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(source.getNextReadPosition(), 32768);

    mayContinue.signal();
    decoder.join();

    // After join every sample is published, so the same seek now plays sound and moves on by a
    // full block to 100512.
    source.setNextReadPosition(100000);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
    EXPECT_GT(block.getRMSLevel(0, 0, 512), 0.1f);
    EXPECT_EQ(source.getNextReadPosition(), 100512);
}
