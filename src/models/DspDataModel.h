#pragma once

#include "models/DataModelListener.h"

#include <juce_data_structures/juce_data_structures.h>

// The playback settings of the open song that shape the sound: speed, pitch
// shift, song and master gain, mute and the isolator. The audio chain hears of
// every change through its listener and turns it into a command for the audio
// thread.
//
// The pitch shift is kept in two forms that must agree: a frequency ratio
// ("pitch_scale") and a split into octaves, semitones and cents. Writing either
// form (through a cached value or the tree) brings the other in line, to the
// whole cent. Message thread only.
class DspDataModel : public DataModelListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) = 0;
    };

    // What the controls and setters can produce. A song's speed, pitch ratio
    // or frequency outside these takes the default; gains, the pan and the
    // tuning parts are brought into them.
    static constexpr float minSpeed = 0.1f;
    static constexpr float maxSpeed = 2.0f;
    static constexpr float minPitchScale = 0.0625f; // four octaves down
    static constexpr float maxPitchScale = 16.0f; // four octaves up
    static constexpr int maxTuningOctaves = 3;
    static constexpr int maxTuningSemitones = 12;
    static constexpr int maxTuningCents = 50;
    static constexpr float maxVolume = 2.0f;
    static constexpr double minCentreFrequencyHz = 20.0;
    static constexpr double maxCentreFrequencyHz = 20000.0;

    DspDataModel();
    ~DspDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }

    // The properties. They have no setters: writers assign the cached values or
    // the tree, and the pitch rule runs on the resulting change.
    juce::CachedValue<float>& speed() { return m_speed; }
    juce::CachedValue<float>& pitchScale() { return m_pitchScale; }
    juce::CachedValue<int>& tuningSemitones() { return m_tuningSemitones; }
    juce::CachedValue<int>& tuningCents() { return m_tuningCents; }
    juce::CachedValue<int>& tuningOctaves() { return m_tuningOctaves; }
    juce::CachedValue<float>& songVolume() { return m_songVolume; }
    juce::CachedValue<bool>& songMuted() { return m_songMuted; }
    juce::CachedValue<float>& masterVolume() { return m_masterVolume; }
    juce::CachedValue<float>& isoPan() { return m_isoPan; }
    juce::CachedValue<float>& isoEQ() { return m_isoEQ; }
    juce::CachedValue<bool>& isoEnabled() { return m_isoEnabled; }
    juce::CachedValue<double>& centreFrequencyHz() { return m_centreFrequencyHz; }

    // Sets the pitch shift from its parts (cents wrapped once into -50..50 with
    // a carry into the semitones) and the matching ratio, written in the order
    // cents, semitones, octaves, ratio. Returns the new ratio.
    float setTuning(int octaves, int semitones, int cents);

    // The song binding clears this before it writes a song's values, so each
    // write runs the pitch rule.
    bool IsTuningUpdateInProgress() const { return m_tuningUpdateInProgress; }
    void SetTuningUpdateInProgress(bool inProgress) { m_tuningUpdateInProgress = inProgress; }

    void dataModelPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    // Returns false when the ratio was refused and the last good one restored.
    bool splitPitchScale(const juce::ValueTree& tree);

    juce::ValueTree m_tree;
    juce::CachedValue<float> m_speed;
    juce::CachedValue<float> m_pitchScale;
    juce::CachedValue<int> m_tuningSemitones;
    juce::CachedValue<int> m_tuningCents;
    juce::CachedValue<int> m_tuningOctaves;
    juce::CachedValue<float> m_songVolume;
    juce::CachedValue<bool> m_songMuted;
    juce::CachedValue<float> m_masterVolume;
    juce::CachedValue<float> m_isoPan;
    juce::CachedValue<float> m_isoEQ;
    juce::CachedValue<bool> m_isoEnabled;
    juce::CachedValue<double> m_centreFrequencyHz;

    bool m_tuningUpdateInProgress = false;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(DspDataModel)
};
