/*
 * Runs one note transcription on a thread-pool job and hands the status and results to a handler
 * on the message thread. The job calls a NoteExtractor and passes it its own stop check.
 * processorExtractor builds the usual extractor: it mixes the loaded audio to mono, resamples it
 * to the processor's rate behind a zero lead-in, and runs AAudioToPitch::process.
 */
#include "transcription/NoteExtractionJob.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <vector>

NoteExtractionJob::NoteExtractionJob(NoteExtractionRequest request, NoteExtractor extractor, ResultHandler handler)
    : JobWithTaskMonitoring(titleFor(request.groupName))
    , m_request(std::move(request))
    , m_extractor(std::move(extractor))
    , m_handler(std::move(handler))
{
}

NoteExtractionJob::~NoteExtractionJob() = default;

juce::ThreadPoolJob::JobStatus NoteExtractionJob::runJob()
{
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    // Starts as cancelled, so a job stopped before it ran still reports that status.
    int status = cancelled;
    if (!shouldStop())
    {
        setProgress(0.0);
        status = m_extractor ? m_extractor(m_request, *results, [this] { return shouldStop(); }) : failed;
        // A stop requested during extraction outweighs a success that arrived afterwards.
        if (status == finished && shouldStop())
            status = cancelled;
        setProgress(1.0);
    }

    // The handler is posted on every path, cancelled and failed included. The copied handler and
    // the shared results keep the posted call valid after the job is deleted.
    juce::MessageManager::callAsync(
        [handler = m_handler, status, results]
        {
            if (handler)
                handler(status, results);
        });
    return jobHasFinished;
}

NoteExtractor NoteExtractionJob::processorExtractor(std::function<std::shared_ptr<AAudioToPitch>()> makeProcessor)
{
    return [makeProcessor](const NoteExtractionRequest& request, AAudioToPitch::OutputResults& results,
                           const std::function<bool()>& shouldStop) -> int
    {
        const auto processor = makeProcessor ? makeProcessor() : nullptr;
        if (processor == nullptr || request.audio == nullptr || request.audio->sampleRate <= 0.0)
            return failed;

        const auto& source = request.audio->buffer;
        const int numChannels = source.getNumChannels();
        // Only samples already loaded are used, which matters while the file is still loading.
        const int numSamples = juce::jmin(source.getNumSamples(), request.audio->getNumSamplesLoaded());
        if (numChannels <= 0 || numSamples <= 0)
            return failed;

        std::vector<float> mono(static_cast<size_t>(numSamples), 0.0f);
        // Each channel is added at 1/numChannels; for stereo that is 0.5 each, an average.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::addWithMultiply(mono.data(), source.getReadPointer(c), 1.0f / numChannels,
                                                         numSamples);
        if (shouldStop())
            return cancelled;

        const double ratio = request.audio->sampleRate / processor->getSampleRate();
        const int leadIn = processor->getLeadInSamples();
        // Example: a 44100 Hz source against a 22050 Hz processor gives a ratio of 2, so 88200
        // samples become 44100.
        const int outSamples = static_cast<int>(numSamples / ratio);
        std::vector<float> input(static_cast<size_t>(leadIn + outSamples), 0.0f);
        if (ratio == 1.0)
            std::copy(mono.begin(), mono.begin() + outSamples, input.begin() + leadIn);
        else
            juce::LagrangeInterpolator().process(ratio, mono.data(), input.data() + leadIn, outSamples, numSamples, 0);
        if (shouldStop())
            return cancelled;

        const bool ok = processor->process(input.data(), static_cast<int>(input.size()), &request.profile,
                                           request.algoName, results, processor->getSampleRate(), request.tempoBpm);
        // Success also needs results.notes, since a processor may return true without setting it.
        return ok && results.notes != nullptr ? finished : failed;
    };
}
