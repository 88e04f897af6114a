#pragma once

#include "audio/SynthBase.h"
#include "models/ChordMarkerReader.h"
#include "models/DspDataModel.h"
#include "models/MarkerLabelSet.h"
#include "models/TransportModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The on-screen piano bar: its options in the application-wide "PianoBar"
// tree (the settings' tree of that name once start-up has attached it), its
// output volume, pan and mute in the per-song "Keyboard" tree, the keys
// pressed on screen, and the audio output of its built-in instrument, which
// runs beside the song playback on the same device. Message thread, except
// the audio callback.
class PianoBarDataModel : public juce::ValueTree::Listener,
                          public TransportModel::Listener,
                          public PitchDataModel::Listener,
                          public DspDataModel::Listener
{
public:
    using KeyColours = std::array<juce::uint32, 128>;
    // The key colour of a group that the stem colour scheme does not name: aquamarine.
    static constexpr juce::uint32 defaultKeyColour = 0xFF7FFFD4;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void shownChanged(bool shown) { }
        virtual void volumeChanged(float volume) { }
        virtual void panChanged(float pan) { }
        virtual void muteChanged(bool muted) { }
        // After every key update: one ARGB colour per MIDI note, 0 for an unlit key.
        virtual void keyColoursChanged(PianoBarDataModel& model, const KeyColours& colours) { }
    };

    // The piano bar's own device callback: plays the model's source player.
    class Callback : public juce::AudioIODeviceCallback
    {
    public:
        explicit Callback(PianoBarDataModel& model)
            : m_model(model)
        {
        }

        void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                              float* const* outputChannelData, int numOutputChannels, int numSamples,
                                              const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

    private:
        PianoBarDataModel& m_model;
    };

    // The keyboard volume ranges over 0..maxVolume.
    static constexpr float maxVolume = 2.0f;

    PianoBarDataModel();
    ~PianoBarDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetPianoBarTree() { return m_pianoBarTree; }
    juce::ValueTree& GetKeyboardTree() { return m_keyboardTree; }

    juce::CachedValue<bool>& shown() { return m_shown; }
    juce::CachedValue<bool>& useExtController() { return m_useExtController; }
    juce::CachedValue<float>& volume() { return m_volume; }
    juce::CachedValue<float>& pan() { return m_pan; }
    juce::CachedValue<bool>& mute() { return m_mute; }
    juce::CachedValue<float>& tone() { return m_tone; }
    juce::CachedValue<juce::String>& soundSet() { return m_soundSet; }
    juce::CachedValue<juce::String>& midiDeviceName() { return m_midiDeviceName; }
    juce::CachedValue<juce::String>& midiDeviceIdentifier() { return m_midiDeviceIdentifier; }

    // ---- Start-up wiring (none owned)
    void SetTransportModel(TransportModel* transport) { m_transportModel = transport; }
    TransportModel* GetTransportModel() const { return m_transportModel; }
    void SetPitchModel(PitchDataModel* pitch) { m_pitchModel = pitch; }
    PitchDataModel* GetPitchModel() const { return m_pitchModel; }
    // The device the piano bar's own output is added to.
    void SetDeviceManager(juce::AudioDeviceManager* deviceManager) { m_deviceManager = deviceManager; }
    juce::AudioDeviceManager* GetDeviceManager() const { return m_deviceManager; }
    // The colour scheme of the stem waveforms (shared with the pitch model).
    void SetStemColours(std::shared_ptr<MarkerLabelSet> colours) { m_stemColours = std::move(colours); }
    const std::shared_ptr<MarkerLabelSet>& GetStemColours() const { return m_stemColours; }
    // The chord markers that playback plays with the setting AutoPlayChords on.
    void SetChordMarkers(ChordMarkerReader* markers) { m_chordMarkers = markers; }
    // The application's settings tree, which holds AutoPlayChords.
    void SetAppSettingsTree(juce::ValueTree settings) { m_appSettings = std::move(settings); }

    // Makes the settings' "PianoBar" tree the model's application-wide tree:
    // the options stored there are kept, missing ones are written (the texts
    // as empty), volume, pan and mute move to the "Keyboard" tree, and the
    // stored shown state is applied through SetShown.
    void attachSettingsTree(juce::ValueTree settingsPianoBarTree);

    // Shows or hides the bar: showing starts the output, hiding stops it
    // unless an external keyboard plays the instrument.
    void SetShown(bool shown);
    // Clamped to 0..2 (NaN gives 0).
    void SetVolume(float volume);
    // Clamped to -1..1.
    void SetPan(float pan);
    void SetMute(bool mute);

    // The instrument the output plays, built at start-up on the keyboard state.
    void SetSynth(std::unique_ptr<SynthBase> synth);
    SynthBase* GetSynth() const { return m_synth.get(); }

    // Loads the piano sounds into the instrument and starts the output on the
    // device; needs an instrument and a device with an open audio device.
    void LoadSoundSet();
    // Routes the external MIDI input to the instrument, or stops doing so.
    void AttachExternalMidiInput(bool on);
    void DeactivateOutput();

    // Stops the chord now sounding and, unless the label is empty, sounds the
    // chord of the label transposed by the given semitones: note-offs, then
    // note-ons (the first at velocity 81, the others at 102) through the
    // instrument's MIDI queue, timeOffset seconds from now.
    void PlayChord(const juce::String& label, int transpose, bool onlyWhenActive, double timeOffset = 0.0);
    const std::vector<int>& GetChordNotes() const { return m_chordNotes; }

    // Lights the keys of the notes that the followed note groups sound at `seconds`, each group
    // in its stem colour (a key of two groups takes the later group's, in name order), and
    // tells the listeners. Does nothing at an unchanged time unless forced.
    void updateKeysAtTime(bool force, double seconds);
    const KeyColours& GetKeyColours() const { return m_keyColours; }

    // Sounds the chord of the marker that holds `seconds`, unless it is the marker that
    // sounded last: a marker starting within 0.00001 s of the time is taken at once.
    void followChordsAtTime(double seconds);
    // The marker index that followChordsAtTime played last; -1 for none.
    int GetLastChordIndex() const { return m_lastChordIndex; }

    // Left and right output gains as the audio thread reads them.
    float GetLeftGain() const { return m_panGains[0].load(); }
    float GetRightGain() const { return m_panGains[1].load(); }

    // The keys pressed on screen, played by the instrument.
    juce::MidiKeyboardState& GetKeyboardState() { return m_keyboardState; }
    // Held while the instrument that the output plays is swapped.
    juce::CriticalSection& GetInstrumentLock() { return m_instrumentLock; }
    // What the output was last prepared with; 0 before the device started it.
    int GetPreparedBlockSize() const { return m_preparedBlockSize.load(); }
    double GetPreparedSampleRate() const { return m_preparedSampleRate.load(); }
    bool IsOutputActive() const { return m_isOutputActive; }
    Callback& GetAudioCallback() { return m_callback; }

    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void playStateChanged(TransportModel::PlayState state) override;
    void playheadTimeChanged(double seconds) override;
    void layerVisibilityChanged(const juce::String& group, int layer, bool visible) override;
    // A new song's notes: the keys are released and unlit and no group is followed any more.
    void pitchGroupsCleared() override;

private:
    void bindCachedValues();
    void silenceKeyboard();
    void applyPan(float pan);

    juce::ValueTree m_pianoBarTree;
    juce::ValueTree m_keyboardTree;
    juce::CachedValue<bool> m_shown;
    juce::CachedValue<bool> m_useExtController;
    juce::CachedValue<float> m_volume;
    juce::CachedValue<float> m_pan;
    juce::CachedValue<bool> m_mute;
    juce::CachedValue<float> m_tone;
    juce::CachedValue<juce::String> m_soundSet;
    juce::CachedValue<juce::String> m_midiDeviceName;
    juce::CachedValue<juce::String> m_midiDeviceIdentifier;

    TransportModel* m_transportModel = nullptr;
    PitchDataModel* m_pitchModel = nullptr;
    bool m_isOutputActive = false;
    std::shared_ptr<MarkerLabelSet> m_stemColours;
    juce::ListenerList<Listener> m_listeners;

    juce::MidiKeyboardState m_keyboardState;
    juce::AudioDeviceManager* m_deviceManager = nullptr;
    juce::AudioSourcePlayer m_player;
    juce::CriticalSection m_instrumentLock;
    std::atomic<int> m_preparedBlockSize { 0 };
    std::atomic<double> m_preparedSampleRate { 0.0 };
    std::unique_ptr<SynthBase> m_synth;
    double m_lastKeyUpdateTime = -1.0;
    int m_lastChordIndex = -1;
    ChordMarkerReader* m_chordMarkers = nullptr;
    juce::ValueTree m_appSettings;
    KeyColours m_keyColours {};
    std::map<juce::String, std::set<int>> m_followedStems;
    std::vector<int> m_chordNotes;
    int m_chordTranspose = 0;
    std::atomic<float> m_panGains[2] { 1.0f, 1.0f };
    std::atomic<bool> m_isMuted { false };
    Callback m_callback { *this };

    JUCE_DECLARE_NON_COPYABLE(PianoBarDataModel)
};
