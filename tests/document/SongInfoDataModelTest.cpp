#include "document/SongInfoDataModel.h"

#include "app/Identifiers.h"

#include <gtest/gtest.h>

TEST(SongInfoDataModelTest, FreshModelKnowsNoAudioFile)
{
    SongInfoDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::SongInfo);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_TRUE(model.getAudioFilePath().isEmpty());
    EXPECT_EQ(model.getTrackInfo(), nullptr);
}
