/*
 * Shared helpers for the audio device tests: a log capture, an engine listener that records each
 * device report, an audio callback that records the blocks it renders, and a builder for fake
 * device descriptions. AudioLogCapture replaces juce's current logger while it lives and locks its
 * line list, so lines logged on another thread and reads made by the test are serialised.
 */
#pragma once

#include "audio/AudioEngine.h"
#include "audio/FakeAudioDevice.h"
#include "audio/FakeAudioDeviceType.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Collects what the program logs while it lives.
struct AudioLogCapture : juce::Logger
{
    AudioLogCapture() { juce::Logger::setCurrentLogger(this); }
    ~AudioLogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(m_lock);
        lines.add(message);
    }
    bool contains(const juce::String& line) const
    {
        const juce::ScopedLock lock(m_lock);
        return lines.contains(line);
    }
    // The lines from the first one equal to `first`, as many as `count`.
    std::vector<std::string> linesFrom(const juce::String& first, int count) const
    {
        const juce::ScopedLock lock(m_lock);
        std::vector<std::string> result;
        const auto start = lines.indexOf(first);
        for (int i = start; start >= 0 && i < juce::jmin(lines.size(), start + count); ++i)
            result.push_back(lines[i].toStdString());
        return result;
    }

    juce::StringArray lines;
    juce::CriticalSection m_lock;
};

// Remembers every device the engine reports, and the thread it reported on.
struct RecordingEngineListener : AudioEngine::Listener
{
    void OnAudioDeviceChanged(juce::AudioIODevice* device) override
    {
        names.push_back(device != nullptr ? device->getName() : juce::String("<none>"));
        last = device;
        // Stays true only while every report so far has arrived on the message thread; once false,
        // it never becomes true again.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }
    // Returns false when no report has arrived yet.
    bool lastIs(const juce::String& name) const { return !names.empty() && names.back() == name; }

    std::vector<juce::String> names;
    juce::AudioIODevice* last = nullptr;
    bool onMessageThread = true;
};

// An audio callback that counts blocks and writes channel number + 1 into
// every output channel, as a player would.
struct BlockRecorder : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // Channel ch gets the value ch + 1, so output 1 holds 2.0 and the test can tell which
        // channel is which.
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::fill(outputs[ch], static_cast<float>(ch + 1), numSamples);
        lastNumOutputs = numOutputs;
        lastNumSamples = numSamples;
        lastThread = std::this_thread::get_id();
        ++blocks;
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        startedDevice = device;
        ++starts;
    }
    void audioDeviceStopped() override { ++stops; }
    void audioDeviceError(const juce::String& message) override { lastError = message; }

    // The device thread writes these counters, so they are atomic for the test thread that reads
    // them.
    std::atomic<int> blocks { 0 };
    std::atomic<int> lastNumOutputs { 0 };
    std::atomic<int> lastNumSamples { 0 };
    std::thread::id lastThread;
    juce::AudioIODevice* startedDevice = nullptr;
    int starts = 0;
    int stops = 0;
    juce::String lastError;
};

// Builds a device with the given name and output count (two by default); every other field keeps
// its default.
inline FakeAudioDeviceType::DeviceDescription fakeDevice(const juce::String& name, int outputs = 2)
{
    FakeAudioDeviceType::DeviceDescription description;
    description.name = name;
    description.numOutputChannels = outputs;
    return description;
}
