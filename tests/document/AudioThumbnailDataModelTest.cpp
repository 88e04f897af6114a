#include "document/AudioThumbnailDataModel.h"

#include "audio/WaveformDisplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using DisplayPtr = AudioThumbnailDataModel::DisplayPtr;

DisplayPtr makeDisplay()
{
    return std::make_shared<WaveformDisplay>(1024, 44100, 44100.0, 2, false);
}

struct Call
{
    char which; // 'l'arge, 's'mall or s't'ems
    DisplayPtr display;
};

struct RecordingListener : AudioThumbnailDataModel::Listener
{
    void largeThumbnailChanged(DisplayPtr d) override { calls.push_back({ 'l', d }); }
    void smallThumbnailChanged(DisplayPtr d) override { calls.push_back({ 's', d }); }
    void stemsThumbnailChanged(DisplayPtr d) override { calls.push_back({ 't', d }); }
    std::vector<Call> calls;
};

// Publishes through one of the model's three cached values.
using Slot = juce::CachedValue<DisplayPtr>& (AudioThumbnailDataModel::*)();

struct SlotCase
{
    const char* name;
    Slot slot;
    juce::Identifier property;
    char which;
};

const SlotCase slotCases[] = {
    { "large", &AudioThumbnailDataModel::largeThumbnail, IDs::largeThumnail, 'l' },
    { "small", &AudioThumbnailDataModel::smallThumbnail, IDs::smallThumbnail, 's' },
    { "stems", &AudioThumbnailDataModel::stemsThumbnail, IDs::stemsThumbnail, 't' },
};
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
    auto display = makeDisplay();

    model.largeThumbnail() = display;
    EXPECT_EQ(display.use_count(), 3); // ours, the model's cached copy and the property's adapter

    // Anyone bound to the tree reads the same summary under the stored name.
    juce::CachedValue<DisplayPtr> reader(model.GetTree(), IDs::largeThumnail, nullptr);
    EXPECT_EQ(reader.get(), display);
    EXPECT_EQ(model.smallThumbnail().get(), nullptr);

    // Publishing none keeps the property, which then holds no summary, and lets go.
    model.largeThumbnail() = nullptr;
    EXPECT_TRUE(model.GetTree().hasProperty(IDs::largeThumnail));
    EXPECT_EQ(model.largeThumbnail().get(), nullptr);
    EXPECT_EQ(reader.get(), nullptr);
    EXPECT_EQ(display.use_count(), 1);
}

TEST(AudioThumbnailDataModelTest, EachPropertyCallsOnlyItsOwnListenerCallback)
{
    for (const auto& c : slotCases)
    {
        SCOPED_TRACE(c.name);
        AudioThumbnailDataModel model;
        RecordingListener first;
        RecordingListener second;
        model.addListener(&first);
        model.addListener(&second);

        const auto display = makeDisplay();
        (model.*c.slot)() = display;
        ASSERT_EQ(first.calls.size(), 1u);
        EXPECT_EQ(first.calls[0].which, c.which);
        EXPECT_EQ(first.calls[0].display, display);
        EXPECT_EQ(second.calls.size(), 1u);

        // The same summary again: nothing written, nobody told.
        (model.*c.slot)() = display;
        EXPECT_EQ(first.calls.size(), 1u);

        // None: the property stays, the listener hears of an empty summary.
        (model.*c.slot)() = nullptr;
        EXPECT_TRUE(model.GetTree().hasProperty(c.property));
        ASSERT_EQ(first.calls.size(), 2u);
        EXPECT_EQ(first.calls[1].which, c.which);
        EXPECT_EQ(first.calls[1].display, nullptr);
        // ...and none again writes nothing, as the property is present.
        (model.*c.slot)() = nullptr;
        EXPECT_EQ(first.calls.size(), 2u);

        model.removeListener(&second);
        model.removeListener(&first);
    }
}

TEST(AudioThumbnailDataModelTest, EmptyPublishedIntoAnAbsentPropertyIsWritten)
{
    AudioThumbnailDataModel model;
    RecordingListener listener;
    model.addListener(&listener);
    // The cached value already holds none, but the property is missing: it is written.
    model.stemsThumbnail() = nullptr;
    EXPECT_TRUE(model.GetTree().hasProperty(IDs::stemsThumbnail));
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].which, 't');
    model.removeListener(&listener);
}

TEST(AudioThumbnailDataModelTest, ChangesMadeThroughTheTreeAreReReadAndOtherPropertiesIgnored)
{
    AudioThumbnailDataModel model;
    RecordingListener listener;
    model.addListener(&listener);
    auto tree = model.GetTree();

    const auto display = makeDisplay();
    juce::CachedValue<DisplayPtr> writer(tree, IDs::smallThumbnail, nullptr);
    writer = display;
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].which, 's');
    EXPECT_EQ(listener.calls[0].display, display);
    EXPECT_EQ(model.smallThumbnail().get(), display);

    // Removed from the tree: the model reads none and says so.
    tree.removeProperty(IDs::smallThumbnail, nullptr);
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].display, nullptr);
    EXPECT_EQ(model.smallThumbnail().get(), nullptr);

    // A property that is not an adapter reads as no summary.
    tree.setProperty(IDs::largeThumnail, 42, nullptr);
    ASSERT_EQ(listener.calls.size(), 3u);
    EXPECT_EQ(listener.calls[2].display, nullptr);

    tree.setProperty(IDs::audioLength, 1.0, nullptr);
    EXPECT_EQ(listener.calls.size(), 3u);
    model.removeListener(&listener);
}

TEST(AudioThumbnailDataModelTest, LateListenerReadsTheCachedValuesWithoutACallback)
{
    AudioThumbnailDataModel model;
    const auto large = makeDisplay();
    const auto stems = makeDisplay();
    model.largeThumbnail() = large;
    model.stemsThumbnail() = stems;

    RecordingListener late;
    model.addListener(&late);
    EXPECT_TRUE(late.calls.empty());
    EXPECT_EQ(model.largeThumbnail().get(), large);
    EXPECT_EQ(model.stemsThumbnail().get(), stems);
    model.removeListener(&late);
}
