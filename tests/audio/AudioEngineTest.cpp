/*
 * Tests AudioEngine on a fake device type. It covers opening a device at start-up, with or without
 * a saved state; following devices that appear or vanish; reporting to listeners on the message
 * thread; restoring the saved device; and turning open failures into error texts. It also tests
 * the helpers for channel-set text, quality index and reader format. EngineRig builds the engine,
 * the fake devices, a temporary settings file and a recording listener. Device reports arrive
 * through the message loop, so waitForReport pumps messages until the listener's latest report
 * names the expected device.
 */
#include "core/Identifiers.h"
#include "core/MessageLoopTestUtils.h"
#include "audio/AudioDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// An XML settings file with a negative save delay, which juce takes to mean the file is never
// saved automatically.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// For example, savedState("X") yields a Fake Audio DEVICESETUP whose output device is X.
// extraAttributes is inserted just before the closing "/>".
juce::String savedState(const juce::String& deviceName, const juce::String& extraAttributes = {})
{
    return "<DEVICESETUP deviceType=\"Fake Audio\" audioOutputDeviceName=\"" + deviceName
        + "\" audioInputDeviceName=\"\" " + extraAttributes + "/>";
}

// An engine on a fake device type with the given devices (the first is the
// default), a settings file that may hold a saved device state, and a
// listener that records every report.
struct EngineRig
{
    // Ownership of the fake type passes to the device manager; `fake` keeps a raw pointer so tests
    // can add and remove devices later. Any saved state is written to the settings file before
    // startUp reads it.
    explicit EngineRig(const std::vector<FakeAudioDeviceType::DeviceDescription>& devices,
                       const juce::String& savedDeviceState = {})
    {
        auto type = std::make_unique<FakeAudioDeviceType>();
        fake = type.get();
        for (const auto& device : devices)
            fake->addDevice(device);
        engine.createDeviceManager(audioSettings).addAudioDeviceType(std::move(type));
        engine.addListener(&listener);
        if (savedDeviceState.isNotEmpty())
            settingsFile.setValue(IDs::AudioDeviceState.toString(), juce::parseXML(savedDeviceState).get());
    }
    // Detaches the recorder and the listener from the engine before any member is destroyed.
    ~EngineRig()
    {
        engine.getDeviceManager()->removeAudioCallback(&recorder);
        engine.removeListener(&listener);
    }

    // Returns the engine's error text, which is empty when a device opened.
    juce::String startUp() { return engine.openDeviceAtStartUp(audioSettings, &settingsFile); }
    bool waitForReport(const juce::String& name)
    {
        return pumpUntil([this, name] { return listener.lastIs(name); });
    }
    CzAudioDeviceManager& manager() { return *engine.getDeviceManager(); }
    juce::AudioIODevice* current() { return manager().getCurrentAudioDevice(); }
    // Requires an open device; it dereferences current() without a check.
    juce::String activeOutputs() { return AudioEngine::describeChannelSet(current()->getActiveOutputChannels()); }

    // Declared first, so the capture is installed before the engine exists and is removed last.
    AudioLogCapture log;
    juce::TemporaryFile settingsTemp { ".xml" };
    juce::PropertiesFile settingsFile { settingsTemp.getFile(), settingsOptions() };
    juce::ValueTree audioSettings { IDs::AudioSettings };
    RecordingEngineListener listener;
    BlockRecorder recorder;
    AudioEngine engine;
    FakeAudioDeviceType* fake = nullptr;
};

// An eight-output device with several rates and block sizes, an output latency of 64 and a bit
// depth of 32, so the device report has distinct values to print.
FakeAudioDeviceType::DeviceDescription studioInterface()
{
    auto description = fakeDevice("Studio Interface", 8);
    description.sampleRates = { 44100.0, 48000.0, 96000.0 };
    description.bufferSizes = { 64, 128, 256, 512 };
    description.outputLatency = 64;
    description.bitDepth = 32;
    return description;
}
} // namespace

// With no device, start-up still logs its "initialized" line, then the error, which is also
// returned. The engine is marked lost.
TEST(AudioEngine, StartUpWithoutAnyDeviceLogsTheErrorAndGoesOn)
{
    EngineRig rig({});
    const auto error = rig.startUp();

    ASSERT_TRUE(error.isNotEmpty());
    EXPECT_EQ(rig.log.linesFrom("Initializing audio device...", 4),
              std::vector<std::string>({ "Initializing audio device...", "    ...audio device initialized",
                                         "Error initializing audio device", error.toStdString() }));
    EXPECT_TRUE(rig.engine.isDeviceLost());
    EXPECT_EQ(rig.current(), nullptr);
    EXPECT_EQ(rig.engine.getCurrentDevice(), nullptr);

    // The player can still register, and a later restore fails cleanly.
    rig.manager().addAudioCallback(&rig.recorder);
    // Restoring with no device fails and logs the same error text after its own heading.
    EXPECT_FALSE(rig.engine.restoreAudioDevice());
    EXPECT_EQ(
        rig.log.linesFrom("Restoring audio device...", 3),
        std::vector<std::string>({ "Restoring audio device...", "Error restoring audio device", error.toStdString() }));
    EXPECT_TRUE(rig.engine.isDeviceLost());
}

TEST(AudioEngine, StartsOnThisMachinesOwnDeviceTypes)
{
    // Clears the variable that selects the fake device type, so the engine uses the machine's real
    // types. The test is skipped when any real output device exists.
    unsetenv(FakeAudioDeviceType::environmentVariable);
    {
        juce::AudioDeviceManager probe;
        for (auto* type : probe.getAvailableDeviceTypes())
            if (!type->getDeviceNames(false).isEmpty())
                GTEST_SKIP() << "this machine has an audio output device";
    }

    AudioLogCapture log;
    juce::ValueTree audioSettings { IDs::AudioSettings };
    AudioEngine engine;
    const auto error = engine.openDeviceAtStartUp(audioSettings, nullptr);

    EXPECT_TRUE(error.isNotEmpty());
    EXPECT_EQ(log.linesFrom("Initializing audio device...", 4),
              std::vector<std::string>({ "Initializing audio device...", "    ...audio device initialized",
                                         "Error initializing audio device", error.toStdString() }));
    EXPECT_TRUE(engine.isDeviceLost());
    ASSERT_NE(engine.getDeviceManager(), nullptr);
    EXPECT_EQ(engine.getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE(engine.restoreAudioDevice());
}

TEST(AudioEngine, ADeviceThatAppearsIsUsed)
{
    EngineRig rig({});
    ASSERT_TRUE(rig.startUp().isNotEmpty());
    rig.manager().addAudioCallback(&rig.recorder);

    // A device that appears while none is open is picked up: it is reported and logged, and the
    // callback already registered starts on it.
    rig.fake->addDevice(fakeDevice("Desk Speakers", 2));
    ASSERT_TRUE(rig.waitForReport("Desk Speakers"));

    EXPECT_FALSE(rig.engine.isDeviceLost());
    EXPECT_TRUE(rig.log.contains("-- Audio Device change - new audio device: Desk Speakers"));
    auto* device = rig.fake->findDevice("Desk Speakers");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(rig.engine.getCurrentDevice(), device);
    EXPECT_EQ(rig.recorder.startedDevice, device);

    // The device now plays what the registered callback renders.
    ASSERT_TRUE(device->renderBlock());
    EXPECT_EQ(rig.recorder.blocks, 1);
    EXPECT_EQ(rig.recorder.lastNumOutputs, 2);
    EXPECT_EQ(rig.recorder.lastNumSamples, device->getCurrentBufferSizeSamples());
    EXPECT_EQ(device->getLastOutput().getSample(1, 0), 2.0f);
}

TEST(AudioEngine, SavedStateOpensTheSavedDeviceAndTheReportDescribesIt)
{
    EngineRig rig({ fakeDevice("Built-in Output"), studioInterface() },
                  savedState("Studio Interface", "audioDeviceRate=\"96000\" audioDeviceBufferSize=\"128\""));
    EXPECT_EQ(rig.startUp(), "");
    ASSERT_TRUE(rig.waitForReport("Studio Interface"));

    // The device report in log order. Only four of the eight outputs are active, channels 0 to 3,
    // and the sample rate and block size come from the saved state.
    EXPECT_EQ(
        rig.log.linesFrom("-- Audio Device change - new audio device: Studio Interface", 12),
        std::vector<std::string>({ "-- Audio Device change - new audio device: Studio Interface",
                                   "Current audio device type: Fake Audio", "Current audio device:   Studio Interface",
                                   "Sample rate:            96000 Hz", "Output Latency:         64 samples",
                                   "Input Latency:          0 samples", "Block size:             128 samples",
                                   "Bit depth:              32", "Input channel names:    ", "Active input channels:  ",
                                   "Output channel names:   Output 1, Output 2, Output 3, Output 4, Output 5, "
                                   "Output 6, Output 7, Output 8",
                                   "Active output channels: 0, 1, 2, 3" }));
    EXPECT_FALSE(rig.engine.isDeviceLost());
}

TEST(AudioEngine, TheSavedDeviceComingBackIsRestoredAndLogged)
{
    // The saved device is missing at start, so the default opens with no "Reconnected" line. When
    // the saved device appears, the engine switches to it using the saved rate of 96000 and block
    // size of 128.
    EngineRig rig({ fakeDevice("Built-in Output") },
                  savedState("Studio Interface", "audioDeviceRate=\"96000\" audioDeviceBufferSize=\"128\""));
    EXPECT_EQ(rig.startUp(), "");
    ASSERT_TRUE(rig.waitForReport("Built-in Output"));
    EXPECT_FALSE(rig.log.contains("Reconnected saved audio device"));

    rig.fake->addDevice(studioInterface());
    ASSERT_TRUE(rig.waitForReport("Studio Interface"));

    EXPECT_EQ(rig.log.linesFrom("Reconnected saved audio device", 3),
              std::vector<std::string>(
                  { "Reconnected saved audio device", "Restoring audio device...", "    ...audio device restored" }));
    EXPECT_EQ(rig.current()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ(rig.current()->getCurrentBufferSizeSamples(), 128);
    EXPECT_EQ(rig.listener.last, rig.current());
    EXPECT_FALSE(rig.engine.isDeviceLost());
}

TEST(AudioEngine, HeadphonesThatAppearTakeOverWithTwoChannels)
{
    // The three names that take over differ only in case and spacing around "headphone"; a plain
    // line output does not take over.
    const struct
    {
        const char* name;
        bool takesOver;
    } cases[] = {
        { "USB HeadPhones", true },
        { "headphone jack", true },
        { "STUDIO HEADPHONES 2", true },
        { "Line Out 2", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineRig rig({ fakeDevice("Built-in Output", 8) });
        ASSERT_EQ(rig.startUp(), "");
        ASSERT_TRUE(rig.waitForReport("Built-in Output"));
        // On an eight-output default device, four outputs open; a headphone device that takes over
        // gets two.
        EXPECT_EQ(rig.activeOutputs(), "0, 1, 2, 3");

        rig.fake->addDevice(fakeDevice(c.name, 8));
        if (c.takesOver)
        {
            ASSERT_TRUE(rig.waitForReport(c.name));
            EXPECT_EQ(rig.current()->getName(), c.name);
            EXPECT_EQ(rig.activeOutputs(), "0, 1");
            // Plugging in headphones is no choice of the user's: the saved state stays.
            EXPECT_EQ(rig.manager().createStateXml(), nullptr);
        }
        else
        {
            // Dispatches pending messages so that any report would have arrived, then expects
            // still only the first report.
            rig.manager().dispatchPendingMessages();
            EXPECT_EQ(rig.listener.names, std::vector<juce::String> { "Built-in Output" });
            EXPECT_EQ(rig.current()->getName(), "Built-in Output");
        }
    }
}

TEST(AudioEngine, RemovingTheCurrentDeviceFallsBackToTheDefaultThenToNone)
{
    EngineRig rig({ fakeDevice("Built-in Output"), fakeDevice("USB Interface", 4) }, savedState("USB Interface"));
    ASSERT_EQ(rig.startUp(), "");
    ASSERT_TRUE(rig.waitForReport("USB Interface"));

    rig.fake->removeDevice("USB Interface");
    ASSERT_TRUE(rig.waitForReport("Built-in Output"));
    EXPECT_FALSE(rig.engine.isDeviceLost());

    rig.fake->removeDevice("Built-in Output");
    ASSERT_TRUE(rig.waitForReport("<none>"));
    EXPECT_EQ(rig.log.linesFrom("-- Audio Device change - new audio device: None", 3),
              std::vector<std::string>({ "-- Audio Device change - new audio device: None",
                                         "Current audio device type: Fake Audio", "No audio device open" }));
    EXPECT_TRUE(rig.engine.isDeviceLost());
    EXPECT_EQ(rig.engine.getCurrentDevice(), nullptr);
}

TEST(AudioEngine, FourChannelsThatDoNotFitFallBackToTwoOnTheDefaultDevice)
{
    // Flags this device to reject opening more channels than it has, so the four-channel request
    // fails on it. The engine must then open two channels without returning an error.
    auto strict = fakeDevice("Stereo Out", 2);
    strict.rejectsMissingChannels = true;
    const struct
    {
        const char* what;
        std::vector<FakeAudioDeviceType::DeviceDescription> devices;
        juce::String savedDeviceState;
    } cases[] = {
        { "device with fewer channels", { strict }, {} },
        { "saved device that is gone", { fakeDevice("Stereo Out", 8) }, savedState("Gone Interface") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EngineRig rig(c.devices, c.savedDeviceState);
        EXPECT_EQ(rig.startUp(), "");
        ASSERT_NE(rig.current(), nullptr);
        EXPECT_EQ(rig.current()->getName(), "Stereo Out");
        EXPECT_EQ(rig.activeOutputs(), "0, 1");
        EXPECT_FALSE(rig.engine.isDeviceLost());
    }
}

TEST(AudioEngine, OpeningFailuresBecomeErrorTexts)
{
    using Failure = FakeAudioDeviceType::OpenFailure;
    // A returned error text is passed through as is. A thrown std exception's text gets a prefix,
    // and an unknown throw gets a fixed text. `logged` says whether the error line appears before
    // the generic "Error initializing audio device" line.
    const struct
    {
        Failure failure;
        juce::String error;
        bool logged;
    } cases[] = {
        { Failure::returnsError, "Device is in use by another program", false },
        { Failure::throwsStdException, "Exception while initializing audio device: Device is in use by another program",
          true },
        { Failure::throwsUnknown, "Unknown exception while initializing audio device", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        auto device = fakeDevice("Busy Interface");
        device.openFailure = c.failure;
        device.failureText = "Device is in use by another program";
        EngineRig rig({ device });

        EXPECT_EQ(rig.startUp(), c.error);
        EXPECT_EQ(rig.log.contains(c.error), true);
        // Compares the two log positions to check the `logged` order for each failure kind.
        EXPECT_EQ(rig.log.lines.indexOf(c.error) < rig.log.lines.indexOf("Error initializing audio device"), c.logged);
        EXPECT_EQ(rig.current(), nullptr);
        EXPECT_TRUE(rig.engine.isDeviceLost());
        EXPECT_FALSE(rig.engine.restoreAudioDevice());
    }
}

TEST(AudioEngine, ALostDeviceIsReportedOnTheMessageThreadAndFoundAgain)
{
    EngineRig rig({ fakeDevice("Desk Speakers") });
    ASSERT_EQ(rig.startUp(), "");
    ASSERT_TRUE(rig.waitForReport("Desk Speakers"));

    // The device thread reports the loss.
    std::thread deviceThread([&rig] { rig.engine.notifyDeviceLost(); });
    deviceThread.join();
    EXPECT_TRUE(rig.engine.isDeviceLost());
    ASSERT_TRUE(rig.waitForReport("<none>"));
    EXPECT_TRUE(rig.listener.onMessageThread);
    EXPECT_EQ(rig.engine.getCurrentDevice(), nullptr);

    // The next change of the device manager reports the device again.
    rig.manager().sendChangeMessage();
    ASSERT_TRUE(rig.waitForReport("Desk Speakers"));
    EXPECT_FALSE(rig.engine.isDeviceLost());
    EXPECT_EQ(rig.engine.getCurrentDevice(), rig.current());
}

TEST(AudioEngine, RestoreReopensTheSavedDeviceAndReloadsTheChannelSets)
{
    EngineRig rig({ fakeDevice("Built-in Output"), studioInterface() }, savedState("Studio Interface"));
    ASSERT_EQ(rig.startUp(), "");
    EXPECT_EQ(rig.manager().getMainChannelIndices(), std::vector<int>({ 0, 1 }));

    rig.manager().closeAudioDevice();
    // Changes the metronome channel setting after start-up; restoring reads the channel sets
    // again, which gives metronome indices 2 and 3.
    rig.audioSettings.setProperty(IDs::metroOutChannels, "c", nullptr);
    EXPECT_TRUE(rig.engine.restoreAudioDevice());

    EXPECT_EQ(rig.current()->getName(), "Studio Interface");
    EXPECT_EQ(rig.manager().getMetronomeChannelIndices(), std::vector<int>({ 2, 3 }));
    EXPECT_FALSE(rig.engine.isDeviceLost());
}

TEST(AudioEngine, DescribesChannelSets)
{
    // Channels are listed in ascending order, separated by ", ", and an empty set gives an empty
    // text.
    const struct
    {
        std::vector<int> channels;
        const char* text;
    } cases[] = {
        { {}, "" },
        { { 0, 1 }, "0, 1" },
        { { 3 }, "3" },
        { { 0, 2, 200 }, "0, 2, 200" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        juce::BigInteger set;
        for (auto channel : c.channels)
            set.setBit(channel);
        EXPECT_EQ(AudioEngine::describeChannelSet(set), c.text);
    }
}

TEST(AudioEngine, DefaultQualityIndexPerExtension)
{
    const struct
    {
        const char* extension;
        int index;
    } cases[] = {
        { ".FLAC", 5 }, { "flac", 5 }, { ".ogg", 9 }, { "OGG", 9 }, { ".mp3", 0 }, { ".wav", 0 }, { "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(defaultQualityIndexForExtension(c.extension), c.index);
    }
}

TEST(AudioEngine, FindsTheReaderFormatOfAFile)
{
    AudioEngine engine;
    const struct
    {
        const char* file;
        const char* format;
    } cases[] = {
        { "/music/a.wav", "WAV file" },
        { "/music/b.AIFF", "AIFF file" },
        { "/music/c.flac", "FLAC file" },
        { "/music/d.ogg", "Ogg-Vorbis file" },
        { "/music/e.mogg", "Ogg-Vorbis file" },
        { "/music/f.mp3", "MP3 file" },
        { "/music/g.txt", "" },
        { "/music/noextension", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto* format = engine.findFormatForFile(juce::File(c.file));
        EXPECT_EQ(format != nullptr ? format->getFormatName() : juce::String(), c.format);
    }
    EXPECT_EQ(engine.getFormatManager().getDefaultFormat()->getFormatName(), "WAV file");
}
