#pragma once

#include "audio/ReferenceCountedBuffer.h"
#include "core/JobWithTaskMonitoring.h"
#include "transcription/AAudioToPitch.h"
#include "transcription/InstrumentProfile.h"
#include "transcription/NoteExtractionJob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace OVF_Tasks
{
enum CallbackStatus
{
    finished = 0, // the processor ran to its end
    cancelled = 1, // the job was cancelled; the results are whatever was made before
    failed = 2 // the processor failed (its error is in the log)
};
} // namespace OVF_Tasks

// One note transcription of one instrument group on a job-pool thread: the
// group's audio is prepared for the processor (mono at its rate after its
// lead-in of zeros, noise gate, peak normalised to 20/21, optionally shifted
// by pitchShiftCents), transcribed, and the results are posted with a status
// to onFinished on the message thread (dropped when there is no message loop).
//
//     auto* job = new OVF_Job("Notes: Bass", "Bass", profile, "", 120.0f, 0, buffer,
//                             std::make_shared<OVF_PitchProcessor>(),
//                             [](OVF_Tasks::CallbackStatus status, auto results) { ... });
//     pool.addJob(job); // the pool owns and deletes it
//
// Cancelling (the task's cancel hook, which the pool's StopAllJobs calls too)
// stops the processor's run at once; the job then reports cancelled.
class OVF_Job : public JobWithTaskMonitoring
{
public:
    using Results = AAudioToPitch::OutputResults;
    using Callback = std::function<void(OVF_Tasks::CallbackStatus, std::shared_ptr<Results>)>;

    OVF_Job(const juce::String& title, const juce::String& groupName, const InstrumentProfile& profile,
            const juce::String& algoName, float tempoBpm, int pitchShiftCents, ReferenceCountedBuffer::Ptr audio,
            std::shared_ptr<AAudioToPitch> processor, Callback onFinished);
    ~OVF_Job() override;

    void setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task) override;
    JobStatus runJob() override;

    // Any thread: the work ends as soon as it can, with status cancelled.
    void cancel();

    // What the job hands the processor: leadIn zeros, then the audio mixed to
    // mono and resampled to rate, gated in blocks of hop samples, peak
    // normalised, and shifted by pitchShiftCents (0: not shifted). Any thread.
    static std::vector<float> prepareSamples(const juce::AudioBuffer<float>& audio, double audioRate, double rate,
                                             int leadIn, int hop, int pitchShiftCents);
    // Raises or lowers mono samples by cents with Rubber Band's offline finer
    // engine, keeping their length.
    static void shiftPitch(std::vector<float>& samples, double rate, int cents);
    // Runs the job's steps on this thread and returns the status and results
    // that runJob would post.
    std::pair<OVF_Tasks::CallbackStatus, std::shared_ptr<Results>> transcribe();

    // A note extractor for the note groups that runs these steps with a new
    // processor from makeProcessor, the tuning correction included, and
    // stops the processor's run as soon as shouldStop says so.
    static NoteExtractor makeExtractor(std::function<std::shared_ptr<AAudioToPitch>()> makeProcessor);

    const juce::String groupName;
    const InstrumentProfile profile;
    const juce::String algoName;
    const float tempoBpm;
    const int pitchShiftCents;

private:
    ReferenceCountedBuffer::Ptr m_audio;
    std::shared_ptr<AAudioToPitch> m_processor;
    Callback m_onFinished;
    std::shared_ptr<std::atomic<bool>> m_cancelRequested = std::make_shared<std::atomic<bool>>(false);
};
