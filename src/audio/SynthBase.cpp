/*
 * Renders a juce::Synthesiser from MIDI drained out of a collector, with on-screen key presses
 * merged in, then scales the block by two atomic gains.
 */
#include "audio/SynthBase.h"

SynthBase::SynthBase(juce::MidiKeyboardState* keyboardState)
    : m_keyboardState(keyboardState)
{
    // Gives the collector a rate before the device prepares; prepareToPlay resets it with the real
    // rate.
    m_midiCollector.reset(44100.0);
    // Reserved here so that filling the buffer does not allocate on the audio thread.
    m_incoming.ensureSize(midiBufferBytes);
}

void SynthBase::prepareToPlay(int, double sampleRate)
{
    m_sampleRate = static_cast<int>(sampleRate);
    m_midiCollector.reset(sampleRate);
    m_synth.setCurrentPlaybackSampleRate(sampleRate);
}

void SynthBase::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    m_incoming.clear();
    m_midiCollector.removeNextBlockOfMessages(m_incoming, info.numSamples);
    if (m_keyboardState != nullptr)
        m_keyboardState->processNextMidiBuffer(m_incoming, 0, info.numSamples, true);
    m_synth.renderNextBlock(*info.buffer, m_incoming, 0, info.numSamples);
    // Skipped when the buffer is still flagged as cleared, meaning no voice wrote to it.
    if (!info.buffer->hasBeenCleared())
        info.buffer->applyGain(m_gain1.load() * m_gain2.load());
}

void SynthBase::allNotesOffAllChannels()
{
    for (int channel = 0; channel < 16; ++channel)
        m_synth.allNotesOff(channel, false);
}
