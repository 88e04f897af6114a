#pragma once

#include "audio/ReferenceCountedBuffer.h"
#include "core/JobWithTaskMonitoring.h"
#include "transcription/AAudioToPitch.h"
#include "transcription/InstrumentProfile.h"

#include <functional>
#include <memory>

// What a transcription of one note group is given: the group, its profile
// with the group's own note parameters, its note algorithm, the song's tempo,
// the tuning correction in cents and the audio (only read).
struct NoteExtractionRequest
{
    juce::String groupName;
    InstrumentProfile profile;
    juce::String algoName;
    float tempoBpm = 120.0f;
    int tuningCents = 0;
    ReferenceCountedBuffer::Ptr audio;
};

// Transcribes a request into results on a worker thread and answers a status:
// 0 finished, 1 cancelled, 2 failed. shouldStop tells when to give up.
using NoteExtractor = std::function<int(const NoteExtractionRequest& request, AAudioToPitch::OutputResults& results,
                                        const std::function<bool()>& shouldStop)>;

// Runs a note extractor on the job pool and hands the status and the results
// to the handler on the message thread. A job stopped before or while it runs
// reports status 1.
class NoteExtractionJob : public JobWithTaskMonitoring
{
public:
    enum Status
    {
        finished = 0,
        cancelled = 1,
        failed = 2
    };

    using ResultHandler = std::function<void(int status, std::shared_ptr<AAudioToPitch::OutputResults> results)>;

    // The title under which the pool shows the job: "Extracting notes <group>".
    static juce::String titleFor(const juce::String& groupName) { return "Extracting notes " + groupName; }

    NoteExtractionJob(NoteExtractionRequest request, NoteExtractor extractor, ResultHandler handler);
    ~NoteExtractionJob() override;

    JobStatus runJob() override;

    // An extractor that runs a new processor from makeProcessor on the audio:
    // the channels mixed to mono and brought to the processor's rate, behind
    // the processor's lead-in of silence. The tuning correction is not applied.
    static NoteExtractor processorExtractor(std::function<std::shared_ptr<AAudioToPitch>()> makeProcessor);

private:
    NoteExtractionRequest m_request;
    NoteExtractor m_extractor;
    ResultHandler m_handler;
};
