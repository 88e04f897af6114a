#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <bitset>
#include <memory>

// One recorded note of a sampled instrument: the sample data are shared, so
// every instrument that plays the sound reads the same buffer.
class VtraSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VtraSamplerSound>;

    // Reads at most maxSeconds of the reader from its start, two channels at most.
    VtraSamplerSound(const juce::String& name, juce::AudioFormatReader& reader, int lowNote, int highNote, int rootNote,
                     float attackSeconds, float releaseSeconds, double maxSeconds = 10.0);

    bool appliesToNote(int midiNoteNumber) override;
    bool appliesToChannel(int) override { return true; }

    const juce::String& getName() const { return m_name; }
    double getSourceSampleRate() const { return m_sourceSampleRate; }
    int getLength() const { return m_length; }
    int getRootNote() const { return m_rootNote; }
    const juce::ADSR::Parameters& getEnvelope() const { return m_envelope; }
    const std::shared_ptr<juce::AudioBuffer<float>>& getData() const { return m_data; }

private:
    juce::String m_name;
    double m_sourceSampleRate = 0.0;
    std::bitset<128> m_notes;
    int m_length = 0;
    int m_rootNote = 0;
    juce::ADSR::Parameters m_envelope;
    std::shared_ptr<juce::AudioBuffer<float>> m_data;
};

// Plays a VtraSamplerSound with linear interpolation, an envelope at the
// recording's rate and a pitch wheel that bends by up to two semitones.
class VtraSamplerVoice : public juce::SynthesiserVoice
{
public:
    static constexpr int wheelCentre = 8192;

    bool canPlaySound(juce::SynthesiserSound* sound) override;
    void startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote(float velocity, bool allowTailOff) override;
    void pitchWheelMoved(int newValue) override;
    void controllerMoved(int, int) override { }
    void renderNextBlock(juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Source samples per output sample, with the wheel's bend.
    float getPlaybackRatio() const { return m_ratio; }
    double getPitchRatio() const { return m_pitchRatio; }

private:
    enum class Stage
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    void updateRatio();
    float nextEnvelope();
    void resetEnvelope();

    double m_pitchRatio = 0.0;
    double m_sourcePosition = 0.0;
    float m_leftGain = 0.0f;
    float m_rightGain = 0.0f;
    Stage m_stage = Stage::idle;
    juce::ADSR::Parameters m_parameters;
    float m_level = 0.0f;
    float m_attackRate = -1.0f;
    float m_decayRate = -1.0f;
    float m_releaseRate = -1.0f;
    VtraSamplerSound::Ptr m_sound;
    float m_ratio = 0.0f;
    int m_wheel = wheelCentre;
};
