/*
 * Runs the single-level section analysis on the job pool. start moves the song's shared buffer and
 * beat times into a SectionDetectJob. runJob cleans the beats, computes beat-synchronous chroma
 * with a ChromaExtractor set up by frontEndParameters, segments the first band with VTraSegment,
 * and turns its boundary times and names into "Marker" children of a "SectionTimings" tree. The
 * tree and a finished or cancelled status reach the result function on the message thread, also
 * when the buffer is null, no beat survives cleaning, or a std::exception was caught.
 */
#include "analysis/sections/SectionDetectJob.h"

#include "analysis/ChromaExtractor.h"
#include "analysis/sections/SectionBeats.h"
#include "analysis/sections/VTraSegment.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

void SectionDetectTask::start(ProgressMonitoredThreadPool& pool, const juce::String& title,
                              std::shared_ptr<const std::vector<double>> analysisBuffer,
                              std::shared_ptr<const std::vector<double>> beatTimes, double songLength, double tuning,
                              float deviation, ResultFunction result)
{
    // The shared pointers are moved in, so the buffer and beats stay alive while the job holds
    // them, whatever the caller does with its own references.
    pool.addJob(new SectionDetectJob(title, std::move(analysisBuffer), std::move(beatTimes), songLength, tuning,
                                     deviation, std::move(result)));
}

ChromaParams SectionDetectTask::frontEndParameters()
{
    ChromaParams p;
    p.useTuning = 1;
    p.sampleRate = 11025;
    // At 11025 Hz a hop of 1024 samples is about 92.9 ms.
    p.hop = 1024;
    p.minFrequency = 32.703197f;
    p.maxFrequency = 4186.0093f;
    p.binsPerOctave = 12;
    p.gamma = 1;
    p.standardise = 0;
    p.applyThreshold = 1;
    p.threshold = 0.0005f;
    p.normMode = 4;
    p.numBands = 1;
    p.bandWeights[0] = 1.0;
    p.beatSync = 1;
    p.segmentMean = 1;
    p.minWholeBeatTempo = 0.0f;
    p.segmentFraction = 0.6f;
    p.verbose = 0;
    p.debugDumps = 0;
    return p;
}

SectionDetectJob::SectionDetectJob(const juce::String& title, std::shared_ptr<const std::vector<double>> analysisBuffer,
                                   std::shared_ptr<const std::vector<double>> beatTimes, double songLength,
                                   double tuning, float deviation, SectionDetectTask::ResultFunction result)
    : JobWithTaskMonitoring(title)
    , m_analysisBuffer(std::move(analysisBuffer))
    , m_beatTimes(std::move(beatTimes))
    , m_songLength(songLength)
    , m_tuning(tuning)
    , m_deviation(deviation)
    , m_result(std::move(result))
{
}

SectionDetectJob::~SectionDetectJob() = default;

juce::ThreadPoolJob::JobStatus SectionDetectJob::runJob()
{
    juce::Logger::writeToLog("Analyzing Sections...");
    juce::ValueTree tree("SectionTimings");
    // A null beat list counts as empty; cleaning drops non-finite, negative and out-of-order times
    // before the extractor sees them.
    const auto beats = std::make_shared<const std::vector<double>>(
        finiteAscendingBeats(m_beatTimes != nullptr ? *m_beatTimes : std::vector<double> {}));
    // The front end needs at least one beat; a song without any has no sections.
    if (m_analysisBuffer != nullptr && !beats->empty())
    {
        try
        {
            ChromagramBands bands;
            {
                // The extractor lives only in this block, so it is destroyed once its beat chroma
                // has been moved out, before segmentation starts. The tuning goes both to the
                // constructor and, as a float, to computeFeatures.
                ChromaExtractor extractor(SectionDetectTask::frontEndParameters(), m_tuning, m_deviation);
                extractor.computeFeatures(*m_analysisBuffer, "sectionAlgo", beats, {}, static_cast<float>(m_tuning),
                                          m_deviation);
                bands = std::move(extractor.m_beatChroma);
            }
            // Only the first band is segmented, which is the only one frontEndParameters asks for.
            if (!bands.empty() && bands.front() != nullptr)
            {
                VTraSegment segmenter;
                segmenter.m_embeddingLength = 3;
                segmenter.m_neighbourFraction = 0.04f;
                segmenter.m_smoothingLength = 27.0f;
                segmenter.m_minRows = 14.0f;
                segmenter.computeSegments(
                    *bands.front(),
                    [this](int percent)
                    {
                        // Percent becomes a 0..1 progress value capped at 1 (150 gives 1.0);
                        // returning shouldStop lets the segmenter stop early.
                        setProgress(std::min(percent * 0.01, 1.0));
                        return shouldStop();
                    },
                    m_songLength);
                // m_times is read at j + 1, so it must hold one more entry than m_names: n
                // sections need n + 1 boundaries. Nothing is appended after a stop.
                if (!shouldStop())
                    for (size_t j = 0; j < segmenter.m_names.size(); ++j)
                    {
                        juce::ValueTree marker("Marker");
                        marker.setProperty("startTime", segmenter.m_times[j], nullptr);
                        marker.setProperty("endTime", segmenter.m_times[j + 1], nullptr);
                        marker.setProperty("markerText", juce::String(segmenter.m_names[j]), nullptr);
                        tree.appendChild(marker, nullptr);
                    }
            }
        }
        catch (const std::exception& e)
        {
            // A caught error is only logged; the job still reports finished, with whatever markers
            // were appended before the throw.
            std::cout << "ERROR: section analysis failed: " << e.what() << std::endl;
        }
    }
    // The stop flag is read once so that the cleared tree and the cancelled status agree.
    const bool stopped = shouldStop();
    if (stopped)
        tree.removeAllChildren(nullptr);
    setProgress(1.0);
    const auto status = stopped ? SectionDetectTask::cancelled : SectionDetectTask::finished;
    // result and tree are copied into the lambda so they outlive the job; it is mutable because
    // the result function takes a non-const tree reference.
    juce::MessageManager::callAsync([result = m_result, tree, status]() mutable { result(tree, status); });
    return jobHasFinished;
}
