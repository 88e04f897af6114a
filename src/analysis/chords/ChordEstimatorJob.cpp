/*
 * Builds a chord timeline for one recording on the job pool. start queues a ChordEstimatorJob, and
 * runJob loads the built-in models and calls computeChords. computeChords estimates the tuning
 * when none was given and computes chroma features through a ChordRecognizer. It lets
 * featuresReady end the run early, or else classifies and merges runs of equal labels into timed
 * segments. runJob marks a stopped run as cancelled, drops partial results, and posts a Chords
 * tree, the status and the recognizer to the message thread.
 */
#include "analysis/chords/ChordEstimatorJob.h"

#include "analysis/TuningEstimator.h"
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordRecognizer.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

namespace
{
// With this threshold a deviation of 0.03 semitones is treated as 0, while -0.08 is kept.
constexpr double minDeviation = 0.05; // semitones; smaller deviations count as none

ChordClassifierSettings jobSettings(bool beatMode)
{
    ChordClassifierSettings settings;
    settings.scoreNormalisation = 1;
    // Beat-synchronous decoding uses a far lower chance of staying on the same chord than
    // frame-based decoding.
    settings.selfTransition = beatMode ? 0.045 : 0.96;
    return settings;
}

bool allSetsPresent(const ChordRecognitionModelData& data)
{
    return !data.modelSets.empty()
        && std::all_of(data.modelSets.begin(), data.modelSets.end(), [](const auto& set) { return set != nullptr; });
}
} // namespace

void ChordEstimatorTask::start(ProgressMonitoredThreadPool& pool, std::shared_ptr<const std::vector<double>> audio,
                               std::shared_ptr<void> spare, int32_t modelIndex, const std::string& modelName,
                               std::shared_ptr<const std::vector<double>> beats, const std::string& title,
                               Callback callback, float tuningFrequency, float deviation, HandOver handOver)
{
    // An empty title falls back to "Chord 1".
    pool.addJob(new ChordEstimatorJob(std::move(audio), std::move(spare), modelIndex, modelName, std::move(beats),
                                      title.empty() ? "Chord 1" : title, std::move(callback), tuningFrequency,
                                      deviation, std::move(handOver)));
}

ChordEstimatorJob::ChordEstimatorJob(std::shared_ptr<const std::vector<double>> audio, std::shared_ptr<void> spare,
                                     int32_t modelIndex, std::string modelName,
                                     std::shared_ptr<const std::vector<double>> beats, const std::string& title,
                                     ChordEstimatorTask::Callback callback, float tuningFrequency, float deviation,
                                     ChordEstimatorTask::HandOver handOver)
    : JobWithTaskMonitoring(juce::String(title))
    , m_audio(std::move(audio))
    , m_spare(std::move(spare))
    , m_tuningFrequency(tuningFrequency)
    , m_deviation(deviation)
    , m_beats(std::move(beats))
    , m_modelIndex(modelIndex)
    , m_modelName(std::move(modelName))
    , m_callback(std::move(callback))
    , m_handOver(std::move(handOver))
{
}

ChordEstimatorJob::~ChordEstimatorJob() = default;

ChordEstimatorJob::Outcome
ChordEstimatorJob::computeChords(const std::vector<double>& audio, std::shared_ptr<const std::vector<double>> beats,
                                 std::shared_ptr<ChordRecognitionModelData> models, float& tuningFrequency,
                                 float& deviation, const Progress& progress, const FeaturesReady& featuresReady)
{
    Outcome outcome;
    // No audio counts as a finished run with no segments, not as a failure.
    if (audio.empty())
    {
        outcome.status = ChordEstimatorTask::finished;
        return outcome;
    }
    // A frequency of 0 means none was given. The estimate is then written back through the
    // references, so the caller keeps it. An invalid estimate counts as 0 semitones and gives 440
    // Hz; 0.3 semitones gives about 447.7 Hz.
    if (tuningFrequency == 0.0f)
    {
        const auto count = static_cast<int32_t>(std::min<size_t>(audio.size(), INT32_MAX));
        double a = estimate_tuning(audio.data(), count, static_cast<uint32_t>(sampleRate), PitchTrackParams {});
        if (a == invalidTuning)
            a = 0.0;
        tuningFrequency = static_cast<float>(440.0 * std::exp2(a / 12.0));
        deviation = static_cast<float>(a);
    }
    // Missing model data is replaced by an empty set, so features are still computed and only
    // classification fails below.
    if (models == nullptr)
        models = std::make_shared<ChordRecognitionModelData>();
    const ChordModelParameters parameters = models->parameters;
    const bool beatMode = parameters.beatSync != 0;
    const float effectiveDeviation = std::abs(deviation) > minDeviation ? deviation : 0.0f;
    auto recognizer = std::make_shared<ChordRecognizer>(parameters, tuningFrequency, effectiveDeviation);
    recognizer->m_params.debugFolder = models->diagnosticFolder;
    recognizer->setClassifier(
        std::make_unique<ChordClassifier>(jobSettings(beatMode), parameters, models->diagnosticFolder));
    auto& classifier = *recognizer->m_classifier;
    // setModelData runs only when every set is present, because && stops at the first false
    // operand.
    const bool haveModels = allSetsPresent(*models) && classifier.setModelData(models);

    // A stop or a failure; the job tells the two apart by its cancel state.
    if (!recognizer->computeFeatures(audio, "RefName", beats, progress, tuningFrequency, effectiveDeviation))
        return outcome;
    // A true answer from featuresReady ends the run as finished, with the recognizer but no
    // segments, before any models are needed.
    if (featuresReady && featuresReady(*recognizer))
    {
        outcome.status = ChordEstimatorTask::finished;
        outcome.recognizer = std::move(recognizer);
        return outcome;
    }
    // Without usable models the message is stored on the recognizer and printed, but the
    // recognizer is not returned.
    if (!haveModels)
    {
        recognizer->m_error = "ERROR: Model file was not found.";
        std::cout << recognizer->m_error << std::endl;
        return outcome;
    }

    classifier.classify(recognizer->featureSets(beatMode), "RefName", progress);
    const auto& path = classifier.path;
    const auto observations = classifier.setClassifiers.front()->scores.rows;
    // A path that does not cover every observation, as after a stop or a scoring failure, returns
    // without marking the run finished.
    if (path.size() != static_cast<size_t>(observations))
        return outcome;

    const auto& labels = classifier.setClassifiers.front()->labels;
    // Times come from the second band when there are several, the same choice the label file
    // makes.
    const auto& timing
        = classifier.setClassifiers.size() > 1 ? *classifier.setClassifiers[1] : *classifier.setClassifiers[0];
    const auto timeOf
        = [&timing](size_t k) { return timing.hop != 0.0 ? timing.hop * static_cast<double>(k) : timing.times.at(k); };
    const double songLength = static_cast<double>(audio.size()) / sampleRate;
    size_t start = 0;
    for (size_t k = 1; k <= path.size(); ++k)
    {
        if (k < path.size() && path[k] == path[start])
            continue;
        // The last segment is stretched to the end of the song: in a 10 s song, a final run
        // starting at 9.5 s ends at 10.0 s.
        const double end = k < path.size() ? timeOf(k) : std::max(songLength, timeOf(start));
        outcome.segments.push_back({ timeOf(start), end, labels.at(static_cast<size_t>(path[start])) });
        start = k;
    }
    outcome.status = ChordEstimatorTask::finished;
    outcome.recognizer = std::move(recognizer);
    return outcome;
}

juce::ThreadPoolJob::JobStatus ChordEstimatorJob::runJob()
{
    juce::Logger::writeToLog("Analyzing Chords...");
    // The progress callback also carries cancellation. It returns shouldStop, so the recognizer
    // and classifier stop at their next report.
    const auto progress = [this](int percent)
    {
        setProgress(std::min(percent / 100.0, 1.0));
        return shouldStop();
    };
    const std::vector<double> none;
    auto models = loadBuiltInChordModels();
    m_beatMode = models->parameters.beatSync != 0;
    // A null audio pointer is read as the empty vector, which finishes with no segments.
    auto outcome = computeChords(m_audio != nullptr ? *m_audio : none, m_beats, std::move(models), m_tuningFrequency,
                                 m_deviation, progress);
    // A stop request overrides any status, even that of a finished run.
    if (shouldStop())
        outcome.status = ChordEstimatorTask::cancelled;
    // Only a finished run passes on its segments and recognizer.
    if (outcome.status != ChordEstimatorTask::finished)
    {
        outcome.segments.clear();
        outcome.recognizer.reset();
    }
    setProgress(1.0);

    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // Nothing is posted when the message manager is gone or shutting down.
    if (manager == nullptr || manager->hasStopMessageBeenSent())
        return jobHasFinished;
    // The lambda holds copies of the callbacks and beats and owns the outcome, so it never refers
    // to the job.
    juce::MessageManager::callAsync(
        [callback = m_callback, handOver = m_handOver, beats = m_beats, outcome = std::move(outcome)]
        {
            // An unfinished run gets an empty Chords tree. The recognizer is handed over before
            // the callback runs.
            const auto tree = outcome.status == ChordEstimatorTask::finished ? makeChordsTree(outcome.segments)
                                                                             : juce::ValueTree(IDs::Chords);
            if (handOver && outcome.recognizer != nullptr)
                handOver(outcome.recognizer);
            if (callback)
                callback(tree, outcome.status);
        });
    return jobHasFinished;
}

juce::ValueTree ChordEstimatorJob::makeChordsTree(const std::vector<ChordClassifier::LabeledSegment>& segments)
{
    juce::ValueTree chords(IDs::Chords);
    for (const auto& segment : segments)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, formatTime(segment.start), nullptr);
        marker.setProperty(IDs::markerText, juce::String(segment.label), nullptr);
        marker.setProperty(IDs::endTime, formatTime(segment.end), nullptr);
        chords.appendChild(marker, nullptr);
    }
    return chords;
}

juce::String ChordEstimatorJob::formatTime(double seconds)
{
    // A default stream writes six significant digits, so 123.456789 s becomes "123.457".
    std::ostringstream text;
    text << seconds;
    return text.str();
}
