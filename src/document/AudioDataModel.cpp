#include "document/AudioDataModel.h"

#include "app/Identifiers.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "document/MonoAnalysisBuffer.h"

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

void AudioDataModel::setAudioFilename(const juce::String& name)
{
    if (name == m_audioFilename.get())
        return;
    m_audioFilename = name;
    m_listeners.call([&](Listener& l) { l.onAudioFilenameChanged(name); });
}

void AudioDataModel::setPrimaryAudioSource(const juce::String& name, const SourcePtr& source, bool isMixer, int status)
{
    setAudioFilename(name);

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : songSampleRate;
    const double length = source != nullptr ? static_cast<double>(source->getTotalLength()) / rate : 0.0;
    if (!m_tree.hasProperty(IDs::audioLength) || m_audioLength.get() != length)
        m_tree.setProperty(IDs::audioLength, length, nullptr);

    {
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        if (isMixer)
        {
            m_primarySource.reset();
            // The stem mixer type is not part of this build yet, so no mixer can be kept.
            m_stemMixer.reset();
        }
        else
        {
            m_primarySource = std::dynamic_pointer_cast<ProgressableMemoryAudioSource>(source);
            m_stemMixer.reset();
        }
    }
    m_listeners.call([&](Listener& l) { l.onPrimaryAudioSourceChanged(source, length, isMixer, status); });
}

void AudioDataModel::clearAudio()
{
    {
        // Fix: job threads read this cache while the model is cleared; the pointer is
        // swapped under the lock and readers hold their own copy, so the old buffer
        // lives until the last of them lets go.
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        m_analysisBuffer.reset();
        ++m_cacheGeneration;
        m_primarySource.reset();
        m_stemMixer.reset();
    }
    m_tree.setProperty(IDs::audioLength, 0.0, nullptr);
    setPrimaryAudioSource(getAudioFilename(), nullptr, false, 6);
}

AudioDataModel::AnalysisBufferPtr AudioDataModel::monoAnalysisBuffer11k()
{
    std::shared_ptr<ProgressableMemoryAudioSource> source;
    juce::uint64 generation = 0;
    {
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        if (m_analysisBuffer != nullptr)
            return m_analysisBuffer;
        source = m_primarySource;
        generation = m_cacheGeneration;
    }
    // Mixed stems are not analysed yet: only a decoded file gives a buffer.
    if (source == nullptr)
        return {};

    // Computed outside the lock so that clearAudio never waits for a resampling run.
    const auto& decoded = source->getBuffer()->buffer;
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : songSampleRate;
    auto result = MonoAnalysisBuffer::build(decoded, decoded.getNumSamples(), rate);

    const std::lock_guard<std::mutex> lock(m_analysisMutex);
    if (m_analysisBuffer != nullptr)
        return m_analysisBuffer; // another thread finished first: share its buffer
    if (generation == m_cacheGeneration)
        m_analysisBuffer = result;
    return result;
}
