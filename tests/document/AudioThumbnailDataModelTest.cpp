#include "document/AudioThumbnailDataModel.h"

#include <gtest/gtest.h>

namespace
{

// The summaries are only handed around here, never opened, so any address
// shared with a counted owner stands in for one.
std::shared_ptr<WaveformDisplay> fakeDisplay(const std::shared_ptr<int>& owner)
{
    return std::shared_ptr<WaveformDisplay>(owner, reinterpret_cast<WaveformDisplay*>(owner.get()));
}

} // namespace

TEST(AudioThumbnailDataModelTest, FreshModelPublishesNothing)
{
    AudioThumbnailDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::AudioThumbnails);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.largeThumbnail().get(), nullptr);
    EXPECT_EQ(model.smallThumbnail().get(), nullptr);
    EXPECT_EQ(model.stemsThumbnail().get(), nullptr);

    AudioThumbnailDataModel fromInvalid { juce::ValueTree() };
    EXPECT_EQ(fromInvalid.GetTree().getType(), IDs::AudioThumbnails);
}

TEST(AudioThumbnailDataModelTest, PublishedSummaryIsHeldByTheTree)
{
    AudioThumbnailDataModel model;
    auto owner = std::make_shared<int>(0);
    const auto display = fakeDisplay(owner);

    model.largeThumbnail() = display;
    EXPECT_EQ(owner.use_count(), 4); // owner, display, the model's cached copy and the property's adapter

    // Anyone bound to the tree reads the same summary under the stored name.
    juce::CachedValue<std::shared_ptr<WaveformDisplay>> reader(model.GetTree(), IDs::largeThumnail, nullptr);
    EXPECT_EQ(reader.get(), display);
    EXPECT_EQ(model.smallThumbnail().get(), nullptr);

    // Publishing none keeps the property, which then holds no summary.
    model.largeThumbnail() = nullptr;
    EXPECT_TRUE(model.GetTree().hasProperty(IDs::largeThumnail));
    EXPECT_EQ(model.largeThumbnail().get(), nullptr);
    EXPECT_EQ(owner.use_count(), 2);
}
