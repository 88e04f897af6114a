#include "library/PlaylistsDataModel.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

TEST(PlaylistsDataModelTest, FreshModelHasNoPlaylistAndNoReader)
{
    PlaylistsDataModel model;
    EXPECT_EQ(model.getPlaylistFolder(), juce::File());
    EXPECT_EQ(model.getTrackInfoReader(), nullptr);
    EXPECT_EQ(model.findCachedTrackInfo("/any/song.mp3"), nullptr);
    EXPECT_FALSE(model.isRandomize());
    EXPECT_TRUE(model.isAutoAdvance());
    EXPECT_FALSE(model.openPlaylist(juce::File()));
}

// The model takes the records its reader finishes and hands each to the
// callback that asked for it; a reader it lets go no longer reaches it.
TEST(PlaylistsDataModelTest, FinishedRecordsOfItsReaderReachTheirCallbacks)
{
    juce::TimeSliceThread thread("tslice");
    thread.startThread();

    PlaylistsDataModel model;
    model.setTrackInfoReader(std::make_unique<MusicTrackInfoReader>(&thread));
    ASSERT_NE(model.getTrackInfoReader(), nullptr);

    const auto missing = juce::File("~").getChildFile("no such song.wav").getFullPathName();
    MusicTrackInfo::Ptr received;
    model.getTrackInfoReader()->addRequest(
        { missing, MusicTrackInfoReader::kindTagsOnly, [&received](MusicTrackInfo::Ptr info) { received = info; } });

    EXPECT_TRUE(pumpUntil([&received] { return received != nullptr; }));

    model.setTrackInfoReader(nullptr);
    EXPECT_EQ(model.getTrackInfoReader(), nullptr);
    thread.stopThread(5000);
}
