#pragma once

#include "analysis/ChromaParams.h"
#include "core/JobWithTaskMonitoring.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

class ProgressMonitoredThreadPool;

// Starts the self-similarity section analysis of a song on the job pool; the
// result is a "SectionTimings" tree of contiguous "Marker" children
// (startTime, endTime, markerText) that ends at the song length.
class SectionDetectTask
{
public:
    enum CallbackStatus
    {
        finished = 1, // the tree holds the sections, possibly none
        cancelled = 2 // the tree is empty
    };

    using ResultFunction = std::function<void(juce::ValueTree&, CallbackStatus)>;

    // Called on the message thread with the song's mono 11025 Hz analysis
    // buffer, beat times and length; the job reads no model.
    static void start(ProgressMonitoredThreadPool& pool, const juce::String& title,
                      std::shared_ptr<const std::vector<double>> analysisBuffer,
                      std::shared_ptr<const std::vector<double>> beatTimes, double songLength, double tuning,
                      float deviation, ResultFunction result);

    // The chroma front-end settings of this analysis: 12 bands per octave
    // from C1 to C8, one value per beat.
    static ChromaParams frontEndParameters();
};

class SectionDetectJob : public JobWithTaskMonitoring
{
public:
    SectionDetectJob(const juce::String& title, std::shared_ptr<const std::vector<double>> analysisBuffer,
                     std::shared_ptr<const std::vector<double>> beatTimes, double songLength, double tuning,
                     float deviation, SectionDetectTask::ResultFunction result);
    ~SectionDetectJob() override;

    JobStatus runJob() override;

private:
    std::shared_ptr<const std::vector<double>> m_analysisBuffer;
    std::shared_ptr<const std::vector<double>> m_beatTimes;
    double m_songLength;
    double m_tuning;
    float m_deviation;
    SectionDetectTask::ResultFunction m_result;
};
