#pragma once

#include "audio/FakeAudioDeviceType.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

// An output device of FakeAudioDeviceType. It behaves like a driver's device
// towards its owner (open, start, stop, close, channel and rate queries); its
// blocks are rendered when the test calls renderBlock, or on its own thread
// when the device runs freely.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice(FakeAudioDeviceType& type, const FakeAudioDeviceType::DeviceDescription& description);
    ~FakeAudioDevice() override;

    // Runs one block through the started callback on the calling thread: the
    // inputs are silent, the outputs start cleared. numSamples 0 means the
    // current buffer size. False when no callback is started.
    bool renderBlock(int numSamples = 0);
    // The active output channels of the last rendered block, packed in channel order.
    const juce::AudioBuffer<float>& getLastOutput() const { return m_output; }
    int getNumBlocksRendered() const { return m_numBlocksRendered.load(); }
    // Tells the started callback about an error, as a driver does.
    void reportError(const juce::String& message);

    const FakeAudioDeviceType::DeviceDescription& getDescription() const { return m_description; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return m_description.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return m_description.bufferSizes; }
    int getDefaultBufferSize() override { return m_description.defaultBufferSize; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return m_isOpen; }
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return m_callback != nullptr; }
    juce::String getLastError() override { return m_lastError; }

    int getCurrentBufferSizeSamples() override { return m_bufferSize; }
    double getCurrentSampleRate() override { return m_sampleRate; }
    int getCurrentBitDepth() override { return m_description.bitDepth; }
    juce::BigInteger getActiveOutputChannels() const override { return m_activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return m_activeInputs; }
    int getOutputLatencyInSamples() override { return m_description.outputLatency; }
    int getInputLatencyInSamples() override { return m_description.inputLatency; }

private:
    void allocateBuffers(int numSamples);
    void runFreely();
    void stopFreeRunning();

    juce::WeakReference<FakeAudioDeviceType> m_type;
    const FakeAudioDeviceType::DeviceDescription m_description;

    bool m_isOpen = false;
    juce::String m_lastError;
    double m_sampleRate = 0.0;
    int m_bufferSize = 0;
    juce::BigInteger m_activeOutputs;
    juce::BigInteger m_activeInputs;

    juce::CriticalSection m_callbackLock;
    juce::AudioIODeviceCallback* m_callback = nullptr;
    juce::AudioBuffer<float> m_input;
    juce::AudioBuffer<float> m_output;
    std::atomic<int> m_numBlocksRendered { 0 };

    std::thread m_clockThread;
    juce::WaitableEvent m_stopClock;
    std::atomic<bool> m_clockRunning { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FakeAudioDevice)
};
