#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>
#include <vector>

class AudioThumbnailDataModel;
class MultiMixer;
class ProgressableMemoryAudioSource;

// The audio of the current song as the rest of the program sees it: the file
// name, the rate every song is held at and the length, in the model's own
// "AudioData" tree (never part of the song file), and the playable source,
// which is either the decoded file or a mixer of stems. Message thread only.
class AudioDataModel
{
public:
    using SourcePtr = std::shared_ptr<juce::PositionableAudioSource>;
    using MixerPtr = std::shared_ptr<MultiMixer>;

    // Every song is decoded and resampled to this rate.
    static constexpr double songSampleRate = 44100.0;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onAudioFilenameChanged(const juce::String& newName) { }
        // A new source was installed (none when the model was emptied); status
        // is the loader status that caused it.
        virtual void onPrimaryAudioSourceChanged(const SourcePtr& source, double lengthSeconds, bool isMixer,
                                                 int status)
        {
        }
        virtual void onStemsMixerChanged(const MixerPtr& mixer, double lengthSeconds) { }
        // The waveform summaries now cover the samples firstSample..endSample.
        virtual void onWaveformDataAdded(const SourcePtr& source, juce::int64 firstSample, juce::int64 endSample) { }
        // A load ended; the length is 0 after a failure or cancellation.
        virtual void onAudioFileFinishedLoading(int status, const SourcePtr& source, double lengthSeconds) { }
    };

    AudioDataModel();
    ~AudioDataModel();

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    double getSampleRate() const { return m_sampleRate.get(); }
    juce::String getAudioFilename() const { return m_audioFilename.get(); }
    double getAudioLength() const { return m_audioLength.get(); }

    // The decoded song file, or none while the song's audio is a mixer or nothing is loaded.
    const std::shared_ptr<ProgressableMemoryAudioSource>& getPrimarySource() const { return m_primarySource; }
    // The mixer of the song's stems (or of a many-channel file's channels), or none.
    const MixerPtr& getStemMixer() const { return m_stemMixer; }

    // Where the waveform summaries are published (not owned); start-up hands it over.
    void setThumbnailModel(AudioThumbnailDataModel* thumbnails) { m_thumbnails = thumbnails; }
    AudioThumbnailDataModel* getThumbnailModel() const { return m_thumbnails; }

    // Installs a source (none to empty the model): stores the name, the length in
    // "audioLength" and the source, then tells the listeners. A mixer source is
    // kept as the stem mixer, a decoded file as the primary source.
    void setPrimaryAudioSource(const juce::String& name, const SourcePtr& source, bool isMixer, int status);
    // When the name differs: stores it and tells the listeners.
    void setAudioFilename(const juce::String& name);
    // Drops the audio, the analysis buffer and the length; listeners get an empty
    // source with status 6.
    void clearAudio();

    using AnalysisBufferPtr = std::shared_ptr<const std::vector<double>>;
    // The song as mono 11025 Hz, peak 0.99, computed on first request and cached
    // until clearAudio. Empty without a decoded file. Safe to call from analysis
    // job threads while the message thread clears the model: they get a copy of
    // the shared pointer, which keeps the old buffer alive for as long as they use it.
    AnalysisBufferPtr monoAnalysisBuffer11k();

private:
    juce::ValueTree m_tree;
    juce::CachedValue<double> m_sampleRate;
    juce::CachedValue<juce::String> m_audioFilename;
    juce::CachedValue<double> m_audioLength;

    std::shared_ptr<ProgressableMemoryAudioSource> m_primarySource;
    MixerPtr m_stemMixer;
    AudioThumbnailDataModel* m_thumbnails = nullptr;

    // Guards m_analysisBuffer and m_cacheGeneration, and the copies of
    // m_primarySource that job threads take.
    mutable std::mutex m_analysisMutex;
    AnalysisBufferPtr m_analysisBuffer;
    // Raised by clearAudio: a computation that started before it must not cache its result.
    juce::uint64 m_cacheGeneration = 0;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(AudioDataModel)
};
