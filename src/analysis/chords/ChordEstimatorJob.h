#pragma once

#include "analysis/chords/ChordClassifier.h"
#include "analysis/chords/ChordModels.h"
#include "core/JobWithTaskMonitoring.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChordRecognizer;
class ProgressMonitoredThreadPool;

namespace ChordEstimatorTask
{
enum CallbackStatus
{
    finished = 1, // the tree holds the chords
    cancelled = 2, // the tree is empty
    failed = 3 // the tree is empty; the reason is in the log
};

using Callback = std::function<void(const juce::ValueTree& chords, CallbackStatus status)>;
// Receives the finished recogniser on the message thread, before the callback.
using HandOver = std::function<void(std::shared_ptr<ChordRecognizer> recognizer)>;

// Queues a chord analysis of the mono 11025 Hz analysis buffer on the pool. An
// empty title becomes "Chord 1"; a tuning frequency of 0 is estimated from the
// audio. The callback gets a "Chords" tree of contiguous "Marker" children.
void start(ProgressMonitoredThreadPool& pool, std::shared_ptr<const std::vector<double>> audio,
           std::shared_ptr<void> spare, int32_t modelIndex, const std::string& modelName,
           std::shared_ptr<const std::vector<double>> beats, const std::string& title, Callback callback,
           float tuningFrequency, float deviation, HandOver handOver = {});
} // namespace ChordEstimatorTask

// Recognises the chords of a song on a pool thread and posts them to the
// message thread. The worker touches no model: the recogniser goes to the
// hand-over function on the message thread with the result.
class ChordEstimatorJob : public JobWithTaskMonitoring
{
public:
    using Progress = ChordClassifier::Progress;

    struct Outcome
    {
        ChordEstimatorTask::CallbackStatus status = ChordEstimatorTask::failed;
        std::vector<ChordClassifier::LabeledSegment> segments;
        std::shared_ptr<ChordRecognizer> recognizer;
    };

    // Called once the chroma is made; answering true ends the analysis there
    // (status finished, no segments).
    using FeaturesReady = std::function<bool(const ChordRecognizer& recognizer)>;

    ChordEstimatorJob(std::shared_ptr<const std::vector<double>> audio, std::shared_ptr<void> spare, int32_t modelIndex,
                      std::string modelName, std::shared_ptr<const std::vector<double>> beats, const std::string& title,
                      ChordEstimatorTask::Callback callback, float tuningFrequency, float deviation,
                      ChordEstimatorTask::HandOver handOver);
    ~ChordEstimatorJob() override;

    JobStatus runJob() override;

    // The whole analysis of one signal with the given models: tuning (when
    // tuningFrequency is 0; both values are updated), chroma, classification
    // and segments. The job and the command-line tool both run it.
    static Outcome computeChords(const std::vector<double>& audio, std::shared_ptr<const std::vector<double>> beats,
                                 std::shared_ptr<ChordRecognitionModelData> models, float& tuningFrequency,
                                 float& deviation, const Progress& progress, const FeaturesReady& featuresReady = {});

    // The "Chords" tree of the segments; times in six significant digits.
    static juce::ValueTree makeChordsTree(const std::vector<ChordClassifier::LabeledSegment>& segments);
    static juce::String formatTime(double seconds);

    static constexpr double sampleRate = 11025.0;

private:
    std::shared_ptr<const std::vector<double>> m_audio;
    std::shared_ptr<void> m_spare;
    float m_tuningFrequency;
    float m_deviation;
    std::shared_ptr<const std::vector<double>> m_beats;
    int32_t m_modelIndex;
    std::string m_modelName;
    bool m_beatMode = true;
    ChordEstimatorTask::Callback m_callback;
    ChordEstimatorTask::HandOver m_handOver;
};
