/*
 * Splits a song's in-memory audio into stems on a pool thread. runJob takes only the decoded part
 * of the buffer and resamples it to 44100 Hz when it was decoded at another known rate. It then
 * hands the audio to separateBuffer, which wraps the back end's Process with cancellation checks
 * and turns any exception into a failure. The outcome and stems are posted to the completion on
 * the message thread. The cancel hook on the task exists only after setTaskProgressMonitor
 * received a task; it sets a shared flag that runJob reads at the end and asks the back end to
 * stop.
 */
#include "separation/SourceSeparationJob.h"

#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SpeexResampler.h"
#include "core/ProgressMonitorTask.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{
// A null task leaves only the pool's request for the thread to exit as a reason to stop.
bool stopRequested(const std::shared_ptr<ProgressMonitorTask>& task)
{
    return (task != nullptr && task->isCancelled()) || juce::Thread::currentThreadShouldExit();
}

// The resampler quality used for playback and loading.
constexpr int resamplerQuality = 4;
} // namespace

int32_t SourceSeparationProcessor::separateBuffer(SourceSeparationProcessor* processor,
                                                  const juce::AudioBuffer<float>& buffer, int numSamples, bool useGpu,
                                                  StemBufferMap& stems,
                                                  const std::shared_ptr<ProgressMonitorTask>& task)
{
    if (processor == nullptr || processor->backend == nullptr || buffer.getNumChannels() < 1)
        return separationFailed;
    processor->messages.clear();
    // Only the first two channels are read; a mono buffer passes its single channel as both left
    // and right.
    const float* channels[2] = { buffer.getReadPointer(0), buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0) };
    // Checked both before and after Process, so a cancel that lands while the back end runs gives
    // outcome 1 even when Process returned true.
    if (stopRequested(task))
        return separationCancelled;

    bool produced = false;
    try
    {
        produced = processor->backend->Process(channels, numSamples, stems, task, useGpu);
    }
    catch (const std::runtime_error& e)
    {
        std::cout << "!!! Exception caught in extracting STEMS: " << e.what() << std::endl;
        return separationFailed;
    }
    catch (...)
    {
        // Exceptions that are not std::runtime_error, including other std::exception types, end
        // here and lose their message.
        std::cout << "!!! Unknown exception caught extracting STEMS" << std::endl;
        return separationFailed;
    }
    if (stopRequested(task))
        return separationCancelled;
    return produced ? separationSucceeded : separationFailed;
}

SourceSeparationJob::SourceSeparationJob(const juce::String& name,
                                         std::shared_ptr<ProgressableMemoryAudioSource> source,
                                         SourceSeparationProcessor* processor, int32_t stemCount,
                                         std::string modelFolder, std::string stemFolder,
                                         StemSeparationCompletion completion)
    : JobWithTaskMonitoring(name)
    , m_audioSource(std::move(source))
    , m_processor(processor)
    , m_stemCount(stemCount)
    , m_modelFolder(std::move(modelFolder))
    , m_stemFolder(std::move(stemFolder))
    , m_completion(std::move(completion))
{
}

void SourceSeparationJob::setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task)
{
    // The lambda captures the shared flag and the raw processor pointer rather than this, so it
    // stays callable after the job is gone; the processor itself is not owned here and must still
    // exist when the cancel fires.
    if (task != nullptr)
        task->m_onCancel = [cancelled = m_cancelled, processor = m_processor]
        {
            cancelled->store(true);
            if (processor != nullptr && processor->backend != nullptr)
            {
                // Errors from Cancel are logged and swallowed, so the task's cancel callback never
                // throws.
                try
                {
                    processor->backend->Cancel();
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog("!!! Cancelling the stem separation failed: " + juce::String(e.what()));
                }
            }
        };
    JobWithTaskMonitoring::setTaskProgressMonitor(std::move(task));
}

juce::ThreadPoolJob::JobStatus SourceSeparationJob::runJob()
{
    // Copied so that the posted lambda holds its own completion, independent of the job's
    // lifetime.
    auto completion = m_completion;
    StemBufferMap stems;
    int32_t outcome = separationNoAudio;

    const auto buffer = m_audioSource != nullptr ? m_audioSource->getBuffer() : nullptr;
    if (buffer != nullptr && buffer->buffer.getNumChannels() > 0)
    {
        // Only the decoded part is valid.
        const int decoded = std::min(buffer->getNumSamplesLoaded(), buffer->buffer.getNumSamples());
        // The source's rate wins, and the buffer's rate is the fallback. A rate of 44100, or an
        // unknown rate that rounds to 0, passes the audio through without resampling.
        const double rate = m_audioSource->getSampleRate() > 0 ? m_audioSource->getSampleRate() : buffer->sampleRate;
        const auto inputRate = static_cast<uint32_t>(std::lround(rate));
        if (inputRate == static_cast<uint32_t>(separationRate) || inputRate == 0)
            outcome = SourceSeparationProcessor::separateBuffer(m_processor, buffer->buffer, decoded, m_useGpu, stems,
                                                                m_taskProgressMonitor);
        else
        {
            // For example, 48000 Hz audio comes back with roughly 44100/48000 as many samples, and
            // that new length is what gets separated.
            const auto resampled = SpeexResampler::resampleBuffer(
                buffer->buffer, decoded, inputRate, static_cast<uint32_t>(separationRate), resamplerQuality);
            outcome = SourceSeparationProcessor::separateBuffer(m_processor, resampled, resampled.getNumSamples(),
                                                                m_useGpu, stems, m_taskProgressMonitor);
        }
    }

    // The job's cancel flag overrides every other outcome, success included. A success that
    // produced no stems is downgraded to outcome 3.
    if (m_cancelled->load())
        outcome = separationCancelled;
    else if (outcome == separationSucceeded && stems.empty())
        outcome = separationFailed;

    // The stems are moved into a shared pointer, so copying the posted callable never copies the
    // map.
    juce::MessageManager::callAsync(
        [completion, processor = m_processor, outcome, results = std::make_shared<StemBufferMap>(std::move(stems))]
        {
            juce::Logger::writeToLog("Stem separation completed...");
            if (completion)
                completion(processor, *results, outcome);
        });

    // The progress bar is forced to full, and a running finish-time estimate is cleared, whatever
    // the outcome.
    if (m_taskProgressMonitor != nullptr)
    {
        m_taskProgressMonitor->setProgress(1.0);
        if (m_taskProgressMonitor->m_state.load() == ProgressMonitorTask::stateTiming)
            m_taskProgressMonitor->m_estimatedFinishMs.store(-1);
    }
    return jobHasFinished;
}
