#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

class FakeAudioDevice;

// A device type whose output devices exist only in software. Tests script it:
// which devices exist, their channels, rates and buffer sizes, devices
// appearing and disappearing, and devices that refuse to open; they then
// drive an open device block by block (FakeAudioDevice::renderBlock).
//
// The program registers it only when the environment variable
// CADENZO_FAKE_AUDIO_DEVICES asks for it (see createFromEnvironment), so that
// it can play on a machine without a sound card.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* defaultTypeName = "Fake Audio";
    static constexpr const char* environmentVariable = "CADENZO_FAKE_AUDIO_DEVICES";

    // How a device fails when it is opened.
    enum class OpenFailure
    {
        none,
        returnsError, // open() returns failureText
        throwsStdException, // open() throws std::runtime_error(failureText)
        throwsUnknown // open() throws something that is not a std::exception
    };

    struct DeviceDescription
    {
        juce::String name;
        int numOutputChannels = 2;
        int numInputChannels = 0;
        juce::Array<double> sampleRates { 44100.0, 48000.0 };
        juce::Array<int> bufferSizes { 128, 256, 512, 1024 };
        int defaultBufferSize = 512;
        int outputLatency = 0;
        int inputLatency = 0;
        int bitDepth = 24;
        // When set, asking for an output channel the device does not have
        // fails the open (drivers usually ignore such channels).
        bool rejectsMissingChannels = false;
        OpenFailure openFailure = OpenFailure::none;
        juce::String failureText = "The device is busy";
        // A free-running device renders blocks on its own thread at the pace of
        // its sample rate, like a sound card; otherwise only renderBlock does.
        bool freeRunning = false;
    };

    explicit FakeAudioDeviceType(const juce::String& typeName = defaultTypeName);
    ~FakeAudioDeviceType() override;

    // The type described by CADENZO_FAKE_AUDIO_DEVICES, or null when it is not
    // set. Its value lists devices separated by ";", each "name" or
    // "name:output channels"; these devices run freely.
    static std::unique_ptr<FakeAudioDeviceType> createFromEnvironment();
    static std::vector<DeviceDescription> parseDeviceList(const juce::String& text);

    // A device appears (or, with a name already present, changes); listeners
    // of the type (the device manager) hear of it at once.
    void addDevice(const DeviceDescription& description);
    // The device disappears; listeners hear of it at once. An open device of
    // that name stays open until its owner closes it.
    void removeDevice(const juce::String& name);
    const std::vector<DeviceDescription>& getDeviceDescriptions() const { return m_descriptions; }

    // A live device of this type with the given name (the most recent), or null.
    FakeAudioDevice* findDevice(const juce::String& name) const;

    void scanForDevices() override { }
    juce::StringArray getDeviceNames(bool wantInputNames = false) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

private:
    friend class FakeAudioDevice;
    void deviceDeleted(FakeAudioDevice* device);
    const DeviceDescription* findDescription(const juce::String& name) const;

    std::vector<DeviceDescription> m_descriptions;
    juce::Array<FakeAudioDevice*> m_liveDevices;

    JUCE_DECLARE_WEAK_REFERENCEABLE(FakeAudioDeviceType)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FakeAudioDeviceType)
};
