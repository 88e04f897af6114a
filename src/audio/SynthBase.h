#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// A synthesiser as an audio source: fed from a time-stamped MIDI queue (any
// thread may add to it) and, optionally, the keys of an on-screen keyboard,
// scaled by the product of two output gains.
class SynthBase : public juce::AudioSource
{
public:
    // Room for the events of one block without growing on the audio thread.
    static constexpr int midiBufferBytes = 4096;

    explicit SynthBase(juce::MidiKeyboardState* keyboardState = nullptr);
    ~SynthBase() override = default;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    // Every voice stops at once, without a release tail.
    void allNotesOffAllChannels();

    juce::Synthesiser& getSynth() { return m_synth; }
    // The queue that MIDI input and chord playing fill.
    juce::MidiMessageCollector& getMidiCollector() { return m_midiCollector; }

    // Gain 1 is the instrument's volume, gain 2 the master volume.
    void setGain1(float gain) { m_gain1.store(gain); }
    void setGain2(float gain) { m_gain2.store(gain); }
    float getGain1() const { return m_gain1.load(); }
    float getGain2() const { return m_gain2.load(); }
    int getSampleRate() const { return m_sampleRate; }

private:
    std::atomic<float> m_gain1 { 1.0f };
    std::atomic<float> m_gain2 { 1.0f };
    int m_sampleRate = 44100;
    juce::MidiMessageCollector m_midiCollector;
    juce::MidiKeyboardState* m_keyboardState = nullptr;
    juce::MidiBuffer m_incoming;
    juce::Synthesiser m_synth;

    JUCE_DECLARE_NON_COPYABLE(SynthBase)
};
