#pragma once

#include "core/JobWithTaskMonitoring.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

/** Writes audio sources to files on the job pool, one file per source, the writer chosen by the
    path's extension (".wav" when no format of the manager writes it), 16-bit at the given rate.
    A source is played from its start to its end through its own position, so hand it a source
    nobody else plays. FLAC files get the metadata's "id3title", "id3artist" and "id3album" as
    their TITLE, ARTIST and ALBUM tags; Ogg Vorbis files take them from the writer.

    The completion runs on the message thread: Written with each file's path as it is finished,
    then once Finished, Cancelled or Failed (the error text says why). A half-written file is
    deleted. */
class SaveAudioFilesJob : public JobWithTaskMonitoring
{
public:
    enum CallbackStatus
    {
        Finished = 0,
        Written = 1,
        Cancelled = 2,
        Failed = 3,
    };
    using Completion = std::function<void(const juce::String& path, CallbackStatus status, const juce::String& error)>;
    using Source = std::shared_ptr<juce::PositionableAudioSource>;

    /** sources and paths pair up (extra ones are ignored); formats may be null (the job then uses
        its own manager with the basic formats) and must otherwise outlive the job. quality is the
        writer's quality option index. The source rate is the rate the sources play at; a different
        target rate is reached by resampling. */
    SaveAudioFilesJob(const juce::String& title, std::vector<Source> sources, juce::StringArray paths,
                      double sourceSampleRate, double targetSampleRate, Completion completion,
                      juce::AudioFormatManager* formats, juce::StringPairArray metadata, int qualityIndex);
    ~SaveAudioFilesJob() override;

    JobStatus runJob() override;

    // Writes one source into one file (used by runJob; callable on any thread). The error says
    // why it failed; false on a stop request too.
    static bool writeFile(juce::PositionableAudioSource& source, double sourceRate, double targetRate,
                          const juce::File& file, juce::AudioFormatManager& formats,
                          const juce::StringPairArray& metadata, int qualityIndex,
                          const std::function<bool()>& shouldStop, juce::String& error);

    // Sets TITLE, ARTIST and ALBUM of a FLAC file from the metadata's id3 entries.
    static bool writeFlacTags(const juce::File& file, const juce::StringPairArray& metadata);

private:
    void post(const juce::String& path, CallbackStatus status, const juce::String& error);

    std::vector<Source> m_sources;
    juce::StringArray m_paths;
    double m_sourceRate;
    double m_targetRate;
    std::shared_ptr<Completion> m_completion;
    juce::AudioFormatManager* m_formats;
    juce::StringPairArray m_metadata;
    int m_quality;
};
