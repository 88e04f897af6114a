#include "audio/MultiMidiTrackPlayer.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

TEST(MultiMidiTrackPlayerTest, WithoutTracksItAddsNothing)
{
    MultiMidiTrackPlayer player;
    EXPECT_EQ(player.GetTree().getType(), IDs::MultiMidiTrackPlayer);
    EXPECT_EQ(player.getExpectedBlockSize(), 512);
    EXPECT_EQ(player.getSampleRate(), 0.0);
    EXPECT_EQ(player.getAudioFormatManager(), nullptr);
    EXPECT_EQ(player.getTransportModel(), nullptr);
    EXPECT_EQ(player.getPitchModel(), nullptr);

    player.prepareToPlay(256, 48000.0);
    EXPECT_EQ(player.getExpectedBlockSize(), 256);
    EXPECT_EQ(player.getSampleRate(), 48000.0);

    juce::AudioBuffer<float> buffer(2, 256);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.5f, 256);
    player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 64, 128));

    // The player mixes into what the song left in the block.
    EXPECT_EQ(buffer.getMagnitude(64, 128), 0.5f);
    EXPECT_EQ(buffer.findMinMax(0, 0, 256), juce::Range<float>(0.5f, 0.5f));
    player.releaseResources();
}
