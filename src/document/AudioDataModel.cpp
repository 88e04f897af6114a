/*
 * Holds the song's sample rate, filename and length in a ValueTree and loads either one decoded
 * file or a set of stem files through loader jobs. Each job's callbacks carry a generation number,
 * so callbacks from a superseded load are ignored. A primary load installs a memory source and
 * grows the large and small waveform summaries as decoding proceeds. A file with more than two
 * channels becomes a per-channel mixer at the end. A stem load installs a MultiMixer and fills its
 * summaries once it finishes. m_analysisMutex guards the source pointers and the cached mono
 * analysis buffer that monoAnalysisBuffer11k() builds.
 */
#include "document/AudioDataModel.h"

#include "audio/AudioBufferChannelAsAudioSource.h"
#include "audio/AudioFileLoader.h"
#include "audio/AudioStemFilesLoader.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/WaveformDisplay.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitorTask.h"
#include "document/AudioThumbnailDataModel.h"
#include "document/MonoAnalysisBuffer.h"
#include "document/WaveformBlockLayout.h"
#include "separation/StemsDataModel.h"

#include <algorithm>
#include <limits>

namespace
{
// Mixer renders and waveform passes work in blocks of this many samples.
constexpr int renderBlockSize = 32768;

// The mixer's mix from its start, (left + right) x 0.5, as one mono buffer, read from the
// tracks' decoded buffers: the mixer's lock is never taken and no track moves, so playing stems
// neither go silent nor jump while the mix is read.
juce::AudioBuffer<float> mixMixerAsMono(const MultiMixer& mixer)
{
    // Clamped to int because AudioBuffer sizes are int. A negative length gives an empty buffer
    // and the loop never runs.
    const auto total
        = static_cast<int>(std::clamp<juce::int64>(mixer.getTotalLength(), 0, std::numeric_limits<int>::max()));

    // Not cleared, since copyFrom overwrites every sample before addFrom adds to it.
    juce::AudioBuffer<float> mono(1, total);
    juce::AudioBuffer<float> block(2, renderBlockSize);
    for (int position = 0; position < total;)
    {
        // The last block may be short: for 70000 samples the blocks are 32768, 32768 and 4464.
        const int n = std::min(renderBlockSize, total - position);
        mixer.copyMixAudio(position, n, block);
        mono.copyFrom(0, position, block, 0, 0, n);
        mono.addFrom(0, position, block, 1, 0, n);
        // The gain covers only the n samples just written, not the whole buffer.
        mono.applyGain(0, position, n, 0.5f);
        position += n;
    }
    return mono;
}

// A read-only view of the decoded buffer that never touches the buffer object
// itself: the loading job writes to it (and to its clear flag) meanwhile.
juce::AudioBuffer<float> viewOf(const juce::AudioBuffer<float>& buffer)
{
    // An AudioBuffer built from channel pointers refers to that data without copying or owning it.
    // The const_cast is needed only because that constructor takes non-const pointers.
    return juce::AudioBuffer<float>(const_cast<float* const*>(buffer.getArrayOfReadPointers()), buffer.getNumChannels(),
                                    buffer.getNumSamples());
}
} // namespace

AudioDataModel::AudioDataModel()
    : m_tree(IDs::AudioData)
{
    // Each CachedValue is bound to one property of m_tree. The last argument is what it reads
    // while the property is absent.
    m_sampleRate.referTo(m_tree, IDs::sampleRate, nullptr, 0.0);
    m_audioFilename.referTo(m_tree, IDs::audioFilename, nullptr, juce::String());
    m_audioLength.referTo(m_tree, IDs::audioLength, nullptr, 0.0);
    // Written, not defaulted: the rate is in the tree from the start.
    m_sampleRate = songSampleRate;
}

AudioDataModel::~AudioDataModel()
{
    // Views may outlive the model with a summary in hand; the sources die with it.
    dropDisplay(m_largeDisplay);
    dropDisplay(m_smallDisplay);
    dropDisplay(m_stemsDisplay);
}

// Both objects are stored by pointer, not owned, and must outlive every load started afterwards.
// While either is missing, a load only logs an error and reports failure.
void AudioDataModel::setLoaderServices(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats)
{
    m_pool = &pool;
    m_formats = &formats;
}

void AudioDataModel::tellStemsModelSongIsDecodedFile(bool isDecodedFile)
{
    if (m_stemsModel != nullptr)
        m_stemsModel->setSongHasMixAudio(isDecodedFile);
}

// With no stems model attached there is nothing to set up.
void AudioDataModel::setupStemTracksInStemsModel(const MixerPtr& mixer, bool songIsDecodedFile)
{
    if (m_stemsModel != nullptr)
        m_stemsModel->setupStemTracks(mixer, songIsDecodedFile);
}

// The supplier is detached first, so a display still held elsewhere stops reading from a source
// this model may free. Then this model's reference is dropped.
void AudioDataModel::dropDisplay(DisplayPtr& display)
{
    if (display != nullptr)
        display->setMinMaxSupplier(nullptr);
    display.reset();
}

// Copies the chosen display pointers, null ones included, into the thumbnail model's slots. Does
// nothing while m_thumbnails is null.
void AudioDataModel::publishSummaries(bool large, bool small, bool stems)
{
    if (m_thumbnails == nullptr)
        return;
    if (large)
        m_thumbnails->largeThumbnail() = m_largeDisplay;
    if (small)
        m_thumbnails->smallThumbnail() = m_smallDisplay;
    if (stems)
        m_thumbnails->stemsThumbnail() = m_stemsDisplay;
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadPrimaryAudio(const juce::String& path, bool flag)
{
    juce::ignoreUnused(flag);
    // The pre-increment gives this load a number that every later load exceeds. Callbacks captured
    // with it are ignored once another load starts.
    const int generation = ++m_loadGeneration;
    // clearAudio runs before the new name is set, so listeners first see the cleared state under
    // the old name, then the name change.
    clearAudio();
    setAudioFilename(path);
    // An empty path only clears and returns no task.
    if (getAudioFilename().isEmpty())
        return {};

    // The weak reference makes a callback arriving after the model is destroyed do nothing.
    AudioFileLoader::LoadCallback callback
        = [model = juce::WeakReference<AudioDataModel>(this),
           generation](ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int, int)
    {
        if (auto* m = model.get())
            m->primaryLoadCallback(generation, std::move(buffer), status);
    };

    if (m_pool == nullptr || m_formats == nullptr)
    {
        juce::Logger::writeToLog("ERROR: no loader services for '" + path + "'");
        AudioFileLoader::postFailure(callback, AudioFileLoader::NoReader, 0);
        return {};
    }
    // A non-positive rate property falls back to songSampleRate.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : songSampleRate;
    return AudioFileLoader::OpenAudioResource({ *m_pool, *m_formats }, path, std::move(callback), rate, 0,
                                              AudioFileLoader::loadAudioJobTitle);
}

std::shared_ptr<ProgressMonitorTask> AudioDataModel::LoadStems(const juce::File& folder,
                                                               const juce::Array<juce::File>& files,
                                                               bool applyIgnoreFlags, bool unusedFlag)
{
    juce::ignoreUnused(unusedFlag);
    const int generation = ++m_loadGeneration;
    clearAudio();
    // For a stem song, the folder's path stands as the audio filename.
    setAudioFilename(folder.getFullPathName());
    if (getAudioFilename().isEmpty())
        return {};

    AudioStemFilesLoader::StemLoadCallback callback
        = [model = juce::WeakReference<AudioDataModel>(this),
           generation](std::shared_ptr<MultiMixer> mixer, AudioStemFilesLoader::CallbackStatus status, int, int)
    {
        if (auto* m = model.get())
            m->stemsLoadCallback(generation, mixer, status);
    };

    if (m_pool == nullptr || m_formats == nullptr)
    {
        juce::Logger::writeToLog("ERROR: no loader services for '" + folder.getFullPathName() + "'");
        // Posted to the message thread, so the failure arrives later through the callback, as a
        // real load's result would.
        juce::MessageManager::callAsync([callback] { callback(nullptr, AudioStemFilesLoader::NoReader, 0, 0); });
        return {};
    }
    // The stem tracks' ignore flags and the loader's warnings come from the stems model.
    const auto services = m_stemsModel != nullptr ? m_stemsModel->makeLoaderServices(*m_pool, *m_formats)
                                                  : AudioStemFilesLoader::Services { *m_pool, *m_formats, {}, {} };
    // Converted because the stem loader takes a std::vector.
    const std::vector<juce::File> fileList(files.begin(), files.end());
    return AudioStemFilesLoader::OpenStemAudioFiles(services, fileList, std::move(callback), getSampleRate(), {},
                                                    applyIgnoreFlags);
}

void AudioDataModel::primaryLoadCallback(int generation, ReferenceCountedBuffer::Ptr buffer, int status)
{
    // A newer load has started: this one's buffer is let go with the callback.
    if (generation != m_loadGeneration)
        return;

    switch (status)
    {
    // The first callback carries the allocated buffer. Its sample and channel counts size the
    // summaries before any samples are decoded.
    case statusStarted:
    {
        if (buffer == nullptr)
            return;
        const auto numSamples = static_cast<int64_t>(buffer->buffer.getNumSamples());
        const double rate = buffer->sampleRate;
        dropDisplay(m_largeDisplay);
        dropDisplay(m_smallDisplay);
        dropDisplay(m_stemsDisplay);
        // The large summary has one lane per channel at the detail block size. The small one has a
        // single lane whose block size depends on the song length.
        m_largeDisplay = std::make_shared<WaveformDisplay>(WaveformBlockLayout::detailBlockSize, numSamples, rate,
                                                           buffer->buffer.getNumChannels(), false);
        m_smallDisplay = std::make_shared<WaveformDisplay>(
            static_cast<int>(WaveformBlockLayout::overviewBlockSize(numSamples)), numSamples, rate, 1, true);
        // All three slots are published, with the stems slot now empty, so views drop the previous
        // song's summaries.
        publishSummaries(true, true, true);

        auto source = std::make_shared<ProgressableMemoryAudioSource>(buffer);
        // This stores the source as m_primarySource, so the check below sees it; only then does
        // the large summary get it as its min/max supplier.
        setPrimaryAudioSource(getAudioFilename(), source, false, statusStarted);
        if (m_largeDisplay != nullptr && m_primarySource != nullptr)
            m_largeDisplay->setMinMaxSupplier(m_primarySource.get());
        break;
    }
    case statusProgress:
        addDecodedSamplesToSummaries(buffer);
        break;
    case statusFinished:
        // The last samples may have come in after the last progress call.
        addDecodedSamplesToSummaries(buffer);
        finishPrimaryLoad(status);
        break;
    case statusCancelled:
        juce::Logger::writeToLog("File load CANCELED for '" + getAudioFilename() + "'");
        finishPrimaryLoad(status);
        break;
    case statusNoReader:
    case statusFileNotFound:
        finishPrimaryLoad(status);
        break;
    // Any other status is ignored.
    default:
        break;
    }
}

void AudioDataModel::addDecodedSamplesToSummaries(const ReferenceCountedBuffer::Ptr& buffer)
{
    // Only the buffer this load installed is summarised.
    if (buffer == nullptr || m_primarySource == nullptr || m_primarySource->getBuffer() != buffer
        || m_largeDisplay == nullptr)
        return;

    // Clamped to the buffer's size so the summary never reads past the allocated samples.
    const auto decoded = std::min(buffer->getNumSamplesLoaded(), buffer->buffer.getNumSamples());
    const auto added = m_largeDisplay->getData()->getNumSamplesAdded();
    // Samples already in the large summary are skipped. With 100000 added and 150000 decoded,
    // samples 100000 to 149999 are added.
    if (decoded <= added)
        return;

    const auto view = viewOf(buffer->buffer);
    const auto first = static_cast<int>(added);
    m_largeDisplay->addBlock(view, first, decoded - first);
    // The small summary gets the same range. Its own count is never consulted, so it follows the
    // large one's.
    if (m_smallDisplay != nullptr)
        m_smallDisplay->addBlock(view, first, decoded - first);
    const SourcePtr source = m_primarySource;
    // Listeners get the newly covered range from added to decoded.
    m_listeners.call([&](Listener& l) { l.onWaveformDataAdded(source, added, decoded); });
}

void AudioDataModel::finishPrimaryLoad(int status)
{
    double length = 0.0;
    // A failed or cancelled load drops the source and clears everything. A finished one may turn
    // the source into a mixer.
    if (status == statusCancelled || status == statusNoReader || status == statusFileNotFound)
    {
        {
            const std::lock_guard<std::mutex> lock(m_analysisMutex);
            // Reset under the lock because monoAnalysisBuffer11k copies this pointer from other
            // threads.
            m_primarySource.reset();
        }
        clearAudio();
    }
    else if (status == statusFinished)
    {
        juce::Logger::writeToLog("Audio file finished loading");
        // The length was written to the tree by setPrimaryAudioSource when the load started.
        length = getAudioLength();
        // More than two channels: a six-channel file, for example, becomes six one-channel tracks.
        if (m_primarySource != nullptr && m_primarySource->getNumChannels() > 2)
            turnPrimarySourceIntoMixer();
    }

    // After a mixer conversion m_primarySource is null, so listeners get a null source here. The
    // mixer was announced through onPrimaryAudioSourceChanged.
    const SourcePtr source = m_primarySource;
    m_listeners.call([&](Listener& l) { l.onAudioFileFinishedLoading(status, source, length); });
}

void AudioDataModel::turnPrimarySourceIntoMixer()
{
    const auto buffer = m_primarySource->getBuffer();
    MultiMixer::TrackList tracks;
    std::vector<int> channelCounts;
    for (int channel = 0; channel < buffer->buffer.getNumChannels(); ++channel)
    {
        // Each track gets the decoded buffer's pointer and one channel index, so no samples are
        // copied here.
        tracks.push_back(std::make_shared<AudioBufferChannelAsAudioSource>(buffer, channel));
        channelCounts.push_back(1);
    }
    auto mixer = std::make_shared<MultiMixer>(getSampleRate());
    mixer->setTracks(tracks, channelCounts);

    // The file's summary already shows one lane per channel: it becomes the stems summary.
    dropDisplay(m_stemsDisplay);
    // After the move the large slot is empty. Publishing below leaves the large view blank and
    // gives the stems view the per-channel summary.
    m_stemsDisplay = std::move(m_largeDisplay);
    m_largeDisplay.reset();
    if (m_stemsDisplay != nullptr)
        m_stemsDisplay->setMinMaxSupplier(mixer->getNumTracks() > 0 ? mixer.get() : nullptr);
    publishSummaries(true, false, true);

    // This stores the mixer as m_stemMixer, resets m_primarySource, and tells the stems model the
    // song is not a decoded file.
    setPrimaryAudioSource(getAudioFilename(), mixer, true, statusFinished);
}

void AudioDataModel::stemsLoadCallback(int generation, const MixerPtr& mixer, int status)
{
    if (generation != m_loadGeneration)
        return;

    switch (status)
    {
    case statusStarted:
    {
        if (mixer == nullptr)
            return;
        // The total channel count across all tracks sets the number of lanes in the stems summary.
        const auto channels = mixer->getTotalChannelCount();
        const auto length = static_cast<int64_t>(mixer->getTotalLength());
        const double rate = getSampleRate();
        dropDisplay(m_largeDisplay);
        dropDisplay(m_smallDisplay);
        dropDisplay(m_stemsDisplay);
        // A stem song has no large summary: that slot is published empty.
        m_stemsDisplay
            = std::make_shared<WaveformDisplay>(WaveformBlockLayout::detailBlockSize, length, rate, channels, false);
        m_smallDisplay = std::make_shared<WaveformDisplay>(
            static_cast<int>(WaveformBlockLayout::overviewBlockSize(length)), length, rate, 1, true);
        publishSummaries(true, true, true);
        // The mixer becomes m_stemMixer at the start, but its summaries stay empty until the
        // finished callback.
        setPrimaryAudioSource(getAudioFilename(), mixer, true, statusStarted);
        break;
    }
    case statusFinished:
        // One pass over the tracks fills both the stems summary and the small overview.
        if (mixer != nullptr)
            computeWaveformDisplayData(mixer, true);
        publishSummaries(false, false, true);
        finishStemsLoad(status);
        break;
    case statusCancelled:
        juce::Logger::writeToLog("File load CANCELED for '" + getAudioFilename() + "'");
        finishStemsLoad(status);
        break;
    case statusNoReader:
    case statusFileNotFound:
        finishStemsLoad(status);
        break;
    default: // stem summaries are built only at the end
        break;
    }
}

void AudioDataModel::finishStemsLoad(int status)
{
    double length = 0.0;
    if (status == statusCancelled || status == statusNoReader || status == statusFileNotFound)
    {
        {
            const std::lock_guard<std::mutex> lock(m_analysisMutex);
            // Reset under the lock for the same reason as in finishPrimaryLoad.
            m_stemMixer.reset();
        }
        clearAudio();
    }
    else if (status == statusFinished)
    {
        length = getAudioLength();
    }
    // After a failure this is null, because of the reset and clearAudio above.
    const SourcePtr mixer = m_stemMixer;
    m_listeners.call([&](Listener& l) { l.onAudioFileFinishedLoading(status, mixer, length); });
}

// Rebuilds only the stems summary, at the mixer's current length and channel count. The small
// overview is left as it was.
void AudioDataModel::refreshStemsDisplay()
{
    // The local copy keeps the mixer alive through the pass even if a listener replaces
    // m_stemMixer.
    const auto mixer = m_stemMixer;
    if (mixer == nullptr)
        return;
    dropDisplay(m_stemsDisplay);
    m_stemsDisplay = std::make_shared<WaveformDisplay>(WaveformBlockLayout::detailBlockSize,
                                                       static_cast<int64_t>(mixer->getTotalLength()), getSampleRate(),
                                                       mixer->getTotalChannelCount(), false);
    computeWaveformDisplayData(mixer, false);
    publishSummaries(false, false, true);
}

void AudioDataModel::setStemsMixer(const MixerPtr& mixer)
{
    // The same mixer again causes no rebuild and no notification.
    if (mixer == m_stemMixer)
        return;

    // Holds the old mixer alive until the supplier comparison below.
    const MixerPtr previous = m_stemMixer;
    {
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        m_stemMixer = mixer;
    }
    if (mixer != nullptr)
    {
        refreshStemsDisplay();
    }
    else if (m_stemsDisplay != nullptr && previous != nullptr
             && m_stemsDisplay->getMinMaxSupplier() == static_cast<WaveformDisplay::MinMaxSupplier*>(previous.get()))
    {
        // The summary stays, but the mixer it read samples from may go.
        m_stemsDisplay->setMinMaxSupplier(nullptr);
    }

    // The stem tracks are set up for the new mixer, or for none when it is null.
    setupStemTracksInStemsModel(m_stemMixer, true);
    const double length = getAudioLength();
    m_listeners.call([&](Listener& l) { l.onStemsMixerChanged(m_stemMixer, length); });
}

void AudioDataModel::computeWaveformDisplayData(const MixerPtr& mixer, bool alsoOverview)
{
    if (mixer == nullptr)
        return;

    // Read from the tracks' decoded buffers, never rendered through the mixer: the mixer may be
    // playing, and neither its lock nor its tracks' positions are touched here.
    const int channels = mixer->getTotalChannelCount();
    const auto& channelsPerTrack = mixer->getChannelsPerTrack();
    const auto total = static_cast<int64_t>(mixer->getTotalLength());
    // At least one channel, so the buffer stays valid when the mixer reports zero channels.
    juce::AudioBuffer<float> scratch(std::max(channels, 1), renderBlockSize);
    for (int64_t position = 0; position < total;)
    {
        const int n = static_cast<int>(std::min<int64_t>(renderBlockSize, total - position));
        // Cleared every block, so lanes no track writes are silent rather than left over from the
        // previous block.
        scratch.clear();
        int nextChannel = 0;
        for (int track = 0; track < mixer->getNumTracks(); ++track)
        {
            // Lanes are laid out track after track. With tracks of 2, 1 and 2 channels, they start
            // at lanes 0, 2 and 3.
            const int count = channelsPerTrack[static_cast<size_t>(track)];
            if (count <= 0)
                continue;
            // A track without audio keeps its lanes silent.
            mixer->copyTrackAudio(track, position, n, scratch, nextChannel);
            nextChannel += count;
        }
        if (m_stemsDisplay != nullptr)
            m_stemsDisplay->addBlock(scratch, 0, n);
        if (alsoOverview && m_smallDisplay != nullptr)
            m_smallDisplay->addBlock(scratch, 0, n);
        position += n;
    }

    // The supplier is attached only after every block has been added.
    if (mixer->getNumTracks() > 0 && m_stemsDisplay != nullptr)
        m_stemsDisplay->setMinMaxSupplier(mixer.get());

    const SourcePtr source = m_stemMixer;
    // Listeners get the whole range from 0 to total in one call.
    m_listeners.call([&](Listener& l) { l.onWaveformDataAdded(source, 0, total); });
}

void AudioDataModel::setAudioFilename(const juce::String& name)
{
    // An unchanged name causes no property write and no notification.
    if (name == m_audioFilename.get())
        return;
    m_audioFilename = name;
    m_listeners.call([&](Listener& l) { l.onAudioFilenameChanged(name); });
}

void AudioDataModel::setPrimaryAudioSource(const juce::String& name, const SourcePtr& source, bool isMixer, int status)
{
    setAudioFilename(name);
    tellStemsModelSongIsDecodedFile(!isMixer);

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : songSampleRate;
    // The length is in seconds: 441000 samples at 44100 Hz gives 10.0.
    const double length = source != nullptr ? static_cast<double>(source->getTotalLength()) / rate : 0.0;
    // Also written when the property is missing. The CachedValue reads its default while the
    // property is absent, so a zero length would otherwise never reach the tree.
    if (!m_tree.hasProperty(IDs::audioLength) || m_audioLength.get() != length)
        m_tree.setProperty(IDs::audioLength, length, nullptr);

    {
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        // At most one of the two pointers is set. The cast yields null when the source is not of
        // the expected type.
        if (isMixer)
        {
            m_primarySource.reset();
            m_stemMixer = std::dynamic_pointer_cast<MultiMixer>(source);
        }
        else
        {
            m_primarySource = std::dynamic_pointer_cast<ProgressableMemoryAudioSource>(source);
            m_stemMixer.reset();
        }
    }
    const double audioLength = getAudioLength();
    // Listeners are called outside the lock, after both pointers are in place.
    m_listeners.call([&](Listener& l) { l.onPrimaryAudioSourceChanged(source, audioLength, isMixer, status); });
    setupStemTracksInStemsModel(m_stemMixer, !isMixer);
}

void AudioDataModel::clearAudio()
{
    {
        // Fix: job threads read this cache while the model is cleared; the pointer is
        // swapped under the lock and readers hold their own copy, so the old buffer
        // lives until the last of them lets go.
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        m_analysisBuffer.reset();
        // Bumping the generation makes an analysis build that started before this clear return its
        // result without caching it.
        ++m_cacheGeneration;
        m_primarySource.reset();
        m_stemMixer.reset();
    }
    m_tree.setProperty(IDs::audioLength, 0.0, nullptr);
    dropDisplay(m_largeDisplay);
    dropDisplay(m_smallDisplay);
    dropDisplay(m_stemsDisplay);
    publishSummaries(true, true, true);
    // Ends by announcing a null source with status statusCleared, keeping the current filename.
    setPrimaryAudioSource(getAudioFilename(), nullptr, false, statusCleared);
}

AudioDataModel::AnalysisBufferPtr AudioDataModel::monoAnalysisBuffer11k()
{
    std::shared_ptr<ProgressableMemoryAudioSource> source;
    MixerPtr mixer;
    juce::uint64 generation = 0;
    {
        const std::lock_guard<std::mutex> lock(m_analysisMutex);
        // Once built, the same buffer is returned to every caller until the next clear.
        if (m_analysisBuffer != nullptr)
            return m_analysisBuffer;
        source = m_primarySource;
        mixer = m_stemMixer;
        // The generation is read together with the pointers so that a clear during the build can
        // be detected below.
        generation = m_cacheGeneration;
    }

    // Computed outside the lock so that clearAudio never waits for a resampling run.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : songSampleRate;
    AnalysisBufferPtr result;
    if (source != nullptr)
    {
        // A decoded file is analysed from its buffer directly. A mixer's tracks are first mixed to
        // mono.
        const auto& decoded = source->getBuffer()->buffer;
        result = MonoAnalysisBuffer::build(decoded, decoded.getNumSamples(), rate);
    }
    else if (mixer != nullptr)
    {
        const auto mono = mixMixerAsMono(*mixer);
        result = MonoAnalysisBuffer::build(mono, mono.getNumSamples(), rate);
    }
    else
    {
        // With no audio there is nothing to analyse and nothing is cached.
        return {};
    }

    const std::lock_guard<std::mutex> lock(m_analysisMutex);
    if (m_analysisBuffer != nullptr)
        return m_analysisBuffer; // another thread finished first: share its buffer
    // If a clear happened during the build, the generation no longer matches: the caller gets its
    // result, but it is not cached.
    if (generation == m_cacheGeneration)
        m_analysisBuffer = result;
    return result;
}
