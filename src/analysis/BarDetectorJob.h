#pragma once

#include "analysis/BeatModelCache.h"
#include "core/JobWithTaskMonitoring.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProgressMonitoredThreadPool;

// Finds the beats of a song on the job pool: the song's mono 11025 Hz analysis
// buffer (the one handed to start, never re-read from the models) becomes the
// beat network's input, the network gives a beat activation per frame, and the
// beat tracker decodes beat times in seconds from it.
class BarDetectorTask
{
public:
    enum CallbackStatus
    {
        ranToEnd = 1,
        cancelled = 2
    };

    // Called exactly once per job on the message thread: an empty "BeatTimings"
    // tree, the beat times (ascending; null when loading or running the
    // network or decoding failed), 0.0 and the status.
    using ResultFunction
        = std::function<void(juce::ValueTree, std::shared_ptr<std::vector<double>>, float, CallbackStatus)>;

    // Queues a job named modelName ("Bars 1" when empty) on the pool. The
    // analysis buffer is the only audio the job reads; audio, extraValue and
    // modelIndex are held for the job's lifetime.
    static void start(ProgressMonitoredThreadPool& pool, std::shared_ptr<const std::vector<double>> analysisBuffer,
                      std::shared_ptr<const void> audio, std::array<uint64_t, 2> extraValue, int modelIndex,
                      std::string modelName, ResultFunction result,
                      std::shared_ptr<BeatModelCache> models = BeatModelCache::builtIn());
};

class BarDetectorJob : public JobWithTaskMonitoring
{
public:
    BarDetectorJob(const juce::String& name, std::shared_ptr<const std::vector<double>> analysisBuffer,
                   std::shared_ptr<const void> audio, std::array<uint64_t, 2> extraValue, int modelIndex,
                   BarDetectorTask::ResultFunction result, std::shared_ptr<BeatModelCache> models);
    ~BarDetectorJob() override;

    JobStatus runJob() override;

    // Beat times for a mono 11025 Hz buffer, or null when the network cannot
    // run on it (fewer than 5 frames, or a runtime error, whose message goes to
    // standard output). Loads the models first. Other errors are thrown.
    static std::shared_ptr<std::vector<double>> findBeats(BeatModelCache& models, const std::vector<double>& samples);

private:
    std::shared_ptr<const std::vector<double>> m_analysisBuffer;
    std::shared_ptr<const void> m_audio;
    juce::String m_label;
    std::array<uint64_t, 2> m_extraValue;
    int m_modelIndex;
    BarDetectorTask::ResultFunction m_result;
    std::shared_ptr<BeatModelCache> m_models;
};
