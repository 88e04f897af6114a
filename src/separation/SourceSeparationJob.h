#pragma once

#include "core/JobWithTaskMonitoring.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProgressableMemoryAudioSource;

// Outcome codes of a separation.
enum SeparationOutcome : int32_t
{
    separationSucceeded = 0,
    separationCancelled = 1,
    separationFailed = 3,
    separationNoAudio = 99,
};

// The stems model's hold on the separation back end for the whole run.
struct SourceSeparationProcessor
{
    std::unique_ptr<SourceSeparation_Backend> backend;
    std::vector<std::string> messages;

    // Hands a song buffer (one or two channels at 44100 Hz) to the back end,
    // turning the back end's exceptions into outcome 3 with a "!!! " line on
    // standard output. Outcome 0, 1 or 3.
    static int32_t separateBuffer(SourceSeparationProcessor* processor, const juce::AudioBuffer<float>& buffer,
                                  int numSamples, bool useGpu, StemBufferMap& stems,
                                  const std::shared_ptr<ProgressMonitorTask>& task);
};

// Message thread: (processor, stems, outcome).
using StemSeparationCompletion = std::function<void(SourceSeparationProcessor*, StemBufferMap&, int32_t)>;

// Splits the song's in-memory audio into stems on a pool thread (resampled to
// 44100 Hz first when it was decoded at another rate) and posts the stems
// with an outcome to the completion on the message thread. Cancelling the
// job's task stops the running inference.
class SourceSeparationJob : public JobWithTaskMonitoring
{
public:
    static constexpr const char* title = "Separate Tracks";
    static constexpr int separationRate = 44100;

    SourceSeparationJob(const juce::String& name, std::shared_ptr<ProgressableMemoryAudioSource> source,
                        SourceSeparationProcessor* processor, int32_t stemCount, std::string modelFolder,
                        std::string stemFolder, StemSeparationCompletion completion);

    void setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task) override;
    JobStatus runJob() override;

private:
    std::shared_ptr<ProgressableMemoryAudioSource> m_audioSource;
    SourceSeparationProcessor* m_processor = nullptr;
    int32_t m_stemCount = 0;
    std::string m_modelFolder;
    std::string m_stemFolder;
    StemSeparationCompletion m_completion;
    bool m_useGpu = false;
    // Shared with the task's cancel callback, which may outlive the job.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
