#include "document/AudioDataModel.h"

#include "app/Identifiers.h"

#include <gtest/gtest.h>

TEST(AudioDataModelTest, FreshModelHoldsOnlyTheSongRateAndNoAudio)
{
    AudioDataModel model;

    const auto& tree = model.GetTree();
    EXPECT_EQ(tree.getType(), IDs::AudioData);
    ASSERT_EQ(tree.getNumProperties(), 1);
    EXPECT_EQ(static_cast<double>(tree.getProperty(IDs::sampleRate)), 44100.0);

    EXPECT_EQ(model.getSampleRate(), 44100.0);
    EXPECT_TRUE(model.getAudioFilename().isEmpty());
    EXPECT_EQ(model.getAudioLength(), 0.0);
    EXPECT_EQ(model.getPrimarySource(), nullptr);
    EXPECT_EQ(model.getStemMixer(), nullptr);
    EXPECT_EQ(model.getThumbnailModel(), nullptr);
}
