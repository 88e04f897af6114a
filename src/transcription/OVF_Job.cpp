/*
 * Runs one transcription. The audio is prepared as mono at the processor's rate behind its
 * lead-in, then gated, peak-normalised and pitch-shifted, and the processor is run on it; the
 * status and results go to the callback on the message thread. A shared atomic flag and the
 * processor's requestStop carry a cancel from any thread, and transcribe checks the flag after
 * preparing and again after processing. makeExtractor reuses these steps for NoteExtractionJob,
 * with a watcher thread that turns shouldStop into a cancel.
 */
#include "transcription/OVF_Job.h"

#include <chrono>
#include <thread>

#include "analysis/ActivityGate.h"
#include "transcription/ResampleToMono.h"

#include <juce_events/juce_events.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float gateOpenLevel = 0.0032f;
constexpr double peakTarget = 0.9523809523809523; // 20/21
// Samples per study and process call; the same value is the stretcher's maximum block size.
constexpr size_t shiftBlock = 10240;
} // namespace

OVF_Job::OVF_Job(const juce::String& title, const juce::String& group, const InstrumentProfile& groupProfile,
                 const juce::String& algorithm, float tempo, int cents, ReferenceCountedBuffer::Ptr audio,
                 std::shared_ptr<AAudioToPitch> processor, Callback onFinished)
    : JobWithTaskMonitoring(title)
    , groupName(group)
    , profile(groupProfile)
    , algoName(algorithm)
    , tempoBpm(tempo)
    , pitchShiftCents(cents)
    , m_audio(std::move(audio))
    , m_processor(std::move(processor))
    , m_onFinished(std::move(onFinished))
{
}

OVF_Job::~OVF_Job() = default;

void OVF_Job::setTaskProgressMonitor(std::shared_ptr<ProgressMonitorTask> task)
{
    // The hook holds its own copy of the shared flag, so the flag lives as long as the hook does,
    // and only a weak reference to the processor, so it neither keeps the processor alive nor
    // reaches one that has been destroyed.
    if (task != nullptr)
        task->m_onCancel = [flag = m_cancelRequested, processor = std::weak_ptr<AAudioToPitch>(m_processor)]
        {
            flag->store(true);
            if (const auto p = processor.lock())
                p->requestStop();
        };
    JobWithTaskMonitoring::setTaskProgressMonitor(std::move(task));
}

void OVF_Job::cancel()
{
    // The flag is set before the processor is stopped, so transcribe reports cancelled even if the
    // processor's run still completes.
    m_cancelRequested->store(true);
    if (m_processor != nullptr)
        m_processor->requestStop();
}

void OVF_Job::shiftPitch(std::vector<float>& samples, double rate, int cents)
{
    // Zero cents or no samples leaves the samples as they are, and no stretcher is built.
    if (cents == 0 || samples.empty())
        return;
    // Frequency ratio for the cents: 100 cents gives about 1.0595 and -1200 gives 0.5.
    const float scale = std::pow(2.0f, static_cast<float>(cents) * 0.00083333335f);
    using RB = RubberBand::RubberBandStretcher;
    // The time ratio is 1.0, so only the pitch changes and the length is kept.
    RB stretcher(static_cast<size_t>(rate), 1,
                 RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionChannelsTogether
                     | RB::OptionPitchHighQuality,
                 1.0, scale);
    stretcher.setMaxProcessSize(shiftBlock);

    const size_t n = samples.size();
    // Offline mode needs the whole signal studied before any of it is processed; the last block is
    // flagged as final in both passes.
    for (size_t at = 0; at < n; at += shiftBlock)
    {
        const float* block = samples.data() + at;
        stretcher.study(&block, std::min(shiftBlock, n - at), at + shiftBlock >= n);
    }
    std::vector<float> shifted(n, 0.0f);
    size_t filled = 0;
    // Takes what the stretcher has ready, never more than n samples in all; anything it does not
    // deliver stays zero, so the result is always n samples long.
    const auto retrieve = [&]
    {
        while (filled < n)
        {
            const int available = stretcher.available();
            if (available <= 0)
                break;
            float* out = shifted.data() + filled;
            filled += stretcher.retrieve(&out, std::min(static_cast<size_t>(available), n - filled));
        }
    };
    for (size_t at = 0; at < n; at += shiftBlock)
    {
        const float* block = samples.data() + at;
        stretcher.process(&block, std::min(shiftBlock, n - at), at + shiftBlock >= n);
        retrieve();
    }
    // A last pull after the final block collects what the stretcher releases once it finishes.
    retrieve();
    samples = std::move(shifted);
}

std::vector<float> OVF_Job::prepareSamples(const juce::AudioBuffer<float>& audio, double audioRate, double rate,
                                           int leadIn, int hop, int cents)
{
    std::vector<float> samples;
    // leadIn zeros come first, then the audio mixed to mono and resampled.
    resampleToMono(audio, samples, leadIn, static_cast<float>(audioRate), rate);
    // Samples that are not numbers go to the processor as they are: it refuses them.
    if (!std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); }))
        return samples;
    activityGate(samples.data(), static_cast<int64_t>(samples.size()), static_cast<uint32_t>(hop), NoiseGateParams {},
                 gateOpenLevel);
    if (!samples.empty())
    {
        // Example: samples from -0.6 to 0.3 give a peak of 0.6 and a gain of about 1.587, so -0.6
        // becomes about -0.952. Silence has a peak of 0 and is left as it is.
        const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
        const float peak = std::max(*hi, -*lo);
        if (peak > 0.0f)
        {
            const auto gain = static_cast<float>(peakTarget / static_cast<double>(peak));
            for (auto& s : samples)
                s *= gain;
        }
    }
    // Shifting comes after gating and normalising.
    shiftPitch(samples, rate, cents);
    return samples;
}

std::pair<OVF_Tasks::CallbackStatus, std::shared_ptr<OVF_Job::Results>> OVF_Job::transcribe()
{
    // The note lists are made up front so that every status, failed included, hands over non-null
    // lists.
    auto results = std::make_shared<Results>();
    results->notes = std::make_shared<NoteEventList>();
    results->heldBackNotes = std::make_shared<NoteEventList>();
    if (m_processor == nullptr)
        return { OVF_Tasks::failed, results };

    const double rate = m_processor->getSampleRate();
    std::vector<float> samples;
    // Without audio the processor is given no samples at all.
    if (m_audio != nullptr)
        samples = prepareSamples(m_audio->buffer, m_audio->sampleRate, rate, m_processor->getLeadInSamples(),
                                 m_processor->getHopSize(), pitchShiftCents);
    // A cancel during preparation skips the processor's run.
    if (m_cancelRequested->load())
        return { OVF_Tasks::cancelled, results };

    const bool ok = m_processor->process(samples.data(), static_cast<int>(samples.size()), &profile, algoName, *results,
                                         rate, tempoBpm);
    if (m_cancelRequested->load())
        return { OVF_Tasks::cancelled, results };
    return { ok ? OVF_Tasks::finished : OVF_Tasks::failed, results };
}

juce::ThreadPoolJob::JobStatus OVF_Job::runJob()
{
    auto [status, results] = transcribe();
    // The callback and results are copied into the posted call, so the job can be deleted before
    // the call runs; without a message manager nothing is posted.
    if (m_onFinished && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync([callback = m_onFinished, status = status, results = results]
                                        { callback(status, results); });
    setProgress(1.0);
    return jobHasFinished;
}

NoteExtractor OVF_Job::makeExtractor(std::function<std::shared_ptr<AAudioToPitch>()> makeProcessor)
{
    return [makeProcessor](const NoteExtractionRequest& request, AAudioToPitch::OutputResults& results,
                           const std::function<bool()>& shouldStop) -> int
    {
        // Each call makes its own processor, so separate extractions share no stop state.
        auto processor = makeProcessor ? makeProcessor() : nullptr;
        if (processor == nullptr || request.audio == nullptr)
            return NoteExtractionJob::failed;
        // The job gets an empty callback: here it is only used through transcribe and never posts
        // anything.
        OVF_Job job(NoteExtractionJob::titleFor(request.groupName), request.groupName, request.profile,
                    request.algoName, request.tempoBpm, request.tuningCents, request.audio, processor, {});

        // The network's run does not poll; a watcher passes a stop request on to it.
        std::atomic<bool> done { false };
        // Polls shouldStop every 20 ms until transcribe returns, then exits; after a cancel it
        // stops polling.
        std::thread watcher(
            [&]
            {
                while (!done.load())
                {
                    if (shouldStop())
                    {
                        job.cancel();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        auto [status, transcribed] = job.transcribe();
        // done is set and the watcher joined before returning, because the watcher holds
        // references to job and shouldStop on this stack frame.
        done.store(true);
        watcher.join();
        if (transcribed != nullptr)
            results = std::move(*transcribed);
        // Maps the job's status to the extractor's status explicitly rather than relying on equal
        // numbers.
        switch (status)
        {
        case OVF_Tasks::finished:
            return NoteExtractionJob::finished;
        case OVF_Tasks::cancelled:
            return NoteExtractionJob::cancelled;
        default:
            return NoteExtractionJob::failed;
        }
    };
}
