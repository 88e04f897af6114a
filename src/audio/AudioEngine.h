#pragma once

#include "audio/CzAudioDeviceManager.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

// Owns the audio device manager and the audio-format manager. It opens the
// output device at start-up from the saved device state, restores it after a
// loss, follows the device manager's changes (devices plugged in and out, the
// saved device coming back), logs a report of each new device and tells its
// listeners which device is current, or that there is none.
//
// Everything here runs on the message thread.
class AudioEngine : public juce::ChangeListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The new output device, or null when there is none.
        virtual void OnAudioDeviceChanged(juce::AudioIODevice* device) { }
    };

    AudioEngine();
    ~AudioEngine() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // Creates the device manager when there is none yet; its channel sets are
    // kept in the given audio settings tree. The engine listens to it.
    CzAudioDeviceManager& createDeviceManager(juce::ValueTree audioSettings);
    CzAudioDeviceManager* getDeviceManager() const { return m_deviceManager.get(); }

    // The start-up device set-up, logged line by line: remembers the settings
    // file (whose "AudioDeviceState" holds the saved device state), creates
    // the device manager when needed, loads the channel sets and opens the
    // device. Returns the error text, empty when a device is open; after an
    // error the engine counts the device as lost and the program goes on
    // without one.
    juce::String openDeviceAtStartUp(juce::ValueTree audioSettings, juce::PropertiesFile* settingsFile);

    // Opens the device manager with no inputs and the given number of outputs,
    // from the saved state (tag "DEVICESETUP") or else the default device (the
    // preferred one when named). Returns the error text, empty on success.
    juce::String openDevice(int numOutputChannels, const juce::XmlElement* savedState,
                            const juce::String& preferredDeviceName);
    // openDevice with 4 outputs; on an error once more with 2 outputs, no saved
    // state and no preferred name, whose error text is returned.
    juce::String initialiseAudioDevice(const juce::XmlElement* savedState, const juce::String& preferredDeviceName);
    // Reopens the device from the saved state; true when a device is open.
    bool restoreAudioDevice();
    // The device stopped or failed: listeners are told there is no device.
    // May be called from any thread; listeners hear of it on the message thread.
    void notifyDeviceLost();

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The device last reported to the listeners; null when there is none.
    juce::AudioIODevice* getCurrentDevice() const { return m_currentDevice; }
    bool isDeviceLost() const { return m_deviceLost; }
    void setDeviceLost(bool lost) { m_deviceLost = lost; }

    juce::AudioFormatManager& getFormatManager() { return m_formatManager; }
    // The reader format for the file's extension (".mogg" reads as Ogg), or null.
    juce::AudioFormat* findFormatForFile(const juce::File& file);

    // The saved device state of the settings file, or null.
    std::unique_ptr<juce::XmlElement> readSavedDeviceState() const;

    // "0, 1" for channels 0 and 1; empty for an empty set.
    static juce::String describeChannelSet(const juce::BigInteger& channels);

private:
    // What identifies the device last reported: the framework may create a
    // new device at the address of a deleted one, and reopening a device may
    // change its rate or latency.
    struct DeviceIdentity
    {
        juce::AudioIODevice* device = nullptr;
        juce::String name;
        double sampleRate = 0.0;
        int bufferSize = 0;
        int outputLatency = 0;
        juce::BigInteger activeOutputs;

        static DeviceIdentity of(juce::AudioIODevice* device);
        bool operator==(const DeviceIdentity&) const = default;
    };

    // The type named current by the device manager, else its first type.
    juce::AudioIODeviceType* currentDeviceType() const;
    juce::StringArray currentTypeOutputDeviceNames() const;
    bool isReported(juce::AudioIODevice* device) const;
    void logDeviceReport(juce::AudioIODeviceType* type, juce::AudioIODevice* device);
    void closeHalfOpenedDevice();
    void takeDeviceFromManager();

    juce::ListenerList<Listener> m_listeners;
    juce::AudioIODevice* m_currentDevice = nullptr;
    std::unique_ptr<CzAudioDeviceManager> m_deviceManager;
    juce::AudioFormatManager m_formatManager;
    std::atomic<bool> m_deviceLost { false };
    juce::StringArray m_knownOutputDevices;

    DeviceIdentity m_reportedIdentity;
    // The known device list is taken at the first opening or change; an empty
    // list is a valid one (no device yet), so it needs its own flag.
    bool m_haveKnownOutputDevices = false;
    juce::PropertiesFile* m_settingsFile = nullptr;
    // Lets the device thread hand a lost device over to the message thread.
    juce::WeakReference<AudioEngine> m_self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioEngine)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioEngine)
};

// The writer quality option for a new audio file of that type: "mp3" 0,
// "flac" 5, "ogg" 9, anything else 0 (a leading "." and case are ignored).
int defaultQualityIndexForExtension(const juce::String& extension);
