#pragma once

#include "core/JobWithTaskMonitoring.h"
#include "ui/pitch/PitchTasks.h"
#include "ui/pitch/SpectrogramGaborator.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Computes the constant-Q spectrogram layer of one instrument group on the
// job pool: gates the quiet stretches, analyses at bandsPerOctave on the
// grid through referenceFrequency, paints the layer and hands it to
// onFinished on the message thread. An abort request does not interrupt the
// work; the layer still comes, with status aborted.
class SpectrogramJob : public JobWithTaskMonitoring
{
public:
    using Callback = std::function<void(PitchTasks::CallbackStatus, std::shared_ptr<SpectrogramGaborator>)>;

    explicit SpectrogramJob(const juce::String& title);
    ~SpectrogramJob() override;

    JobStatus runJob() override;

    // Installs an abort callback on the task that sets abortRequested.
    void setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task) override;

    static constexpr float gateThreshold = 0.0032f; // RMS, about -49.9 dB

    std::shared_ptr<std::vector<float>> audio; // mono, changed in place by the gate
    int32_t sampleRate = 44100;
    int32_t hop = 256;
    int32_t bandsPerOctave = 108;
    double referenceFrequency = 440.0;
    float tuningOffset = 0.0f; // semitones from 440 Hz
    int32_t colour = 0;
    std::string layerName;
    Callback onFinished;
    // Shared with the task's abort callback, which may outlive the job.
    std::shared_ptr<std::atomic<bool>> abortRequested = std::make_shared<std::atomic<bool>>(false);
};
