/*
 * Tests an audio source that plays one channel, or a left/right pair, of a shared decoded buffer.
 * makeBuffer stores each sample's channel and position in its value, so an output sample shows
 * where it was read from. render pre-fills every output with 9 so that any sample the source
 * leaves untouched stands out. The tests cover routing, the limit set by the decoded length,
 * position clamping and min/max queries.
 */
#include "audio/AudioBufferChannelAsAudioSource.h"

#include <gtest/gtest.h>

namespace
{

// Three channels; sample i of channel c is c + i / 10000 (so value and position both show).
ReferenceCountedBuffer::Ptr makeBuffer(int length, int decoded)
{
    // Three channels at 44100 Hz with `length` samples. setNumSamplesLoaded below marks only the
    // first `decoded` of them as ready to play.
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("allAudio", 44100.0, 3, length);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < length; ++i)
            buffer->buffer.setSample(ch, i, static_cast<float>(ch) + static_cast<float>(i) / 10000.0f);
    buffer->setNumSamplesLoaded(decoded);
    return buffer;
}

// The value makeBuffer stored; for example, expected(2, 150) is 2 + 150/10000 = 2.015.
float expected(int channel, int index)
{
    return static_cast<float>(channel) + static_cast<float>(index) / 10000.0f;
}

juce::AudioBuffer<float> render(AudioBufferChannelAsAudioSource& source, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> out(numChannels, numSamples);
    // Fills every output with 9, so any sample the source fails to write or clear breaks the
    // checks.
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch), 9.0f, numSamples);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, numSamples));
    return out;
}

TEST(AudioBufferChannelAsAudioSourceTest, PlaysItsChannelOnBothSidesAndSilencesFurtherOutputs)
{
    // Reading from channel 2 starting at 100 for a 50-sample block, both sides get samples 100 to
    // 149. Outputs 2 and 3 are zeroed, and the position ends at 150.
    AudioBufferChannelAsAudioSource source(makeBuffer(1000, 1000), 2);
    source.setNextReadPosition(100);
    const auto out = render(source, 4, 50);
    for (int i : { 0, 49 })
    {
        EXPECT_FLOAT_EQ(out.getSample(0, i), expected(2, 100 + i));
        EXPECT_FLOAT_EQ(out.getSample(1, i), expected(2, 100 + i));
        EXPECT_EQ(out.getSample(2, i), 0.0f);
        EXPECT_EQ(out.getSample(3, i), 0.0f);
    }
    EXPECT_EQ(source.getNextReadPosition(), 150);
}

TEST(AudioBufferChannelAsAudioSourceTest, SecondChannelGoesToTheRightSide)
{
    // With a second channel given, channel 0 feeds the left output and channel 1 the right.
    AudioBufferChannelAsAudioSource source(makeBuffer(1000, 1000), 0, 1);
    const auto out = render(source, 2, 10);
    EXPECT_FLOAT_EQ(out.getSample(0, 5), expected(0, 5));
    EXPECT_FLOAT_EQ(out.getSample(1, 5), expected(1, 5));
}

TEST(AudioBufferChannelAsAudioSourceTest, PlaysOnlyTheDecodedPartAndSilenceBeyondIt)
{
    // Only 600 samples are decoded. Starting at 500 with a 200-sample block, out[0..99] are
    // samples 500 to 599, the rest is silence, and the position stops at 600 instead of 700.
    AudioBufferChannelAsAudioSource source(makeBuffer(1000, 600), 1);
    source.setNextReadPosition(500);
    auto out = render(source, 2, 200);
    EXPECT_FLOAT_EQ(out.getSample(0, 99), expected(1, 599));
    EXPECT_EQ(out.getSample(0, 100), 0.0f);
    EXPECT_EQ(out.getSample(1, 199), 0.0f);
    EXPECT_EQ(source.getNextReadPosition(), 600);

    // Beyond the decoded part: silent, and the position waits there.
    source.setNextReadPosition(800);
    out = render(source, 2, 100);
    EXPECT_EQ(out.getMagnitude(0, 100), 0.0f);
    EXPECT_EQ(source.getNextReadPosition(), 800);
}

TEST(AudioBufferChannelAsAudioSourceTest, PositionIsClampedAndPrepareRewinds)
{
    AudioBufferChannelAsAudioSource source(makeBuffer(1000, 1000), 0);
    EXPECT_EQ(source.getTotalLength(), 1000);
    EXPECT_FALSE(source.isLooping());
    // Positions are clamped to the range 0 to the total length of 1000, and prepareToPlay rewinds
    // to 0.
    source.setNextReadPosition(-10);
    EXPECT_EQ(source.getNextReadPosition(), 0);
    source.setNextReadPosition(5000);
    EXPECT_EQ(source.getNextReadPosition(), 1000);
    source.prepareToPlay(512, 44100.0);
    EXPECT_EQ(source.getNextReadPosition(), 0);
}

TEST(AudioBufferChannelAsAudioSourceTest, MinMaxReadsFromTheSourceChannelAndIsCutAtTheEnd)
{
    AudioBufferChannelAsAudioSource source(makeBuffer(1000, 1000), 1);
    EXPECT_EQ(source.getNumSamples(), 1000);
    // The request for samples 990 to 1089 is cut at 999. Values rise with the index, so min is
    // expected(1, 990) and max is expected(1, 999).
    auto range = source.getMinMax(0, 990, 100);
    EXPECT_FLOAT_EQ(range.first, expected(1, 990));
    EXPECT_FLOAT_EQ(range.second, expected(1, 999));
    // The channel argument counts from the source channel, so 1 reads buffer channel 2.
    range = source.getMinMax(1, 0, 10); // the channel after the source channel
    EXPECT_FLOAT_EQ(range.first, expected(2, 0));
    // A zero count gives (0, 0). So does channel offset 2, which would be buffer channel 3 of a
    // three-channel buffer.
    EXPECT_EQ(source.getMinMax(0, 10, 0), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(source.getMinMax(2, 0, 10), std::make_pair(0.0f, 0.0f)) << "no such channel";

    // An all-zero buffer yields a zero range and silent output.
    auto silent = makeBuffer(100, 100);
    silent->buffer.clear();
    AudioBufferChannelAsAudioSource quiet(silent, 0);
    EXPECT_EQ(quiet.getMinMax(0, 0, 50), std::make_pair(0.0f, 0.0f));
    const auto out = render(quiet, 2, 50);
    EXPECT_EQ(out.getMagnitude(0, 50), 0.0f);
}

} // namespace
