#include "audio/MultiMidiTrackPlayer.h"

#include "core/Identifiers.h"

MultiMidiTrackPlayer::MultiMidiTrackPlayer()
    : m_tree(IDs::MultiMidiTrackPlayer)
{
    m_tree.addListener(this);
}

MultiMidiTrackPlayer::~MultiMidiTrackPlayer()
{
    m_tree.removeListener(this);
}

void MultiMidiTrackPlayer::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    m_expectedBlockSize = samplesPerBlockExpected;
    m_sampleRate = sampleRate;
}

void MultiMidiTrackPlayer::releaseResources() { }

void MultiMidiTrackPlayer::getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();
}

void MultiMidiTrackPlayer::dspParameterChanged(juce::ValueTree&, const juce::Identifier&) { }
