#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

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

private:
    juce::ValueTree m_tree;
    juce::CachedValue<double> m_sampleRate;
    juce::CachedValue<juce::String> m_audioFilename;
    juce::CachedValue<double> m_audioLength;

    std::shared_ptr<ProgressableMemoryAudioSource> m_primarySource;
    MixerPtr m_stemMixer;
    AudioThumbnailDataModel* m_thumbnails = nullptr;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(AudioDataModel)
};
