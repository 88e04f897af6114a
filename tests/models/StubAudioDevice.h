#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// An output device that exists only to be reported: the transport only asks
// whether there is one.
class StubAudioDevice : public juce::AudioIODevice
{
public:
    StubAudioDevice()
        : juce::AudioIODevice("Stub", "Stub")
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { }
    // Both the open and playing states are fixed at true, so a device handed to the transport
    // never looks closed or stopped.
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 16; }
    // The value 3 sets bits 0 and 1, marking the two output channels "Left" and "Right" as active.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
