/*
 * Loads the stem files named in one call, builds one MultiMixer over them and reports back, all on
 * the message thread. OpenStemAudioFiles makes the task and a shared stemAudioFileLoader record,
 * then posts startStemFileLoads. That step opens one reader per file and starts one
 * AudioFileLoader job per requested reader; the job callbacks hold the record. When every job has
 * sent Started, postMultiMixerCreated builds the mixer over all file slots and posts MixerCreated.
 * When every job has ended, or the task is cancelled, onStemAudioLoadFinished posts the one final
 * report; m_finished turns any later report into a no-op.
 */
#include "audio/AudioStemFilesLoader.h"

#include "core/ProgressMonitorTask.h"
#include "audio/AudioFileLoader.h"
#include "audio/MultiMixer.h"
#include "audio/OpenAudioFileReader.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <juce_events/juce_events.h>

#include <utility>

// The record of one OpenStemAudioFiles call. Kept alive by its posted steps and the file jobs'
// callbacks; the task's cancel function holds it only weakly. Message thread only.
class AudioStemFilesLoader::stemAudioFileLoader : public std::enable_shared_from_this<stemAudioFileLoader>
{
public:
    stemAudioFileLoader(const Services& services, std::vector<juce::File> files, std::vector<bool> loadFlags,
                        bool applyIgnoreFlags, StemLoadCallback callback, std::shared_ptr<ProgressMonitorTask> task,
                        double targetSampleRate)
        : m_services(services)
        , m_files(std::move(files))
        , m_loadFlags(std::move(loadFlags))
        , m_applyIgnoreFlags(applyIgnoreFlags)
        , m_callback(std::move(callback))
        , m_task(std::move(task))
        , m_targetSampleRate(targetSampleRate)
    {
    }

    void startStemFileLoads()
    {
        if (m_task->isCancelled())
            return onStemAudioLoadFinished(Cancelled);

        // Flags are derived only when the caller gave none; flagsFromStemTracks returns an empty
        // list when the track count differs from the file count, so every file is then loaded.
        if (m_applyIgnoreFlags && m_loadFlags.empty() && m_files.size() >= 2 && m_services.stemTracks)
            m_loadFlags = flagsFromStemTracks(m_services.stemTracks());

        m_sources.assign(m_files.size(), nullptr);
        m_channelsPerFile.assign(m_files.size(), 0);

        bool anyUnreadable = false;
        for (size_t i = 0; i < m_files.size(); ++i)
        {
            // A file beyond the end of the flags counts as requested.
            const bool requested = i >= m_loadFlags.size() || m_loadFlags[i];
            if (requested)
                ++m_numRequested;

            std::unique_ptr<juce::AudioFormatReader> reader;
            // Skipped files are opened too, so their channel count still reaches the mixer; their
            // reader is dropped here.
            const auto opened = openAudioFileReader(reader, m_files[i], m_targetSampleRate, m_services.formats);
            if (reader != nullptr)
            {
                m_channelsPerFile[i] = static_cast<int>(reader->numChannels);
                if (requested)
                    m_readers.emplace_back(std::move(reader), static_cast<int>(i));
            }
            else if (requested)
            {
                juce::Logger::writeToLog("ERROR: " + opened.getErrorMessage());
                anyUnreadable = true;
            }
        }

        // One warning covers any number of unreadable requested files, and the readable ones still
        // load.
        if (anyUnreadable)
        {
            if (m_services.showWarning)
                m_services.showWarning(warningTitle, warningText);
            else
                juce::Logger::writeToLog(juce::String("ERROR: ") + warningTitle + ": " + warningText);
        }

        if (m_task->isCancelled())
            return onStemAudioLoadFinished(Cancelled);

        m_numEnded = 0;
        m_numStarted = 0;
        // With no reader to load, a run where nothing was requested still gets an empty mixer and
        // Finished, while requested files that all failed get NoReader and no mixer.
        if (m_readers.empty())
        {
            if (m_numRequested == 0)
            {
                postMultiMixerCreated();
                onStemAudioLoadFinished(Finished);
            }
            else
            {
                onStemAudioLoadFinished(NoReader);
            }
            return;
        }

        auto readers = std::move(m_readers);
        m_numJobs = static_cast<int>(readers.size());
        for (auto& [reader, index] : readers)
        {
            auto fileTask
                = AudioFileLoader::readAudioFile(m_services.pool, reader, m_targetSampleRate, createAudioFileCallback(),
                                                 index, "Loading Stem " + std::to_string(index + 1));
            // cancelStemLoads only reaches jobs already in m_fileTasks, so a job started after the
            // task was cancelled is cancelled here at once.
            if (fileTask != nullptr && m_task->isCancelled())
                cancelFileTask(*fileTask);
            m_fileTasks.push_back(std::move(fileTask));
        }
    }

    AudioFileLoader::LoadCallback createAudioFileCallback()
    {
        // The callback holds the record, keeping it alive while any job can still report.
        return [self = shared_from_this()](ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status,
                                           int, int fileIndex) { self->onFileReport(buffer, status, fileIndex); };
    }

    // Reached through the task's m_onCancel; it reports Cancelled at once instead of waiting for
    // the jobs to end, and m_finished then makes their later reports change nothing.
    void cancelStemLoads()
    {
        for (auto& fileTask : m_fileTasks)
            if (fileTask != nullptr)
                cancelFileTask(*fileTask);
        onStemAudioLoadFinished(Cancelled);
    }

private:
    // A file with no track of the same name is loaded; when several tracks match, the first
    // decides.
    std::vector<bool> flagsFromStemTracks(const std::vector<StemTrackInfo>& tracks) const
    {
        if (tracks.size() != m_files.size())
            return {};
        std::vector<bool> flags;
        for (const auto& file : m_files)
        {
            bool load = true;
            const auto name = file.getFileNameWithoutExtension();
            for (const auto& track : tracks)
                if (track.name.equalsIgnoreCase(name))
                {
                    load = !track.ignore;
                    break;
                }
            flags.push_back(load);
        }
        return flags;
    }

    // Marks the job as complete for its progress display: progress 1 and no finish estimate.
    static void cancelFileTask(ProgressMonitorTask& fileTask)
    {
        fileTask.cancel();
        fileTask.setProgress(1.0);
        fileTask.m_estimatedFinishMs.store(-1, std::memory_order_relaxed);
    }

    void onFileReport(const ReferenceCountedBuffer::Ptr& buffer, AudioFileLoader::CallbackStatus status, int fileIndex)
    {
        if (m_finished)
            return; // the end has been reported; late file reports change nothing

        switch (status)
        {
        case AudioFileLoader::Started:
            // A job that starts without a buffer, or after cancellation, is not counted, so
            // m_numStarted never reaches m_numJobs, no mixer is built and the final report carries
            // none.
            if (m_task->isCancelled() || buffer == nullptr)
                return;
            // An out-of-range index fills no slot but is still counted.
            if (fileIndex >= 0 && fileIndex < static_cast<int>(m_sources.size()))
                m_sources[static_cast<size_t>(fileIndex)]
                    = std::make_shared<ProgressableMemoryAudioSource>(buffer, buffer->sampleRate);
            if (++m_numStarted == m_numJobs)
                postMultiMixerCreated();
            return;
        case AudioFileLoader::Progress:
            return;
        case AudioFileLoader::Finished:
            if (++m_numEnded == m_numJobs)
                onStemAudioLoadFinished(m_task->isCancelled() ? Cancelled : Finished);
            return;
        case AudioFileLoader::Cancelled:
            // Only the last job to end is named in the log.
            if (++m_numEnded == m_numJobs)
            {
                if (fileIndex >= 0 && fileIndex < static_cast<int>(m_files.size()))
                    juce::Logger::writeToLog("File load CANCELED for '"
                                             + m_files[static_cast<size_t>(fileIndex)].getFullPathName() + "'");
                onStemAudioLoadFinished(Cancelled);
            }
            return;
        case AudioFileLoader::NoReader:
        case AudioFileLoader::FileNotFound:
            // The last ending job's status is passed on unchanged, the two enums sharing their
            // numbers; with three jobs whose last reports FileNotFound, the final report is
            // FileNotFound.
            if (++m_numEnded == m_numJobs)
                onStemAudioLoadFinished(static_cast<CallbackStatus>(status));
            return;
        }
    }

    // Runs at most once. The tracks are every file slot in file order, skipped ones null, named
    // after their files; m_mixer is set before posting so the final report carries this same
    // mixer.
    void postMultiMixerCreated()
    {
        if (m_mixer != nullptr)
            return;
        auto mixer = std::make_shared<MultiMixer>(m_targetSampleRate);
        MultiMixer::TrackList tracks(m_sources.begin(), m_sources.end());
        mixer->setTracks(tracks, m_channelsPerFile);
        for (int n = 0; n < mixer->getNumTracks() && n < static_cast<int>(m_files.size()); ++n)
            mixer->setTrackName(n, m_files[static_cast<size_t>(n)].getFileNameWithoutExtension());
        m_mixer = mixer;

        juce::MessageManager::callAsync([callback = m_callback, mixer] { callback(mixer, MixerCreated, 0, 0); });
    }

    // Any status but the three failures, such as MixerCreated, becomes Finished. The posted step
    // clears the task's cancel hook so a later cancel no longer reaches the record, then completes
    // the task's progress before the caller's last report.
    void onStemAudioLoadFinished(CallbackStatus status)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (status != Cancelled && status != NoReader && status != FileNotFound)
            status = Finished;

        juce::MessageManager::callAsync(
            [self = shared_from_this(), status]
            {
                self->m_task->m_onCancel = nullptr;
                self->m_task->setProgress(1.0);
                self->m_task->m_estimatedFinishMs.store(-1, std::memory_order_relaxed);
                self->m_callback(self->m_mixer, status, 0, 0);
            });
    }

    const Services m_services;
    std::shared_ptr<MultiMixer> m_mixer;
    const std::vector<juce::File> m_files;
    std::vector<bool> m_loadFlags;
    const bool m_applyIgnoreFlags;
    // One slot per file, null until that file's job sends Started.
    std::vector<std::shared_ptr<ProgressableMemoryAudioSource>> m_sources;
    std::vector<std::pair<std::unique_ptr<juce::AudioFormatReader>, int>> m_readers;
    std::vector<std::shared_ptr<ProgressMonitorTask>> m_fileTasks;
    // Channel count per file; 0 where no reader could be opened.
    std::vector<int> m_channelsPerFile;
    const StemLoadCallback m_callback;
    const std::shared_ptr<ProgressMonitorTask> m_task;
    const double m_targetSampleRate;
    // m_numEnded and m_numStarted count job reports against m_numJobs; m_numRequested counts files
    // to load, readable or not.
    int m_numEnded = 0;
    int m_numStarted = 0;
    int m_numJobs = 0;
    int m_numRequested = 0;
    bool m_finished = false;
};

std::shared_ptr<ProgressMonitorTask>
AudioStemFilesLoader::OpenStemAudioFiles(const Services& services, const std::vector<juce::File>& files,
                                         StemLoadCallback callback, double targetSampleRate,
                                         const std::vector<bool>& loadFlags, bool applyIgnoreFlags)
{
    auto task = std::make_shared<ProgressMonitorTask>(taskTitle);
    // A rate of 0 is replaced by AudioFileLoader::defaultSampleRate.
    if (targetSampleRate == 0.0)
        targetSampleRate = AudioFileLoader::defaultSampleRate;

    auto record = std::make_shared<stemAudioFileLoader>(services, files, loadFlags, applyIgnoreFlags,
                                                        std::move(callback), task, targetSampleRate);
    // The task holds the record only weakly; once the record is gone a cancel does nothing.
    task->m_onCancel = [weak = std::weak_ptr<stemAudioFileLoader>(record)]
    {
        if (auto loader = weak.lock())
            loader->cancelStemLoads();
    };
    // The work is posted, so the task is returned before any file is opened.
    juce::MessageManager::callAsync([record] { record->startStemFileLoads(); });
    return task;
}
