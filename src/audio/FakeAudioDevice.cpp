/*
 * An audio device with no hardware behind it: opening follows a description that can make it fail
 * in several ways, trims the requested channels to those the description has, and calls its
 * callback either on demand through renderBlock or, when free-running, from its own clock thread.
 * start, stop, renderBlock and reportError all touch the callback pointer under one lock, so a
 * block never runs against a callback being swapped out. close goes through stop, which joins the
 * clock thread before detaching the callback.
 */
#include "audio/FakeAudioDevice.h"

#include <stdexcept>

FakeAudioDevice::FakeAudioDevice(FakeAudioDeviceType& type, const FakeAudioDeviceType::DeviceDescription& description)
    : juce::AudioIODevice(description.name, type.getTypeName())
    , m_type(&type)
    , m_description(description)
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // m_type.get() may be null, so only a type that still exists is told of the deletion.
    close();
    if (auto* type = m_type.get())
        type->deviceDeleted(this);
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < m_description.numOutputChannels; ++i)
        names.add("Output " + juce::String(i + 1));
    return names;
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < m_description.numInputChannels; ++i)
        names.add("Input " + juce::String(i + 1));
    return names;
}

juce::String FakeAudioDevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                   double sampleRate, int bufferSizeSamples)
{
    // Reopening first stops any running callback and clock, so a failed open leaves the device
    // closed.
    close();
    m_lastError.clear();

    switch (m_description.openFailure)
    {
    case FakeAudioDeviceType::OpenFailure::none:
        break;
    case FakeAudioDeviceType::OpenFailure::returnsError:
        m_lastError = m_description.failureText;
        return m_lastError;
    case FakeAudioDeviceType::OpenFailure::throwsStdException:
        throw std::runtime_error(m_description.failureText.toStdString());
    case FakeAudioDeviceType::OpenFailure::throwsUnknown:
        // An int, not a std::exception, so a caller catching only std::exception lets it pass.
        throw 42;
    }

    // getHighestBit is -1 for an empty request, which always passes; with 2 outputs and bit 2
    // requested, 2 >= 2 fails with "Output channel 3 is not available".
    if (m_description.rejectsMissingChannels && outputChannels.getHighestBit() >= m_description.numOutputChannels)
    {
        m_lastError = "Output channel " + juce::String(outputChannels.getHighestBit() + 1) + " is not available";
        return m_lastError;
    }

    // Like a driver, keep only the channels the device has.
    m_activeOutputs = outputChannels;
    // Clears every requested bit from the device's channel count upward; jmax keeps the bit count
    // at zero for an empty request.
    m_activeOutputs.setRange(m_description.numOutputChannels, juce::jmax(0, outputChannels.getHighestBit() + 1), false);
    m_activeInputs = inputChannels;
    m_activeInputs.setRange(m_description.numInputChannels, juce::jmax(0, inputChannels.getHighestBit() + 1), false);

    // An unsupported rate falls back to the first listed rate, an unsupported size to the default
    // size.
    m_sampleRate = m_description.sampleRates.contains(sampleRate) ? sampleRate : m_description.sampleRates[0];
    m_bufferSize
        = m_description.bufferSizes.contains(bufferSizeSamples) ? bufferSizeSamples : m_description.defaultBufferSize;
    allocateBuffers(m_bufferSize);
    m_isOpen = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    m_isOpen = false;
}

void FakeAudioDevice::allocateBuffers(int numSamples)
{
    m_input.setSize(m_activeInputs.countNumberOfSetBits(), numSamples, false, false, true);
    m_output.setSize(m_activeOutputs.countNumberOfSetBits(), numSamples, false, false, true);
}

void FakeAudioDevice::start(juce::AudioIODeviceCallback* callback)
{
    // Restarting with the current callback, a null one or a closed device does nothing.
    if (!m_isOpen || callback == nullptr || m_callback == callback)
        return;
    stop();

    // Called before the callback is published and outside the lock.
    callback->audioDeviceAboutToStart(this);
    {
        const juce::ScopedLock lock(m_callbackLock);
        m_callback = callback;
    }

    if (m_description.freeRunning)
    {
        m_stopClock.reset();
        m_clockRunning = true;
        m_clockThread = std::thread([this] { runFreely(); });
    }
}

void FakeAudioDevice::stop()
{
    stopFreeRunning();

    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::ScopedLock lock(m_callbackLock);
        // The callback is taken out under the lock, but audioDeviceStopped runs after the lock is
        // released.
        std::swap(previous, m_callback);
    }
    if (previous != nullptr)
        previous->audioDeviceStopped();
}

void FakeAudioDevice::stopFreeRunning()
{
    if (!m_clockThread.joinable())
        return;
    // The flag is cleared before the signal so the woken loop sees it and exits before join.
    m_clockRunning = false;
    m_stopClock.signal();
    m_clockThread.join();
}

void FakeAudioDevice::runFreely()
{
    // 480 samples at 48000 Hz gives 10 ms; waiting on the event instead of sleeping lets stop wake
    // the loop at once.
    const auto blockMs = juce::jmax(1, juce::roundToInt(1000.0 * m_bufferSize / m_sampleRate));
    while (m_clockRunning)
    {
        renderBlock();
        m_stopClock.wait(blockMs);
    }
}

bool FakeAudioDevice::renderBlock(int numSamples)
{
    const juce::ScopedLock lock(m_callbackLock);
    if (m_callback == nullptr)
        return false;

    // Zero or less means one device buffer; the buffers are resized and cleared each call, so the
    // callback always gets silent input.
    if (numSamples <= 0)
        numSamples = m_bufferSize;
    allocateBuffers(numSamples);
    m_input.clear();
    m_output.clear();

    m_callback->audioDeviceIOCallbackWithContext(m_input.getArrayOfReadPointers(), m_input.getNumChannels(),
                                                 m_output.getArrayOfWritePointers(), m_output.getNumChannels(),
                                                 numSamples, {});
    ++m_numBlocksRendered;
    return true;
}

void FakeAudioDevice::reportError(const juce::String& message)
{
    const juce::ScopedLock lock(m_callbackLock);
    if (m_callback != nullptr)
        m_callback->audioDeviceError(message);
}
