/*
 * Tests how CzAudioDeviceManager handles its two output channel sets, main and metronome. It
 * covers reading them from the settings tree as hexadecimal bit masks with defaults, turning them
 * into index lists, and applying them to an opened device, which activates those channels and
 * writes the sets back to the tree as hex. OpenManager builds a manager on a fake device type with
 * one 8-channel device and opens it with four outputs. Tests that need the live device assert its
 * `opened` flag before using it.
 */
#include "audio/CzAudioDeviceManager.h"
#include "core/Identifiers.h"
#include "audio/AudioDeviceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Builds a bit set from channel numbers. For example { 6, 7 } sets bits 6 and 7, which is "c0" in
// hexadecimal.
juce::BigInteger channels(std::initializer_list<int> numbers)
{
    juce::BigInteger set;
    for (auto number : numbers)
        set.setBit(number);
    return set;
}

// A manager on a fake type with one 8-channel device, opened as start-up does (4 outputs).
struct OpenManager
{
    explicit OpenManager(juce::ValueTree settings)
        : manager(settings)
    {
        auto type = std::make_unique<FakeAudioDeviceType>();
        type->addDevice(fakeDevice("Interface", 8));
        manager.addAudioDeviceType(std::move(type));
        // The masks are read from the settings tree before initialise opens the device.
        manager.loadOutputChannelMasks();
        // True only when initialise returns no error text and a current device exists.
        // activeOutputs dereferences that device, so callers assert this flag first.
        opened = manager.initialise(0, 4, nullptr, false).isEmpty() && manager.getCurrentAudioDevice() != nullptr;
    }
    juce::String activeOutputs()
    {
        return AudioEngine::describeChannelSet(manager.getCurrentAudioDevice()->getActiveOutputChannels());
    }

    CzAudioDeviceManager manager;
    bool opened = false;
};
} // namespace

TEST(CzAudioDeviceManager, ChannelSetsAreReadAsHexadecimalWithDefaults)
{
    // Index lists number the channels of both sets together, in ascending channel order. Main "5"
    // (channels 0, 2) with metronome "a" (channels 1, 3) gives the combined order 0, 1, 2, 3, so
    // main gets positions { 0, 2 } and metronome { 1, 3 }. Main "100000000" sets only bit 32, so
    // the metronome's channel 0 comes first and main's channel gets position 1.
    const struct
    {
        const char* main;
        const char* metronome;
        std::vector<int> mainIndices;
        std::vector<int> metronomeIndices;
    } cases[] = {
        { nullptr, nullptr, { 0, 1 }, {} }, { "c", "3", { 2, 3 }, { 0, 1 } }, { "3", "C", { 0, 1 }, { 2, 3 } },
        { "5", "a", { 0, 2 }, { 1, 3 } },   { "30", "", { 0, 1 }, {} },       { "100000000", "1", { 1 }, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.main != nullptr ? c.main : "-") + " / "
                     + (c.metronome != nullptr ? c.metronome : "-"));
        juce::ValueTree settings { IDs::AudioSettings };
        // A null entry leaves the property unset. An unset main falls back to channels 0 and 1. An
        // unset or empty metronome gives no channels.
        if (c.main != nullptr)
            settings.setProperty(IDs::mainOutChannels, c.main, nullptr);
        if (c.metronome != nullptr)
            settings.setProperty(IDs::metroOutChannels, c.metronome, nullptr);

        CzAudioDeviceManager manager(settings);
        manager.loadOutputChannelMasks();
        EXPECT_EQ(manager.getMainChannelIndices(), c.mainIndices);
        EXPECT_EQ(manager.getMetronomeChannelIndices(), c.metronomeIndices);
    }
}

TEST(CzAudioDeviceManager, IndexListsCountBothSetsInChannelOrder)
{
    const struct
    {
        juce::BigInteger main;
        juce::BigInteger metronome;
        std::vector<int> mainIndices;
        std::vector<int> metronomeIndices;
    } cases[] = {
        { channels({ 0, 1 }), channels({ 2, 3 }), { 0, 1 }, { 2, 3 } },
        { channels({ 2, 3 }), channels({ 0, 1 }), { 2, 3 }, { 0, 1 } },
        { channels({ 1, 5 }), channels({ 3 }), { 0, 2 }, { 1 } },
        { channels({ 255 }), channels({ 0 }), { 1 }, { 0 } },
        { channels({}), channels({}), {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.main.toString(16) + " / " + c.metronome.toString(16));
        // No settings tree is passed here, so the sets come only from the setters.
        CzAudioDeviceManager manager;
        manager.setMainOutputChannels(c.main);
        manager.setMetronomeOutputChannels(c.metronome);
        // Called after both setters, so each list is computed with both sets in place. With main {
        // 1, 5 } and metronome { 3 } the combined order is 1, 3, 5, giving main { 0, 2 } and
        // metronome { 1 }.
        manager.updateChannelIndexLists();
        EXPECT_EQ(manager.getMainChannelIndices(), c.mainIndices);
        EXPECT_EQ(manager.getMetronomeChannelIndices(), c.metronomeIndices);
    }
}

TEST(CzAudioDeviceManager, AppliedSetsOpenTheirChannelsAndAreStoredAsHex)
{
    juce::ValueTree settings { IDs::AudioSettings };
    OpenManager open(settings);
    ASSERT_TRUE(open.opened);
    EXPECT_EQ(open.activeOutputs(), "0, 1, 2, 3");

    // The metronome asks for a channel the song already uses: it loses it.
    open.manager.setMainOutputChannels(channels({ 0, 1 }));
    // Channel 1 is in both sets. After applying, the metronome keeps only { 6, 7 }. The device
    // opens the union 0, 1, 6, 7, the index lists become { 0, 1 } and { 2, 3 }, and the tree
    // stores bits 0 and 1 as "3" and bits 6 and 7 as "c0".
    open.manager.setMetronomeOutputChannels(channels({ 1, 6, 7 }));
    open.manager.setOutputChannelMasks(false);

    EXPECT_EQ(open.manager.getMetronomeOutputChannels(), channels({ 6, 7 }));
    EXPECT_EQ(open.activeOutputs(), "0, 1, 6, 7");
    EXPECT_EQ(open.manager.getMainChannelIndices(), std::vector<int>({ 0, 1 }));
    EXPECT_EQ(open.manager.getMetronomeChannelIndices(), std::vector<int>({ 2, 3 }));
    EXPECT_EQ(settings[IDs::mainOutChannels].toString(), "3");
    EXPECT_EQ(settings[IDs::metroOutChannels].toString(), "c0");

    // The device set-up is the user's choice now, and the sets come back from the tree.
    auto state = open.manager.createStateXml();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("audioOutputDeviceName"), "Interface");

    // A new manager on the same tree reads back the sets written above, including the metronome
    // set without channel 1.
    CzAudioDeviceManager reloaded(settings);
    reloaded.loadOutputChannelMasks();
    EXPECT_EQ(reloaded.getMainOutputChannels(), channels({ 0, 1 }));
    EXPECT_EQ(reloaded.getMetronomeOutputChannels(), channels({ 6, 7 }));
}

TEST(CzAudioDeviceManager, EmptyMetronomeSetIsStoredAsZeroAndDefaultChannelsCanBeRestored)
{
    juce::ValueTree settings { IDs::AudioSettings };
    OpenManager open(settings);
    ASSERT_TRUE(open.opened);

    open.manager.setMainOutputChannels(channels({ 2, 3 }));
    open.manager.setMetronomeOutputChannels({});
    // An empty metronome set is stored as "0", not as an empty string. Main channels 2 and 3 are
    // stored as "c".
    open.manager.setOutputChannelMasks(false);
    EXPECT_EQ(open.activeOutputs(), "2, 3");
    EXPECT_EQ(settings[IDs::mainOutChannels].toString(), "c");
    EXPECT_EQ(settings[IDs::metroOutChannels].toString(), "0");

    // With the default channels the device opens its first ones again.
    open.manager.setOutputChannelMasks(true);
    EXPECT_EQ(open.activeOutputs(), "0, 1");
}
