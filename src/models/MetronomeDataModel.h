#pragma once

#include "models/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

class BeatsDataModel;

// The click track and the count-in: whether the metronome sounds and switches
// on with playback, its tempo, volume and pan, the beats per bar used for the
// accents, the sound of each beat, the subdivisions and the count-in options.
// The tempo follows the bar grid wherever the playhead goes. The per-song
// values live in the "Metronome" tree; the sounds, subdivisions and count-in
// switch are application settings. Message thread only.
class MetronomeDataModel : public juce::ValueTree::Listener, public TransportModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The click starts or stops; standalone when it starts while the
        // transport is not playing.
        virtual void runStateChanged(bool on, bool standalone) { }
        virtual void bpmChanged(float bpm, float playbackSpeed) { }
        virtual void beatsPerBarChanged(int beatsPerBar, int beatUnit) { }
        virtual void volumeChanged(float volume) { }
        virtual void panChanged(double pan) { }
        virtual void enabledChanged(bool enabled) { }
        virtual void autoOnPlayChanged(bool autoOnPlay) { }
        virtual void countInEnabledChanged(bool enabled) { }
        virtual void beatSoundChanged(int position, int sound) { }
        virtual void subdivisionsChanged(int subdivisions) { }
    };

    static constexpr int numBeatPositions = 4;
    // Sound numbers index the metronome's built-in sounds.
    static constexpr int maxBeatSound = 20;
    static constexpr int minSubdivisions = 1;
    static constexpr int maxSubdivisions = 8;
    static constexpr const char* defaultBeatSoundsText = "0,1,2,5";
    // The tempo field's top; a song's tempo above it (or below 0) takes the default.
    static constexpr float maxBpm = 300.0f;
    static constexpr float maxVolume = 2.0f;

    using BeatSounds = std::array<int, numBeatPositions>;

    MetronomeDataModel();
    ~MetronomeDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- Start-up
    // Reads the count-in switch and bars, the subdivisions (clamped to 1..8)
    // and the beat sounds from the application settings tree, and keeps the
    // tree: later changes of those options are written back into it.
    void LoadSettings(juce::ValueTree settingsTree);
    // Not owned. Joins the transport's listeners (leaving the transport set
    // before) and copies its play state; the destructor leaves the list again.
    // The time signature comes from the beats model's time-signature model.
    void SetTransport(TransportModel* transport);
    void SetBeatsModel(const BeatsDataModel* beatsModel) { m_beatsModel = beatsModel; }

    // The "Metronome" tree ("MetronomeEnabled" ... "MetronomeBPM"); a song's
    // activation brings it in line with the song.
    juce::ValueTree& GetTree() { return m_tree; }
    // The tempo is set through its cached value (metronome panel, count-in).
    juce::CachedValue<float>& bpm() { return m_bpm; }

    // ---- Values
    bool IsEnabled() const { return m_enabled.get(); }
    bool IsAutoOnPlay() const { return m_autoOnPlay.get(); }
    float GetVolume() const { return m_volume.get(); }
    double GetPan() const { return m_pan.get(); }
    float GetBpm() const { return m_bpm.get(); }
    int GetBeatsPerBar() const { return m_beatsPerBar; }
    int GetBeatUnit() const { return m_beatUnit; }
    TransportModel::PlayState GetLastPlayState() const { return m_lastPlayState; }
    const BeatSounds& GetBeatSounds() const { return m_beatSounds; }
    int GetSubdivisions() const { return m_subdivisions; }

    // The playback speed, copied in by the metronome controller from the
    // playback settings and passed along with the tempo.
    float GetPlaybackSpeed() const { return m_playbackSpeed; }
    void SetPlaybackSpeed(float speed) { m_playbackSpeed = speed; }
    // Tells every listener the tempo and speed again (after a speed change).
    void NotifyBpmChanged();

    // ---- Count-in
    bool IsCountInEnabled() const { return m_countInEnabled; }
    int GetCountInBars() const { return m_countInBars; }
    // Set by the count-in options; the caller stores the setting.
    void SetCountInBars(int bars) { m_countInBars = bars; }
    // True while the metronome sounds only because a count-in switched it on.
    bool IsCountInClick() const { return m_countInClick; }
    void SetCountInClick(bool on) { m_countInClick = on; }
    // True from the play command's start of a count-in until the count-in
    // overlay ends. Every command-info provider disables its commands and no
    // song file is opened meanwhile, so nothing can pull the song away from
    // under a running count-in.
    bool IsCountInRunning() const { return m_countInRunning; }
    void SetCountInRunning(bool running) { m_countInRunning = running; }

    // ---- Operations
    void SetEnabled(bool enabled);
    void SetAutoOnPlay(bool autoOnPlay);
    void SetBeatsPerBar(int beatsPerBar);
    // Position 0..3 (others are refused); the sound is clamped to 0..20.
    void SetBeatSound(int position, int sound);
    void SetVolume(float volume);
    void SetPan(double pan);
    void SetCountInEnabled(bool enabled);
    // Clamped to 1..8, as the settings are read back.
    void SetSubdivisions(int subdivisions);

    // Beat sounds from their settings text: tokens split at commas and line
    // breaks, the first four read as whole numbers (anything else as 0) and
    // clamped to 0..20; missing entries are 0.
    static BeatSounds ParseBeatSounds(const juce::String& text);
    // Each entry followed by ",": 0, 1, 2, 5 gives "0,1,2,5,".
    static juce::String BeatSoundsToText(const BeatSounds& sounds);

    // ---- Transport callbacks (the metronome follows the transport)
    void playheadJumpedToTimeChanged(bool, double) override { }
    // Makes the tempo follow the bar grid at the playhead.
    void playheadTimeChanged(double time) override;
    void playStateChanged(TransportModel::PlayState state) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    bool isTransportPlaying() const;
    double transportPlayheadTime() const;
    void writeSetting(const juce::Identifier& key, const juce::var& value);

    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_enabled;
    juce::CachedValue<bool> m_autoOnPlay;
    juce::CachedValue<float> m_volume;
    juce::CachedValue<double> m_pan;
    juce::CachedValue<float> m_bpm;

    bool m_countInClick = false;
    int m_beatsPerBar = 4;
    int m_beatUnit = 4;
    TransportModel* m_transport = nullptr;
    const BeatsDataModel* m_beatsModel = nullptr;
    TransportModel::PlayState m_lastPlayState = TransportModel::PlayState::NoAudio;
    int m_countInBars = 1;
    bool m_countInEnabled = false;
    bool m_countInRunning = false;
    float m_playbackSpeed = 1.0f;
    BeatSounds m_beatSounds { 0, 1, 2, 5 };
    int m_subdivisions = 1;
    juce::ListenerList<Listener> m_listeners;
    juce::ValueTree m_settingsTree;

    JUCE_DECLARE_NON_COPYABLE(MetronomeDataModel)
};
