/*
 * Runs one spectrogram on a pool thread. It gates the audio in place, sets up a
 * SpectrogramGaborator from the job's fields, then analyses, paints and posts the layer with a
 * status to the message thread. The abort flag is read only after the work.
 */
#include "ui/pitch/SpectrogramJob.h"

#include "analysis/ActivityGate.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <utility>

SpectrogramJob::SpectrogramJob(const juce::String& title)
    : JobWithTaskMonitoring(title)
{
}

SpectrogramJob::~SpectrogramJob() = default;

void SpectrogramJob::setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task)
{
    // The flag is captured by shared pointer, so the cancel callback stays valid after the job is
    // gone.
    if (task != nullptr)
        task->m_onCancel = [flag = abortRequested] { flag->store(true); };
    JobWithTaskMonitoring::setTaskProgressMonitor(std::move(task));
}

juce::ThreadPoolJob::JobStatus SpectrogramJob::runJob()
{
    std::vector<float> none;
    // Missing audio becomes an empty buffer: nothing is analysed and render paints nothing, but
    // the layer is still delivered.
    auto& samples = audio != nullptr ? *audio : none;
    activityGate(samples.data(), static_cast<int64_t>(samples.size()), static_cast<uint32_t>(hop), NoiseGateParams {},
                 gateThreshold);

    auto layer = std::make_shared<SpectrogramGaborator>(juce::String(layerName), colour, 44100.0);
    layer->resetToDefaults();
    layer->m_hop = hop;
    layer->m_bandsPerOctave = bandsPerOctave;
    layer->m_sampleRate = static_cast<double>(sampleRate);
    layer->m_referenceFrequency = referenceFrequency;
    layer->m_tuningShift = -static_cast<double>(tuningOffset);
    layer->m_coefficients.clear();

    // m_parameters is rebuilt with the real sample rate; resetToDefaults had used 44100.
    layer->m_parameters = { static_cast<double>(bandsPerOctave), 20.0 / layer->m_sampleRate,
                            referenceFrequency / layer->m_sampleRate, 0.7, 1e-5 };
    layer->m_analyzer = std::make_shared<GaborAnalyzer>(layer->m_parameters);

    // The note of each band against the reference, in single precision.
    const int bands = layer->m_analyzer->bandpassBands();
    const auto noteOf = [&](int band)
    {
        const auto hz = static_cast<float>(layer->m_analyzer->bandFrequency(band) * layer->m_sampleRate);
        return static_cast<int>(
            std::round(12.0f * (std::log2(hz) - std::log2(static_cast<float>(referenceFrequency))) + 69.0f));
    };
    // The last band's note is taken as the lowest; the loop counts the neighbouring bands, walking
    // down from it, that round to the same note.
    layer->m_lowestNote = noteOf(bands - 1);
    layer->m_lowestNoteBands = 1;
    for (int b = bands - 2; b >= 0 && noteOf(b) == layer->m_lowestNote; --b)
        ++layer->m_lowestNoteBands;
    // Set after that count, so render's row notes are against 440 Hz whatever reference the
    // analysis used.
    layer->m_referenceFrequency = 440.0;

    if (!samples.empty())
    {
        layer->m_sampleCount = static_cast<int32_t>(samples.size());
        layer->m_secondsPerHop = hop / layer->m_sampleRate;
        auto coefficients = std::make_shared<GaborAnalyzer::Coefficients>();
        layer->m_analyzer->analyze(samples.data(), static_cast<int64_t>(samples.size()), *coefficients);
        layer->m_coefficients.push_back(std::move(coefficients));
    }
    layer->render();

    const auto status = abortRequested->load() ? PitchTasks::aborted : PitchTasks::finished;
    juce::MessageManager::callAsync(
        [callback = onFinished, layer, status]
        {
            if (callback)
                callback(status, layer);
        });
    setProgress(1.0);
    return jobHasFinished;
}
