/*
 * Opens the output device and tracks which one is current. Start-up and restore both go through
 * initialiseAudioDevice, which tries four outputs from the saved state, then two on the default
 * device, and turns framework exceptions into error text. changeListenerCallback compares output
 * device names with the known list, reopens for a new headphone or the returning saved device,
 * opens a default device when none is open, and tells listeners only when the DeviceIdentity
 * differs from the last one reported. m_deviceLost is shared with notifyDeviceLost, which may run
 * on any thread. createDeviceManager must run first; without a manager, openDevice returns only
 * its error.
 */
#include "audio/AudioEngine.h"

#include "core/Identifiers.h"
#include "audio/FastMP3AudioFormat.h"
#include "audio/OpenAudioFileReader.h"

namespace
{
void log(const juce::String& message)
{
    juce::Logger::writeToLog(message);
}

// The framework reports success when there is simply no device to open; the
// program treats that as a failure, so that the user is told.
const juce::String noDeviceError = "No audio output device is available";

juce::String exceptionText(const char* what)
{
    return "Exception while initializing audio device: " + juce::String(what);
}

const juce::String unknownExceptionText = "Unknown exception while initializing audio device";
} // namespace

AudioEngine::DeviceIdentity AudioEngine::DeviceIdentity::of(juce::AudioIODevice* device)
{
    // A null device gives the default identity, which equals a reset or never-set
    // m_reportedIdentity, so isReported(nullptr) is true until some device has been reported.
    if (device == nullptr)
        return {};
    return { device,
             device->getName(),
             device->getCurrentSampleRate(),
             device->getCurrentBufferSizeSamples(),
             device->getOutputLatencyInSamples(),
             device->getActiveOutputChannels() };
}

AudioEngine::AudioEngine()
{
    // The basic formats are registered first so the lookup below can see a platform MP3 reader;
    // ours is added only when there is none and is not made the default format.
    m_formatManager.registerBasicFormats();
    // Where the platform has no MP3 reader of its own, ours stands in.
    if (m_formatManager.findFormatForFileExtension(".mp3") == nullptr)
        m_formatManager.registerFormat(new FastMP3AudioFormat(), false);
    // This weak reference is captured by notifyDeviceLost's queued calls; clearing masterReference
    // in the destructor makes such a call find null instead of a destroyed engine.
    m_self = this;
}

AudioEngine::~AudioEngine()
{
    if (m_deviceManager != nullptr)
    {
        // The engine stops listening before the device is closed, so a change message from the
        // close does not reach an engine that is being destroyed.
        m_deviceManager->removeChangeListener(this);
        m_deviceManager->closeAudioDevice();
    }
    masterReference.clear();
}

CzAudioDeviceManager& AudioEngine::createDeviceManager(juce::ValueTree audioSettings)
{
    // A second call keeps the existing manager and ignores the new settings tree.
    if (m_deviceManager == nullptr)
    {
        m_deviceManager = std::make_unique<CzAudioDeviceManager>(std::move(audioSettings));
        m_deviceManager->addChangeListener(this);
    }
    return *m_deviceManager;
}

std::unique_ptr<juce::XmlElement> AudioEngine::readSavedDeviceState() const
{
    if (m_settingsFile == nullptr)
        return nullptr;
    return m_settingsFile->getXmlValue(IDs::AudioDeviceState.toString());
}

juce::String AudioEngine::openDeviceAtStartUp(juce::ValueTree audioSettings, juce::PropertiesFile* settingsFile)
{
    // The settings file must be stored before readSavedDeviceState, which reads from it; the
    // channel masks are loaded before the device is opened.
    m_settingsFile = settingsFile;
    const auto savedState = readSavedDeviceState();
    createDeviceManager(std::move(audioSettings)).loadOutputChannelMasks();

    log("Initializing audio device...");
    const auto error = initialiseAudioDevice(savedState.get(), {});
    log("    ...audio device initialized");
    if (error.isNotEmpty())
    {
        log("Error initializing audio device");
        log(error);
        // Marking the device lost keeps changeListenerCallback from taking its early return, so a
        // device that appears later can still be opened.
        m_deviceLost = true;
    }
    return error;
}

juce::String AudioEngine::openDevice(int numOutputChannels, const juce::XmlElement* savedState,
                                     const juce::String& preferredDeviceName)
{
    if (m_deviceManager == nullptr)
        return noDeviceError;

    try
    {
        // A saved device that is missing is an error here: the caller falls back.
        auto error = m_deviceManager->initialise(0, numOutputChannels, savedState, false, preferredDeviceName);
        if (error.isEmpty() && m_deviceManager->getCurrentAudioDevice() == nullptr)
            error = noDeviceError;
        return error;
    }
    catch (const std::exception& e)
    {
        // Both catch branches close the half-opened device and return the text, so
        // initialiseAudioDevice can fall back as it does for an ordinary error.
        log(exceptionText(e.what()));
        closeHalfOpenedDevice();
        return exceptionText(e.what());
    }
    catch (...)
    {
        log(unknownExceptionText);
        closeHalfOpenedDevice();
        return unknownExceptionText;
    }
}

void AudioEngine::closeHalfOpenedDevice()
{
    // The framework may keep a device that threw while it was being opened;
    // it would look like an open device to everybody else.
    try
    {
        // Any exception from the close is swallowed; the opening error is already being returned.
        m_deviceManager->closeAudioDevice();
    }
    catch (...)
    {
    }
}

juce::String AudioEngine::initialiseAudioDevice(const juce::XmlElement* savedState,
                                                const juce::String& preferredDeviceName)
{
    // For example, a saved four-output set-up whose device has gone fails, and the retry opens two
    // outputs on the default device; the first error text is discarded either way.
    auto error = openDevice(4, savedState, preferredDeviceName);
    if (error.isNotEmpty())
        error = openDevice(2, nullptr, {});

    // Devices that appear from now on are new to the engine.
    if (!m_haveKnownOutputDevices && m_deviceManager != nullptr)
    {
        m_knownOutputDevices = currentTypeOutputDeviceNames();
        m_haveKnownOutputDevices = true;
    }
    return error;
}

bool AudioEngine::restoreAudioDevice()
{
    log("Restoring audio device...");
    // The saved state is read again because it may have changed since start-up.
    const auto savedState = readSavedDeviceState();
    if (m_deviceManager != nullptr)
        m_deviceManager->loadOutputChannelMasks();

    const auto error = initialiseAudioDevice(savedState.get(), {});
    if (error.isNotEmpty())
    {
        log("Error restoring audio device");
        log(error);
        m_deviceLost = true;
        return false;
    }

    log("    ...audio device restored");
    // An empty error means openDevice found a manager, so the pointer is non-null here.
    const bool hasDevice = m_deviceManager->getCurrentAudioDevice() != nullptr;
    m_deviceLost = !hasDevice;
    return hasDevice;
}

void AudioEngine::notifyDeviceLost()
{
    // The flag is set first, on the calling thread, so isDeviceLost is true before any listener
    // hears of it.
    m_deviceLost = true;
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // The device thread reports errors; listeners are told on the message thread.
        juce::MessageManager::callAsync(
            [engine = m_self]
            {
                if (auto* self = engine.get())
                    self->notifyDeviceLost();
            });
        return;
    }

    // Resetting the identity means a device the manager still holds no longer counts as reported,
    // so the next change callback reports it again.
    m_currentDevice = nullptr;
    m_reportedIdentity = {};
    m_listeners.call([](Listener& listener) { listener.OnAudioDeviceChanged(nullptr); });
}

juce::AudioIODeviceType* AudioEngine::currentDeviceType() const
{
    const auto& types = m_deviceManager->getAvailableDeviceTypes();
    for (auto* type : types)
        if (type->getTypeName() == m_deviceManager->getCurrentAudioDeviceType())
            return type;
    // With no device types at all, getFirst returns null, and callers get no device names.
    return types.getFirst();
}

juce::StringArray AudioEngine::currentTypeOutputDeviceNames() const
{
    if (auto* type = currentDeviceType())
        return type->getDeviceNames(false);
    return {};
}

bool AudioEngine::isReported(juce::AudioIODevice* device) const
{
    // Every field must match, so a reopened device with a new rate, block size, latency or output
    // set counts as a new device.
    return DeviceIdentity::of(device) == m_reportedIdentity;
}

void AudioEngine::changeListenerCallback(juce::ChangeBroadcaster*)
{
    if (m_deviceManager == nullptr)
        return;

    try
    {
        auto* type = currentDeviceType();
        juce::StringArray names;
        if (type == nullptr)
            log("Audio device change callback: no current device type");
        else
            names = type->getDeviceNames(false);

        if (!m_haveKnownOutputDevices)
        {
            m_knownOutputDevices = names;
            m_haveKnownOutputDevices = true;
        }

        // Nothing to do when no loss is pending, the name list is unchanged and the open device
        // matches the one last reported.
        if (!m_deviceLost && names == m_knownOutputDevices && isReported(m_deviceManager->getCurrentAudioDevice()))
            return;

        juce::StringArray appeared;
        // Only a longer list is searched: known {A, B} and now {A, B, Headphones} gives
        // {Headphones}, but {A, B} becoming {A, C} gives nothing.
        if (names.size() > m_knownOutputDevices.size())
            for (const auto& name : names)
                if (!m_knownOutputDevices.contains(name))
                    appeared.add(name);

        for (const auto& name : appeared)
        {
            // A new headphone device is opened with two outputs and its error is ignored; the
            // current device is read again below.
            if (name.containsIgnoreCase("headphone"))
            {
                m_deviceManager->removeChangeListener(this);
                openDevice(2, nullptr, name);
                m_deviceManager->addChangeListener(this);
            }
            else if (const auto savedState = readSavedDeviceState();
                     savedState != nullptr && name == savedState->getStringAttribute("audioOutputDeviceName"))
            {
                log("Reconnected saved audio device");
                restoreAudioDevice();
            }
        }
        // The list is stored only after the new names were acted on, so the next callback compares
        // against it.
        m_knownOutputDevices = names;

        auto* device = m_deviceManager->getCurrentAudioDevice();
        // Without a device, one that appears is tried like a device that was
        // replaced; otherwise nothing would open it until the user intervened.
        if (isReported(device) && !(device == nullptr && !appeared.isEmpty()))
        {
            m_deviceLost = device == nullptr;
            return;
        }

        if (device == nullptr)
        {
            m_deviceManager->removeChangeListener(this);
            // Opens without a saved state or name: four outputs on the default device, then two.
            initialiseAudioDevice(nullptr, {});
            m_deviceManager->addChangeListener(this);
            device = m_deviceManager->getCurrentAudioDevice();
        }

        log("-- Audio Device change - new audio device: " + (device != nullptr ? device->getName() : "None"));
        logDeviceReport(currentDeviceType(), device);

        m_currentDevice = device;
        // Storing the identity makes later callbacks treat this device as already reported.
        m_reportedIdentity = DeviceIdentity::of(device);
        m_listeners.call([device](Listener& listener) { listener.OnAudioDeviceChanged(device); });
        m_deviceLost = device == nullptr;
    }
    catch (const std::exception& e)
    {
        log("Exception in audio device change callback: " + juce::String(e.what()));
        takeDeviceFromManager();
    }
    catch (...)
    {
        log("Unknown exception in audio device change callback");
        takeDeviceFromManager();
    }
}

void AudioEngine::takeDeviceFromManager()
{
    // After an exception the engine adopts whatever device the manager holds, without telling the
    // listeners.
    m_currentDevice = m_deviceManager->getCurrentAudioDevice();
    m_reportedIdentity = DeviceIdentity::of(m_currentDevice);
    m_deviceLost = m_currentDevice == nullptr;
}

void AudioEngine::logDeviceReport(juce::AudioIODeviceType* type, juce::AudioIODevice* device)
{
    // Every device query is inside the try, so a device that throws while being described cannot
    // abort the change callback.
    try
    {
        log("Current audio device type: " + (type != nullptr ? type->getTypeName() : juce::String("<none>")));
        if (device == nullptr)
        {
            log("No audio device open");
            return;
        }
        log("Current audio device:   " + device->getName());
        log("Sample rate:            " + juce::String(device->getCurrentSampleRate()) + " Hz");
        log("Output Latency:         " + juce::String(device->getOutputLatencyInSamples()) + " samples");
        log("Input Latency:          " + juce::String(device->getInputLatencyInSamples()) + " samples");
        log("Block size:             " + juce::String(device->getCurrentBufferSizeSamples()) + " samples");
        log("Bit depth:              " + juce::String(device->getCurrentBitDepth()));
        log("Input channel names:    " + device->getInputChannelNames().joinIntoString(", "));
        log("Active input channels:  " + describeChannelSet(device->getActiveInputChannels()));
        log("Output channel names:   " + device->getOutputChannelNames().joinIntoString(", "));
        log("Active output channels: " + describeChannelSet(device->getActiveOutputChannels()));
    }
    catch (...)
    {
        log("ERROR: failed to output audio device info");
    }
}

juce::String AudioEngine::describeChannelSet(const juce::BigInteger& channels)
{
    juce::StringArray numbers;
    // findNextSetBit returns -1 when no set bit is left, ending the loop; {0, 1, 3} gives "0, 1,
    // 3".
    for (int channel = channels.findNextSetBit(0); channel >= 0; channel = channels.findNextSetBit(channel + 1))
        numbers.add(juce::String(channel));
    return numbers.joinIntoString(", ");
}

juce::AudioFormat* AudioEngine::findFormatForFile(const juce::File& file)
{
    return findAudioFormatForFile(m_formatManager, file);
}

int defaultQualityIndexForExtension(const juce::String& extension)
{
    // ".FLAC" becomes "FLAC" and gives 5; "mp3", "wav" and the empty string all give 0.
    const auto type = extension.startsWithChar('.') ? extension.substring(1) : extension;
    if (type.equalsIgnoreCase("flac"))
        return 5;
    if (type.equalsIgnoreCase("ogg"))
        return 9;
    return 0;
}
