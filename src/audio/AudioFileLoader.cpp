/*
 * Starts background loads of audio files. OpenAudioResource checks the path and opens a reader,
 * then readAudioFile hands the reader to a LoadAudioJob on the job pool; a load that cannot start
 * reports its status through postFailure. decodedLength and decodingChunkSize compute sizes for a
 * file whose rate differs from the wanted one.
 */
#include "audio/AudioFileLoader.h"

#include "core/ProgressMonitoredThreadPool.h"
#include "audio/LoadAudioJob.h"
#include "audio/OpenAudioFileReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>

std::shared_ptr<ProgressMonitorTask> AudioFileLoader::OpenAudioResource(const Services& services,
                                                                        const juce::String& path, LoadCallback callback,
                                                                        double targetSampleRate, int userValue,
                                                                        const std::string& title)
{
    // A relative path names no file here (and juce::File would reject it).
    if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile())
    {
        postFailure(callback, FileNotFound, userValue);
        return {};
    }
    if (targetSampleRate == 0.0)
        targetSampleRate = defaultSampleRate;

    std::unique_ptr<juce::AudioFormatReader> reader;
    const auto opened = openAudioFileReader(reader, juce::File(path), targetSampleRate, services.formats);
    // A failed open is only logged; readAudioFile then posts NoReader if no reader was produced.
    if (opened.failed())
        juce::Logger::writeToLog("ERROR: " + opened.getErrorMessage());
    return readAudioFile(services.pool, reader, targetSampleRate, std::move(callback), userValue, title);
}

std::shared_ptr<ProgressMonitorTask> AudioFileLoader::readAudioFile(ProgressMonitoredThreadPool& pool,
                                                                    std::unique_ptr<juce::AudioFormatReader>& reader,
                                                                    double targetSampleRate, LoadCallback callback,
                                                                    int userValue, const std::string& title)
{
    if (reader == nullptr)
    {
        postFailure(callback, NoReader, userValue);
        return {};
    }
    // Repeated here because readAudioFile can be called directly.
    if (targetSampleRate == 0.0)
        targetSampleRate = defaultSampleRate;
    return pool.addJob(
        new LoadAudioJob(juce::String(title), std::move(reader), std::move(callback), targetSampleRate, userValue));
}

juce::int64 AudioFileLoader::decodedLength(juce::int64 fileLength, double fileRate, double targetRate)
{
    if (fileLength <= 0 || fileRate <= 0.0 || targetRate <= 0.0)
        return 0;
    if (fileRate == targetRate)
        return fileLength;
    const auto from = static_cast<juce::int64>(std::llround(fileRate));
    const auto to = static_cast<juce::int64>(std::llround(targetRate));
    // A file rate below 0.5 Hz rounds to 0, which would divide by zero below.
    if (from <= 0)
        return 0;
    // A damaged header can claim any length: keep the product inside 64 bits (the caller refuses
    // such a length as too long to hold).
    if (static_cast<double>(fileLength) * static_cast<double>(to) > 9.0e18)
        return std::numeric_limits<juce::int64>::max();
    // The product comes before the division so the result rounds down only once: 1000 samples from
    // 48000 to 44100 give 44100000 / 48000 = 918.
    return fileLength * to / from;
}

int AudioFileLoader::decodingChunkSize(double fileRate, double targetRate)
{
    if (fileRate == targetRate || fileRate <= 0.0 || targetRate <= 0.0)
        return chunkSize;
    // 48000 to 44100 gives floor(48000 × 32768 / 44100) = 35665; std::max keeps the result at 1 or
    // more when a tiny file rate would floor it to 0.
    return std::max(1, static_cast<int>(std::floor(fileRate * chunkSize / targetRate)));
}

void AudioFileLoader::postFailure(const LoadCallback& callback, CallbackStatus status, int userValue)
{
    // Without a callback nothing is posted; with one it runs later on the message thread, with a
    // null buffer and 0 samples.
    if (callback)
        juce::MessageManager::callAsync([callback, status, userValue] { callback(nullptr, status, 0, userValue); });
}
