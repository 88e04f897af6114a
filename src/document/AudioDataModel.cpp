#include "document/AudioDataModel.h"

#include "app/Identifiers.h"

AudioDataModel::AudioDataModel()
    : m_tree(IDs::AudioData)
{
    m_sampleRate.referTo(m_tree, IDs::sampleRate, nullptr, 0.0);
    m_audioFilename.referTo(m_tree, IDs::audioFilename, nullptr, juce::String());
    m_audioLength.referTo(m_tree, IDs::audioLength, nullptr, 0.0);
    // Written, not defaulted: the rate is in the tree from the start.
    m_sampleRate = songSampleRate;
}

AudioDataModel::~AudioDataModel() = default;
