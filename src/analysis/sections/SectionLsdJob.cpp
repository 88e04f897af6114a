/*
 * Runs the multi-level section analysis on the job pool and turns it into a "Hierarchy" tree.
 * start moves the shared buffer and beats into a SectionLsdJob. runJob cleans the beats and runs
 * SongSections_LSD::process with the job's fixed sample rate and cluster range and a progress
 * callback, then builds the tree with hierarchyFromAnalysis. Songs with no buffer, no usable beats
 * or a last beat before 10 s get oneLevelTree, as does a run that yields no levels. The completion
 * is posted to the message thread with the tree and its status.
 */
#include "analysis/sections/SectionLsdJob.h"

#include "analysis/sections/SectionBeats.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>

namespace
{
const juce::Identifier hierarchyType("Hierarchy");
const juce::Identifier levelType("Level");
const juce::Identifier idProperty("Id");
const juce::Identifier timesProperty("Times");
const juce::Identifier labelsProperty("Labels");

juce::String formatTime(float seconds)
{
    char text[32];
    // %g gives at most six significant digits and drops trailing zeros: 12.5 gives "12.5", 3.0
    // gives "3", 123.4567 gives "123.457".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(seconds));
    return text;
}

} // namespace

void SectionLsdDetectTask::start(ProgressMonitoredThreadPool& pool,
                                 std::shared_ptr<const std::vector<double>> analysisBuffer,
                                 std::shared_ptr<const std::vector<double>> beatTimes, int beatsPerBar,
                                 std::pair<float, float>, const SongSections_LSD::Parameters& parameters,
                                 const std::string& debugFolder, const std::string& title, Callback completion,
                                 float tempoBpm, double, float)
{
    // writeDebugFiles keeps its default of false here, so the debug folder is passed on but no
    // debug files are requested.
    pool.addJob(new SectionLsdJob(title.empty() ? juce::String("Section 1") : juce::String(title),
                                  std::move(analysisBuffer), std::move(beatTimes), beatsPerBar, tempoBpm, parameters,
                                  debugFolder, std::move(completion)));
}

juce::ValueTree SectionLsdDetectTask::oneLevelTree()
{
    juce::ValueTree tree(hierarchyType);
    juce::ValueTree level(levelType);
    level.setProperty(idProperty, 1, nullptr);
    // Written literally as "0.0", unlike formatTime, which would give "0".
    level.setProperty(timesProperty, "0.0", nullptr);
    level.setProperty(labelsProperty, "A", nullptr);
    tree.appendChild(level, nullptr);
    return tree;
}

SectionLsdJob::SectionLsdJob(const juce::String& name, std::shared_ptr<const std::vector<double>> analysisBuffer,
                             std::shared_ptr<const std::vector<double>> beatTimes, int beatsPerBar, float tempoBpm,
                             const SongSections_LSD::Parameters& parameters, std::string debugFolder,
                             SectionLsdDetectTask::Callback completion, bool writeDebugFiles)
    : JobWithTaskMonitoring(name)
    , m_analysisBuffer(std::move(analysisBuffer))
    , m_beatTimes(std::move(beatTimes))
    , m_tempo(tempoBpm)
    , m_beatsPerBar(beatsPerBar)
    , m_parameters(parameters)
    , m_writeDebugFiles(writeDebugFiles)
    , m_debugFolder(std::move(debugFolder))
    , m_completion(std::move(completion))
{
}

SectionLsdJob::~SectionLsdJob() = default;

bool SectionLsdJob::reportProgress(int percent)
{
    // Without a monitor the callback never asks the analysis to stop, even if the job should stop.
    if (m_taskProgressMonitor == nullptr)
        return false;
    m_taskProgressMonitor->setProgress(std::min(percent * 0.01, 1.0));
    return shouldStop();
}

juce::ValueTree SectionLsdJob::hierarchyFromAnalysis(const SongSections_LSD& analysis)
{
    juce::ValueTree tree(hierarchyType);
    if (analysis.levelLabels == nullptr)
        return tree;
    int previousLabels = -1;
    int previousSegments = -1;
    for (int j = 0; j < analysis.levelLabels->rows; ++j)
    {
        // Fused levels are used when fusing was on and exist for this row; otherwise the row's
        // runs are rebuilt from the label matrix.
        const SectionLevel level = analysis.parameters.fuseLevels && j < static_cast<int>(analysis.fusedLevels.size())
            ? analysis.fusedLevels[static_cast<size_t>(j)]
            : levelSegments(j, *analysis.levelLabels, analysis.boundaryTimes);
        int largest = 0;
        for (const auto& segment : level)
            largest = std::max(largest, segment.labelIndex);
        const int labelCount = largest + 1;
        const int segments = static_cast<int>(level.size());
        // A row is kept if it has at least two labels and more labels than the row before, or as
        // many and no fewer segments. The previous counts are updated for skipped rows too.
        // Example: label counts 2, 3, 3, 5 with segment counts 4, 6, 5, 9 keep rows 0, 1 and 3.
        if (largest >= 1
            && (previousLabels < labelCount || (previousLabels == labelCount && segments >= previousSegments)))
        {
            juce::StringArray times, labels;
            for (const auto& segment : level)
            {
                times.add(formatTime(segment.start));
                // Label index 0 becomes "A", 2 becomes "C".
                labels.add(juce::String::charToString(static_cast<juce::juce_wchar>('A' + segment.labelIndex)));
            }
            juce::ValueTree child(levelType);
            child.setProperty(idProperty, labelCount, nullptr);
            child.setProperty(timesProperty, times.joinIntoString(","), nullptr);
            child.setProperty(labelsProperty, labels.joinIntoString("|"), nullptr);
            tree.appendChild(child, nullptr);
        }
        previousLabels = labelCount;
        previousSegments = segments;
    }
    // Walking backwards removes a level equal to the one before it without shifting the pairs
    // still to compare.
    for (int i = tree.getNumChildren() - 1; i >= 1; --i)
        if (tree.getChild(i).isEquivalentTo(tree.getChild(i - 1)))
            tree.removeChild(i, nullptr);
    return tree;
}

juce::ThreadPoolJob::JobStatus SectionLsdJob::runJob()
{
    juce::Logger::writeToLog("Analyzing Sections...");
    juce::ValueTree tree;
    SectionLsdDetectTask::CallbackStatus status = SectionLsdDetectTask::finished;
    try
    {
        const auto beats = finiteAscendingBeats(m_beatTimes != nullptr ? *m_beatTimes : std::vector<double> {});
        // A song whose last usable beat falls before 10 s is not analysed.
        if (m_analysisBuffer == nullptr || beats.empty() || beats.back() < 10.0)
            tree = SectionLsdDetectTask::oneLevelTree();
        else
        {
            const std::vector<float> samples(m_analysisBuffer->begin(), m_analysisBuffer->end());
            SongSections_LSD analysis;
            const int ok = analysis.process(
                samples, m_sampleRate, &beats, m_beatsPerBar, m_minClusters, m_maxClusters, &m_parameters, m_tempo,
                [this](int percent) { return reportProgress(percent); }, m_debugFolder, m_writeDebugFiles);
            if (shouldStop())
                status = SectionLsdDetectTask::cancelled;
            else if (ok != 1)
                status = SectionLsdDetectTask::failed;
            else
                tree = hierarchyFromAnalysis(analysis);
        }
    }
    catch (const std::exception& e)
    {
        std::cout << "ERROR: section analysis failed: " << e.what() << std::endl;
        status = SectionLsdDetectTask::failed;
    }
    // Failure gives an empty but valid tree. An invalid or empty tree, as a stop leaves behind, is
    // replaced by the one-level tree.
    if (status == SectionLsdDetectTask::failed)
        tree = juce::ValueTree(hierarchyType);
    else if (!tree.isValid() || tree.getNumChildren() == 0)
        tree = SectionLsdDetectTask::oneLevelTree();
    // A stop that arrives late still turns the status into cancelled, even after a failure.
    if (shouldStop())
        status = SectionLsdDetectTask::cancelled;
    setProgress(1.0);
    // The completion and tree are copied into the lambda so they outlive the job.
    juce::MessageManager::callAsync([completion = m_completion, tree, status] { completion(tree, status); });
    return jobHasFinished;
}
