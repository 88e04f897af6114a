#pragma once

#include "audio/ReferenceCountedBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>

class ProgressMonitoredThreadPool;
class ProgressMonitorTask;

/** Loads an audio file into memory in the background: a "…Job" on the job pool decodes it chunk
    by chunk (resampled to the wanted rate when the file's differs) into one ReferenceCountedBuffer
    that can be played while it fills.

    The callback always runs on the message thread, never from inside the starting call. One load
    delivers Started (the empty, full-size buffer), then Progress (the count decoded so far; while
    one Progress is still waiting to be delivered no second one is queued, so a slow message
    thread sees fewer, larger steps), then exactly one of Finished or Cancelled. A failed open
    delivers only NoReader or FileNotFound, without a buffer. Messages posted while no message
    loop runs are dropped.
*/
class AudioFileLoader
{
public:
    enum CallbackStatus
    {
        Started = 0,
        Progress = 1,
        Finished = 2,
        Cancelled = 3, // the buffer holds what was decoded (null when the job never ran)
        NoReader = 4,
        FileNotFound = 5, // the path is empty, does not exist or names a folder
    };

    // (buffer, status, samples per channel decoded so far, the caller's value handed back).
    using LoadCallback = std::function<void(ReferenceCountedBuffer::Ptr, CallbackStatus, int, int)>;

    // What a load runs on: the application's job pool and its registered formats.
    struct Services
    {
        ProgressMonitoredThreadPool& pool;
        juce::AudioFormatManager& formats;
    };

    static constexpr const char* loadAudioJobTitle = "Load Audio";
    // The name of every buffer the loader makes.
    static constexpr const char* bufferName = "allAudio";
    static constexpr double defaultSampleRate = 44100.0;
    // Samples per chunk when the file already has the wanted rate.
    static constexpr int chunkSize = 32768;

    AudioFileLoader() = delete;

    /** Checks the path, opens a reader (openAudioFileReader) and starts its load; a target rate
        of 0 means 44100. Returns the job's progress task, or null when nothing was started (the
        callback then gets FileNotFound or NoReader). */
    static std::shared_ptr<ProgressMonitorTask> OpenAudioResource(const Services& services, const juce::String& path,
                                                                  LoadCallback callback, double targetSampleRate,
                                                                  int userValue,
                                                                  const std::string& title = loadAudioJobTitle);

    /** Starts the load of an opened reader, taking it over (reader becomes null), as a job named
        title. A null reader answers NoReader and returns null. */
    static std::shared_ptr<ProgressMonitorTask> readAudioFile(ProgressMonitoredThreadPool& pool,
                                                              std::unique_ptr<juce::AudioFormatReader>& reader,
                                                              double targetSampleRate, LoadCallback callback,
                                                              int userValue, const std::string& title);

    /** Output samples per channel: the reader's length converted from fileRate to targetRate,
        rounded down (rates count as whole Hz, as the resampler uses them). */
    static juce::int64 decodedLength(juce::int64 fileLength, double fileRate, double targetRate);

    // Output samples decoded per chunk: chunkSize input samples' worth when resampling.
    static int decodingChunkSize(double fileRate, double targetRate);

    // Posts a status without a buffer to the message thread.
    static void postFailure(const LoadCallback& callback, CallbackStatus status, int userValue);
};
