#pragma once

#include "core/JobWithTaskMonitoring.h"
#include "audio/AudioFileLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Decodes one opened audio file into a ReferenceCountedBuffer on a pool thread, resampled to the
    target rate when the file's rate differs, and reports through AudioFileLoader's callback on
    the message thread (see AudioFileLoader for the order of the reports).

    Stops after the current chunk when its task is cancelled or the pool asks it to exit. A job
    removed from the pool before it ran still reports Cancelled (without a buffer), so that every
    started load ends with exactly one final report.
*/
class LoadAudioJob : public JobWithTaskMonitoring
{
public:
    LoadAudioJob(const juce::String& title, std::unique_ptr<juce::AudioFormatReader> reader,
                 AudioFileLoader::LoadCallback callback, double targetSampleRate, int userValue);
    ~LoadAudioJob() override;

    JobStatus runJob() override;

    // Shared by the job and its posted messages; defined in the .cpp.
    struct Delivery;

private:
    void decode(juce::AudioFormatReader& reader);

    std::unique_ptr<juce::AudioFormatReader> m_reader;
    std::shared_ptr<Delivery> m_delivery;
    const double m_targetSampleRate;
    bool m_hasRun = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadAudioJob)
};
