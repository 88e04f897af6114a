#pragma once

#include "analysis/sections/SongSections_LSD.h"
#include "core/JobWithTaskMonitoring.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ProgressMonitoredThreadPool;

// Starts the multi-level section analysis of a song on the job pool. The
// result is a "Hierarchy" tree of "Level" children (coarsest first) with
// "Id" (label count), "Times" (segment starts joined by ",") and "Labels"
// (letters joined by "|").
class SectionLsdDetectTask
{
public:
    enum CallbackStatus
    {
        finished = 1, // the tree holds the levels
        cancelled = 2, // stopped; the tree is not to be used
        failed = 3 // the analysis failed; the tree is empty
    };

    using Callback = std::function<void(juce::ValueTree, CallbackStatus)>;

    // Called on the message thread with everything the job reads: the
    // song's mono 11025 Hz analysis buffer and its beat times are taken
    // here, and the job never reads a model. The pair of floats, the tuning
    // and the deviation are not used by the analysis. An empty title names
    // the job "Section 1".
    static void start(ProgressMonitoredThreadPool& pool, std::shared_ptr<const std::vector<double>> analysisBuffer,
                      std::shared_ptr<const std::vector<double>> beatTimes, int beatsPerBar,
                      std::pair<float, float> unused, const SongSections_LSD::Parameters& parameters,
                      const std::string& debugFolder, const std::string& title, Callback completion, float tempoBpm,
                      double tuning, float deviation);

    // The tree of a song without sections to find: one level "A" from 0.
    static juce::ValueTree oneLevelTree();
};

class SectionLsdJob : public JobWithTaskMonitoring
{
public:
    SectionLsdJob(const juce::String& name, std::shared_ptr<const std::vector<double>> analysisBuffer,
                  std::shared_ptr<const std::vector<double>> beatTimes, int beatsPerBar, float tempoBpm,
                  const SongSections_LSD::Parameters& parameters, std::string debugFolder,
                  SectionLsdDetectTask::Callback completion, bool writeDebugFiles = false);
    ~SectionLsdJob() override;

    JobStatus runJob() override;

    // The hierarchy tree of an analysis that succeeded: levels with at least
    // two labels that add labels (or, with as many, segments) to the level
    // before, without neighbours that repeat each other.
    static juce::ValueTree hierarchyFromAnalysis(const SongSections_LSD& analysis);

private:
    bool reportProgress(int percent);

    std::shared_ptr<const std::vector<double>> m_analysisBuffer;
    std::shared_ptr<const std::vector<double>> m_beatTimes;
    int32_t m_sampleRate = 11025;
    float m_tempo;
    int32_t m_beatsPerBar;
    int32_t m_minClusters = 2;
    int32_t m_maxClusters = 13;
    SongSections_LSD::Parameters m_parameters;
    bool m_writeDebugFiles;
    std::string m_debugFolder;
    SectionLsdDetectTask::Callback m_completion;
};
