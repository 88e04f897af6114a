/*
 * Queues and runs beat detection on a job pool. start supplies a default job name and builds a job
 * holding the buffer, the extra data and the result function. The job's runJob calls findBeats,
 * which loads the shared model cache, turns the samples into network input, runs the network and
 * decodes the activations into beat times. The outcome is then posted to the message thread. A
 * failure leaves the beat list null instead of letting an exception leave the job, and the result
 * function is still called.
 */
#include "analysis/BarDetectorJob.h"

#include "analysis/BeatNetworkInput.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <juce_events/juce_events.h>
#include <xtensor/xadapt.hpp>

#include <iostream>
#include <utility>

void BarDetectorTask::start(ProgressMonitoredThreadPool& pool,
                            std::shared_ptr<const std::vector<double>> analysisBuffer,
                            std::shared_ptr<const void> audio, std::array<uint64_t, 2> extraValue, int modelIndex,
                            std::string modelName, ResultFunction result, std::shared_ptr<BeatModelCache> models)
{
    // The default is applied before the job is built, so the queued job never carries an empty
    // name.
    if (modelName.empty())
        modelName = "Bars 1";
    pool.addJob(new BarDetectorJob(juce::String(modelName), std::move(analysisBuffer), std::move(audio), extraValue,
                                   modelIndex, std::move(result), std::move(models)));
}

BarDetectorJob::BarDetectorJob(const juce::String& name, std::shared_ptr<const std::vector<double>> analysisBuffer,
                               std::shared_ptr<const void> audio, std::array<uint64_t, 2> extraValue, int modelIndex,
                               BarDetectorTask::ResultFunction result, std::shared_ptr<BeatModelCache> models)
    : JobWithTaskMonitoring(name)
    , m_analysisBuffer(std::move(analysisBuffer))
    , m_audio(std::move(audio))
    , m_extraValue(extraValue)
    , m_modelIndex(modelIndex)
    , m_result(std::move(result))
    , m_models(std::move(models))
{
}

BarDetectorJob::~BarDetectorJob() = default;

std::shared_ptr<std::vector<double>> BarDetectorJob::findBeats(BeatModelCache& models,
                                                               const std::vector<double>& samples)
{
    // Loading happens on the worker thread at first use, so the first job pays for creating the
    // session.
    models.ensureLoaded();
    auto input = BeatNetworkInput::compute(samples);
    // The network needs at least 5 input frames to give one output frame; a shorter input is
    // logged and yields null instead of running.
    if (input.rows < 5)
    {
        std::cout << "Beat network: " << input.rows << " frames are too few for an output frame" << std::endl;
        return {};
    }
    std::vector<float> beats;
    try
    {
        // Only runtime errors are caught here; any other exception reaches runJob.
        beats = models.runNetwork(input);
    }
    catch (const Ort::Exception& e)
    {
        std::cout << e.what() << std::endl;
        return {};
    }
    // Frees the input matrix before decoding, so it is not held alongside the activations.
    input = {};
    xt::xarray<float> activations = xt::adapt(beats, std::vector<size_t> { beats.size() });
    auto times = std::make_shared<std::vector<double>>();
    decodeBeatActivations(models.getTracker(), activations, *times);
    return times;
}

juce::ThreadPoolJob::JobStatus BarDetectorJob::runJob()
{
    juce::ValueTree tree("BeatTimings");
    std::shared_ptr<std::vector<double>> beats;
    // Every failure still delivers a result, so the receivers never wait for good.
    try
    {
        // A missing buffer is analysed as zero samples instead of being dereferenced.
        static const std::vector<double> noSamples;
        beats = findBeats(*m_models, m_analysisBuffer != nullptr ? *m_analysisBuffer : noSamples);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ERROR: " << e.what() << std::endl;
    }
    catch (...)
    {
        std::cerr << "ERROR: beat detection failed" << std::endl;
    }

    // Progress reaches complete even when detection failed, so the monitor always sees the job
    // end.
    setProgress(1.0);
    // Cancellation only changes the status passed on; beats already found are still delivered.
    const auto status = m_taskProgressMonitor != nullptr && m_taskProgressMonitor->isCancelled()
        ? BarDetectorTask::cancelled
        : BarDetectorTask::ranToEnd;
    // The lambda holds copies of the result function, tree and beat pointer, so they stay valid
    // after the job is gone.
    juce::MessageManager::callAsync([result = m_result, tree, beats, status] { result(tree, beats, 0.0f, status); });
    return jobHasFinished;
}
