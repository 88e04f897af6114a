#pragma once

#include "models/BeatsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

class DspDataModel;
class TransportModel;

// The phrase trainer: a tempo ramp over the loop. The loop starts at a slow
// tempo and, after a set number of passes, moves up by a fixed step until the
// end tempo is reached. This model keeps the ramp's settings in a "Trainers"
// tree that travels with the song, holds the state of the current run and turns
// the run's tempo into a playback speed. The practice controller advances the
// run at the end of each loop pass; the panel edits the settings.
//
// The beats model tells it the song's average tempo, which caps the BPM
// settings and is the reference of the speed. Message thread only.
class PhraseTrainerDataModel : public juce::ValueTree::Listener, public BeatsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void enabledChanged(bool enabled) { }
        // Any property of the settings tree changed (the enabled flag too).
        virtual void settingsChanged(juce::ValueTree& tree, const juce::Identifier& property) { }
        // The controller restarted or advanced a run.
        virtual void runStateChanged() { }
        // A song's settings were copied in.
        virtual void settingsReloaded(PhraseTrainerDataModel& model) { }
    };

    static constexpr float minBpm = 1.0f;
    static constexpr float minIncBpm = 1.0f;
    static constexpr float minSpeed = 0.1f;
    static constexpr float maxSpeed = 2.0f;

    PhraseTrainerDataModel();
    ~PhraseTrainerDataModel() override;

    // ---- Start-up. None of the models is owned.
    // Joins the beats model's listeners (leaving the one set before) and takes
    // its average tempo as the song tempo; the destructor leaves the list again.
    void SetModels(TransportModel* transport, DspDataModel* dsp, BeatsDataModel* beats);

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- Settings
    juce::ValueTree& GetTree() { return m_tree; }
    // The song binding writes through these; the panel uses the setters below.
    juce::CachedValue<bool>& enabled() { return m_enabled; }
    juce::CachedValue<float>& startBpm() { return m_startBpm; }
    juce::CachedValue<float>& endBpm() { return m_endBpm; }
    juce::CachedValue<float>& incBpm() { return m_incBpm; }
    juce::CachedValue<float>& numRepeats() { return m_numRepeats; }
    juce::CachedValue<float>& preTempo() { return m_preTempo; }

    bool IsEnabled() const { return m_enabled.get(); }
    float GetStartBpm() const { return m_startBpm.get(); }
    float GetEndBpm() const { return m_endBpm.get(); }
    // At least minIncBpm, whatever the tree holds.
    float GetIncBpm() const;
    int GetNumRepeats() const { return static_cast<int>(m_numRepeats.get()); }
    float GetPreTempo() const { return m_preTempo.get(); }
    double GetSongAvgBpm() const { return m_songAvgBpm; }

    // Switching on saves the playback speed and restarts the run; switching off
    // puts the saved speed back. Nothing when unchanged.
    void SetEnabled(bool enabled);
    // Each value is limited to 1 .. 2 x the song tempo; start <= end afterwards.
    void SetBpmRange(float start, float end);
    // Limited as in SetBpmRange, then kept at or below the end.
    void SetStartBpm(float bpm);
    // Limited as in SetBpmRange, then kept at or above the start.
    void SetEndBpm(float bpm);
    // At least minIncBpm.
    void SetIncBpm(float bpm);
    // Also lowers the pass counter of a running ramp to the new count.
    void SetNumRepeats(int count);

    // ---- Run state, read and written by the practice controller
    double GetCurrentBpm() const { return m_currentBpm; }
    void SetCurrentBpm(double bpm) { m_currentBpm = bpm; }
    int GetRepeatCount() const { return m_repeatCount; }
    void SetRepeatCount(int count) { m_repeatCount = count; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }

    // Back to the start tempo, first pass, loop counter 0, and that tempo applied.
    void Restart();
    // While on: playback speed = current BPM / the song's average BPM, limited
    // to 0.1..2.
    void ApplyCurrentTempo();

    // ---- Song binding
    // While set, tree changes are not announced.
    bool IsLoading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }
    // Current BPM 0, no passes played.
    void ResetRunState();
    void NotifySettingsReloaded();
    void NotifyRunStateChanged();

    // ---- Callbacks
    void avgBpmChanged(float averageBpm) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    float limitBpm(float bpm) const;

    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_enabled;
    juce::CachedValue<float> m_startBpm;
    juce::CachedValue<float> m_endBpm;
    juce::CachedValue<float> m_incBpm;
    juce::CachedValue<float> m_numRepeats;
    juce::CachedValue<float> m_preTempo;

    double m_currentBpm = 0.0;
    int m_repeatCount = 0;
    bool m_finished = false;
    double m_songAvgBpm = 0.0;
    bool m_loading = false;

    TransportModel* m_transport = nullptr;
    DspDataModel* m_dsp = nullptr;
    BeatsDataModel* m_beats = nullptr;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(PhraseTrainerDataModel)
};
