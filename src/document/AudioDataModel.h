#pragma once

#include "audio/ReferenceCountedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>
#include <vector>

class AudioThumbnailDataModel;
class MultiMixer;
class ProgressableMemoryAudioSource;
class ProgressMonitorTask;
class ProgressMonitoredThreadPool;
class StemsDataModel;
class WaveformDisplay;

// The audio of the current song as the rest of the program sees it: the file
// name, the rate every song is held at and the length, in the model's own
// "AudioData" tree (never part of the song file), and the playable source,
// which is either the decoded file or a mixer of stems. It starts the loads,
// builds the three waveform summaries (detail, overview, stems) as the audio
// arrives and publishes them through the thumbnail model. Message thread only,
// except monoAnalysisBuffer11k.
class AudioDataModel
{
public:
    using SourcePtr = std::shared_ptr<juce::PositionableAudioSource>;
    using MixerPtr = std::shared_ptr<MultiMixer>;
    using DisplayPtr = std::shared_ptr<WaveformDisplay>;

    // Loader statuses as this model sees them (the loaders' own numbers), plus
    // the one it sends itself when it empties.
    enum Status
    {
        statusStarted = 0,
        statusProgress = 1,
        statusFinished = 2,
        statusCancelled = 3,
        statusNoReader = 4,
        statusFileNotFound = 5,
        statusCleared = 6,
    };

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

    // The services loads run on (not owned); start-up hands them over before any load.
    void setLoaderServices(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats);
    // The stems model that hears of every source and stem mixer installed (not
    // owned); none: nobody does.
    void setStemsModel(StemsDataModel* stems) { m_stemsModel = stems; }

    // Empties the model, names the file and starts decoding it on the job pool
    // (resampled to the song rate); returns the load's task, none when nothing was
    // started. Every step reaches the listeners later, on the message thread:
    // status 0 installs the source and the summaries, 1 grows the summaries, then 2
    // (a file of more than two channels becomes a mixer of its channels) or 3/4/5
    // (emptied again). A newer load makes every callback of an older one inert.
    // The flag is not used by the model.
    std::shared_ptr<ProgressMonitorTask> LoadPrimaryAudio(const juce::String& path, bool flag = false);
    // As LoadPrimaryAudio for a folder of stem files, which become the stem mixer.
    // applyIgnoreFlags lets the stem loader skip files whose stem track is
    // ignored. unusedFlag is accepted where callers pass it and not used.
    std::shared_ptr<ProgressMonitorTask> LoadStems(const juce::File& folder, const juce::Array<juce::File>& files,
                                                   bool applyIgnoreFlags = true, bool unusedFlag = true);

    // Installs the stem mixer the stems model made for the current song; the same
    // mixer again does nothing. A new mixer gets a freshly computed stems summary.
    void setStemsMixer(const MixerPtr& mixer);
    // A new stems summary of the current stem mixer (after a track's audio went or came back).
    void refreshStemsDisplay();

    // Adds the mixer's tracks (their raw audio, without gain, pan or mute) to
    // the stems summary, and to the overview when asked. Reads the tracks'
    // decoded buffers directly: the mixer keeps playing meanwhile and its
    // position is left alone.
    void computeWaveformDisplayData(const MixerPtr& mixer, bool alsoOverview);

    // The summaries as last published (none before a load).
    const DisplayPtr& getLargeDisplay() const { return m_largeDisplay; }
    const DisplayPtr& getSmallDisplay() const { return m_smallDisplay; }
    const DisplayPtr& getStemsDisplay() const { return m_stemsDisplay; }
    int getLoadGeneration() const { return m_loadGeneration; }

    // The loaders' callbacks, public so that tests can replay a callback of an
    // older load; the generation is the one the load started with.
    void primaryLoadCallback(int generation, ReferenceCountedBuffer::Ptr buffer, int status);
    void stemsLoadCallback(int generation, const MixerPtr& mixer, int status);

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
    // until clearAudio: from the decoded file, else from the stem mixer (rendered
    // from its start, then rewound to 0), else empty. Safe to call from analysis
    // job threads while the message thread clears the model: they get a copy of
    // the shared pointer, which keeps the old buffer alive for as long as they use it.
    AnalysisBufferPtr monoAnalysisBuffer11k();

private:
    void finishPrimaryLoad(int status);
    void finishStemsLoad(int status);
    // Adds the newly decoded part of the primary buffer to the detail and overview summaries.
    void addDecodedSamplesToSummaries(const ReferenceCountedBuffer::Ptr& buffer);
    // A file of more than two channels plays as a mixer of one-channel tracks.
    void turnPrimarySourceIntoMixer();
    void publishSummaries(bool large, bool small, bool stems);
    // Forgets a summary; views may still hold it, so it stops reading samples
    // from a source that may go away.
    static void dropDisplay(DisplayPtr& display);

    // Calls into the stems model, when there is one.
    void tellStemsModelSongIsDecodedFile(bool isDecodedFile);
    void setupStemTracksInStemsModel(const MixerPtr& mixer, bool songIsDecodedFile);

    juce::ValueTree m_tree;
    juce::CachedValue<double> m_sampleRate;
    juce::CachedValue<juce::String> m_audioFilename;
    juce::CachedValue<double> m_audioLength;

    std::shared_ptr<ProgressableMemoryAudioSource> m_primarySource;
    MixerPtr m_stemMixer;
    AudioThumbnailDataModel* m_thumbnails = nullptr;
    ProgressMonitoredThreadPool* m_pool = nullptr;
    juce::AudioFormatManager* m_formats = nullptr;
    StemsDataModel* m_stemsModel = nullptr;
    DisplayPtr m_largeDisplay;
    DisplayPtr m_smallDisplay;
    DisplayPtr m_stemsDisplay;
    int m_loadGeneration = 0;

    // Guards m_analysisBuffer and m_cacheGeneration, and the copies of
    // m_primarySource and m_stemMixer that job threads take.
    mutable std::mutex m_analysisMutex;
    AnalysisBufferPtr m_analysisBuffer;
    // Raised by clearAudio: a computation that started before it must not cache its result.
    juce::uint64 m_cacheGeneration = 0;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioDataModel)
    JUCE_DECLARE_NON_COPYABLE(AudioDataModel)
};
