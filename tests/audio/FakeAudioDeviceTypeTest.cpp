/*
 * Tests a fake audio device type whose devices come from code or from a text list in an
 * environment variable. The devices open with the channels, rates and buffer sizes their
 * descriptions give, and render either one block per call from the test or on their own thread.
 * Each test builds a type, adds descriptions, creates a device and watches a BlockRecorder's
 * counts of starts, blocks, stops and errors. The last two tests check that an AudioEngine or
 * CzAudioDeviceManager lists the fake type first only while the variable is set.
 */
#include "core/Identifiers.h"
#include "core/MessageLoopTestUtils.h"
#include "audio/AudioDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Sets an environment variable for the life of the object.
struct ScopedEnvironment
{
    // The third argument 1 makes setenv replace any value the variable already has.
    ScopedEnvironment(const char* name, const char* value)
        : m_name(name)
    {
        setenv(name, value, 1);
    }
    // The variable is removed, not restored, so a value set before the object existed is lost.
    ~ScopedEnvironment() { unsetenv(m_name); }
    // Only the pointer is kept, so the name string must outlive the object; here it is a
    // class-scope constant.
    const char* m_name;
};
} // namespace

// Semicolons separate devices and ":N" sets a device's output count. A suffix that is not a number
// stays in the name with the default of 2 outputs. A count is capped, so 1000 becomes 256, and
// blank entries give no device.
TEST(FakeAudioDeviceType, DeviceListTextNamesDevicesAndTheirOutputs)
{
    const struct
    {
        const char* text;
        std::vector<std::pair<juce::String, int>> devices;
    } cases[] = {
        { "Fake Output", { { "Fake Output", 2 } } },
        { "Desk:6; Phones:2", { { "Desk", 6 }, { "Phones", 2 } } },
        { "Monitor A:B", { { "Monitor A:B", 2 } } },
        { "Wide:1000", { { "Wide", 256 } } },
        { " ; ;", {} },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<juce::String, int>> parsed;
        // Only name and output count are compared, so every other description field is left at its
        // default.
        for (const auto& description : FakeAudioDeviceType::parseDeviceList(c.text))
            parsed.emplace_back(description.name, description.numOutputChannels);
        EXPECT_EQ(parsed, c.devices);
    }
}

TEST(FakeAudioDeviceType, DevicesOpenWithTheChannelsRatesAndBuffersTheyHave)
{
    FakeAudioDeviceType type;
    auto description = fakeDevice("Interface", 4);
    description.sampleRates = { 44100.0, 96000.0 };
    description.bufferSizes = { 256, 1024 };
    description.defaultBufferSize = 1024;
    type.addDevice(description);
    type.addDevice(fakeDevice("Second"));
    EXPECT_EQ(type.getDeviceNames(), juce::StringArray("Interface", "Second"));
    // Passing true asks for input names, and fake devices have outputs only.
    EXPECT_TRUE(type.getDeviceNames(true).isEmpty());
    EXPECT_EQ(type.getDefaultDeviceIndex(false), 0);
    // An unknown name yields null rather than a default device.
    EXPECT_EQ(type.createDevice("Missing", {}), nullptr);

    std::unique_ptr<juce::AudioIODevice> device(type.createDevice("Interface", {}));
    ASSERT_NE(device, nullptr);
    // The type tracks each device it created until that device is destroyed, as the reset at the
    // end shows.
    EXPECT_EQ(type.findDevice("Interface"), device.get());
    EXPECT_EQ(type.getIndexOfDevice(device.get(), false), 0);

    juce::BigInteger outputs;
    // Eight channels are asked for on a four-output device; only channels 0 to 3 end up active.
    outputs.setRange(0, 8, true);
    // 48000 Hz and 300 samples are not in the description's lists, so the device opens at 44100 Hz
    // with its default buffer of 1024. A later open with listed values takes them exactly.
    EXPECT_EQ(device->open({}, outputs, 48000.0, 300), "");
    EXPECT_EQ(AudioEngine::describeChannelSet(device->getActiveOutputChannels()), "0, 1, 2, 3");
    EXPECT_EQ(device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 1024);
    EXPECT_EQ(device->open({}, outputs, 96000.0, 256), "");
    EXPECT_EQ(device->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 256);

    device.reset();
    EXPECT_EQ(type.findDevice("Interface"), nullptr);
}

TEST(FakeAudioDeviceType, TheTestDrivesBlocksAndTheDeviceReportsStopsAndErrors)
{
    FakeAudioDeviceType type;
    type.addDevice(fakeDevice("Desk", 2));
    std::unique_ptr<FakeAudioDevice> device(dynamic_cast<FakeAudioDevice*>(type.createDevice("Desk", {})));
    ASSERT_NE(device, nullptr);
    BlockRecorder recorder;

    // Rendering before start returns false and calls no callback.
    EXPECT_FALSE(device->renderBlock()) << "nothing is started yet";
    // BigInteger(3) sets bits 0 and 1, the two outputs of this device.
    ASSERT_EQ(device->open({}, juce::BigInteger(3), 48000.0, 128), "");
    device->start(&recorder);
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_TRUE(device->isPlaying());

    ASSERT_TRUE(device->renderBlock());
    // The argument sets the block's length; without it the opened buffer size is used.
    ASSERT_TRUE(device->renderBlock(37));
    EXPECT_EQ(recorder.blocks, 2);
    EXPECT_EQ(recorder.lastNumSamples, 37);
    // A hand-driven block runs the callback on the thread that calls renderBlock.
    EXPECT_EQ(recorder.lastThread, std::this_thread::get_id());
    EXPECT_EQ(device->getLastOutput().getNumSamples(), 37);
    // The device keeps the buffer the callback filled, so the recorder's values (1.0 on channel 0,
    // 2.0 on channel 1) can be read back.
    EXPECT_EQ(device->getLastOutput().getSample(0, 36), 1.0f);
    EXPECT_EQ(device->getLastOutput().getSample(1, 36), 2.0f);

    device->reportError("cable pulled");
    EXPECT_EQ(recorder.lastError, "cable pulled");

    // Closing also stops the device, so the callback gets its stop and later renders are refused.
    device->close();
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(device->isPlaying());
    EXPECT_FALSE(device->renderBlock());
}

TEST(FakeAudioDeviceType, AFreeRunningDeviceRendersOnItsOwnThreadUntilStopped)
{
    FakeAudioDeviceType type;
    auto description = fakeDevice("Clocked");
    description.freeRunning = true;
    type.addDevice(description);
    std::unique_ptr<FakeAudioDevice> device(dynamic_cast<FakeAudioDevice*>(type.createDevice("Clocked", {})));
    ASSERT_NE(device, nullptr);
    BlockRecorder recorder;
    ASSERT_EQ(device->open({}, juce::BigInteger(3), 44100.0, 128), "");
    device->start(&recorder);

    // pumpUntil returns false if the condition never holds; five blocks show the device's own
    // clock is running.
    ASSERT_TRUE(pumpUntil([&recorder] { return recorder.blocks >= 5; }));
    EXPECT_NE(recorder.lastThread, std::this_thread::get_id());

    device->stop();
    // Reading the count after stop, then checking it is unchanged, shows that no block arrives
    // after stop returns.
    const int blocksAtStop = recorder.blocks;
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(device->renderBlock());
    EXPECT_EQ(recorder.blocks, blocksAtStop);
}

TEST(FakeAudioDeviceType, TheEnvironmentPutsFakeDevicesFirstForTheProgram)
{
    // The description asks for 6 outputs, yet with empty settings the engine opens 4 of them at
    // start-up.
    ScopedEnvironment fakeDevices(FakeAudioDeviceType::environmentVariable, "Env Out:6");
    AudioLogCapture log;
    juce::ValueTree audioSettings { IDs::AudioSettings };
    AudioEngine engine;

    EXPECT_EQ(engine.openDeviceAtStartUp(audioSettings, nullptr), "");
    auto& manager = *engine.getDeviceManager();
    EXPECT_EQ(manager.getAvailableDeviceTypes().getFirst()->getTypeName(), FakeAudioDeviceType::defaultTypeName);
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "Env Out");
    EXPECT_EQ(AudioEngine::describeChannelSet(device->getActiveOutputChannels()), "0, 1, 2, 3");

    BlockRecorder recorder;
    manager.addAudioCallback(&recorder);
    EXPECT_TRUE(pumpUntil([&recorder] { return recorder.blocks >= 3; }));
    EXPECT_EQ(recorder.lastNumOutputs, 4);
    manager.removeAudioCallback(&recorder);
}

TEST(FakeAudioDeviceType, WithoutTheEnvironmentTheProgramSeesNoFakeType)
{
    // The variable is cleared first, so this test does not depend on the environment the tests
    // were started in.
    unsetenv(FakeAudioDeviceType::environmentVariable);
    EXPECT_EQ(FakeAudioDeviceType::createFromEnvironment(), nullptr);
    CzAudioDeviceManager manager;
    for (auto* type : manager.getAvailableDeviceTypes())
        EXPECT_NE(type->getTypeName(), FakeAudioDeviceType::defaultTypeName);
}
