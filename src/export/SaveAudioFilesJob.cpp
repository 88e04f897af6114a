/*
 * Writes each source to its paired path on a pool thread and reports every step to the message
 * thread. runJob walks the pairs in order and stops at the first failure or stop request.
 * writeFile picks a format, hands the output stream to a writer, resamples when the rates differ
 * and writes in fixed blocks. It closes the writer before writeFlacTags reopens a FLAC file. The
 * completion is held in a shared pointer so that queued reports keep it alive after the job is
 * gone.
 */
#include "export/SaveAudioFilesJob.h"

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>

namespace
{
// Samples per read and write pass, and the block size the input is prepared with; the last pass
// may be shorter.
constexpr int blockSize = 8192;
constexpr int bitsPerSample = 16;
} // namespace

// A rate of zero or below falls back to 44100, so the ratio in writeFile never divides by zero.
SaveAudioFilesJob::SaveAudioFilesJob(const juce::String& title, std::vector<Source> sources, juce::StringArray paths,
                                     double sourceSampleRate, double targetSampleRate, Completion completion,
                                     juce::AudioFormatManager* formats, juce::StringPairArray metadata,
                                     int qualityIndex)
    : JobWithTaskMonitoring(title)
    , m_sources(std::move(sources))
    , m_paths(std::move(paths))
    , m_sourceRate(sourceSampleRate > 0.0 ? sourceSampleRate : 44100.0)
    , m_targetRate(targetSampleRate > 0.0 ? targetSampleRate : 44100.0)
    , m_completion(std::make_shared<Completion>(std::move(completion)))
    , m_formats(formats)
    , m_metadata(std::move(metadata))
    , m_quality(qualityIndex)
{
}

SaveAudioFilesJob::~SaveAudioFilesJob() = default;

void SaveAudioFilesJob::post(const juce::String& path, CallbackStatus status, const juce::String& error)
{
    // Only the shared completion and copies of the texts are captured, not the job, so a report
    // that runs after the job is deleted still works.
    juce::MessageManager::callAsync(
        [completion = m_completion, path, status, error]
        {
            // An empty completion is skipped.
            if (*completion)
                (*completion)(path, status, error);
        });
}

juce::ThreadPoolJob::JobStatus SaveAudioFilesJob::runJob()
{
    // The local manager lives until runJob returns, so the formats pointer stays valid for every
    // file.
    juce::AudioFormatManager ownFormats;
    auto* formats = m_formats;
    if (formats == nullptr)
    {
        ownFormats.registerBasicFormats();
        formats = &ownFormats;
    }

    // With 3 sources and 2 paths only 2 files are written.
    const int count = std::min(static_cast<int>(m_sources.size()), m_paths.size());
    for (int i = 0; i < count; ++i)
    {
        // A stop between files reports Cancelled with an empty path.
        if (shouldStop())
        {
            post({}, Cancelled, "Cancelled");
            return jobHasFinished;
        }
        juce::String error;
        const juce::File file(m_paths[i]);
        // A null source fails with "No audio to write", since writeFile never ran to set an error.
        if (m_sources[static_cast<size_t>(i)] == nullptr
            || !writeFile(
                *m_sources[static_cast<size_t>(i)], m_sourceRate, m_targetRate, file, *formats, m_metadata, m_quality,
                [this] { return shouldStop(); }, error))
        {
            // writeFile also returns false on a stop, so the stop flag decides between Cancelled
            // and Failed.
            if (shouldStop())
                post(file.getFullPathName(), Cancelled, "Cancelled");
            else
                post(file.getFullPathName(), Failed, error.isNotEmpty() ? error : "No audio to write");
            return jobHasFinished;
        }
        setProgress(static_cast<double>(i + 1) / count);
        post(file.getFullPathName(), Written, {});
    }
    post({}, Finished, {});
    return jobHasFinished;
}

bool SaveAudioFilesJob::writeFile(juce::PositionableAudioSource& source, double sourceRate, double targetRate,
                                  const juce::File& file, juce::AudioFormatManager& formats,
                                  const juce::StringPairArray& metadata, int qualityIndex,
                                  const std::function<bool()>& shouldStop, juce::String& error)
{
    // An unknown extension, or a format that cannot write stereo, falls back to WAV.
    auto* format = formats.findFormatForFileExtension(file.getFileExtension());
    if (format == nullptr || !format->canDoStereo())
        format = formats.findFormatForFileExtension(".wav");
    if (format == nullptr)
    {
        error = "No audio format writes " + file.getFileName();
        return false;
    }

    // A file output stream appends to an existing file, so the old file is removed first.
    file.deleteFile();
    auto stream = std::unique_ptr<juce::OutputStream>(file.createOutputStream().release());
    if (stream == nullptr)
    {
        error = "Unable to write " + file.getFullPathName();
        return false;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream.get(), targetRate, 2, bitsPerSample, metadata, qualityIndex));
    if (writer == nullptr)
    {
        // The writer did not take the stream, so it is freed here before the partial file is
        // deleted.
        stream.reset();
        file.deleteFile();
        error = "Unable to write " + file.getFullPathName() + " as " + format->getFormatName();
        return false;
    }
    // Released only after success, so that the writer and this pointer never both delete it.
    stream.release(); // the writer owns it now

    // Source 48000 and target 44100 give a ratio of about 1.088; 441000 source samples become
    // floor(405168.75) = 405168 output samples.
    const double ratio = sourceRate / targetRate;
    const auto totalOut = static_cast<juce::int64>(std::floor(static_cast<double>(source.getTotalLength()) / ratio));
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioSource* input = &source;
    if (std::abs(ratio - 1.0) > 1e-9)
    {
        resampler = std::make_unique<juce::ResamplingAudioSource>(&source, false, 2);
        resampler->setResamplingRatio(ratio);
        input = resampler.get();
    }
    // Rewound so the whole source is played from its start.
    source.setNextReadPosition(0);
    input->prepareToPlay(blockSize, targetRate);

    juce::AudioBuffer<float> block(2, blockSize);
    bool ok = true;
    for (juce::int64 done = 0; done < totalOut;)
    {
        if (shouldStop != nullptr && shouldStop())
        {
            ok = false;
            break;
        }
        const int n = static_cast<int>(std::min<juce::int64>(blockSize, totalOut - done));
        // Cleared so that a short read leaves silence rather than the previous block's samples.
        block.clear();
        input->getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, n));
        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
        {
            error = "Unable to write " + file.getFullPathName() + " (disk full?)";
            ok = false;
            break;
        }
        done += n;
    }
    input->releaseResources();
    // Destroying the writer finishes the file before it is tagged or deleted.
    writer.reset();

    if (ok && file.hasFileExtension(".flac") && !writeFlacTags(file, metadata))
    {
        error = "Unable to write the tags of " + file.getFullPathName();
        ok = false;
    }
    // A stop, a failed block or failed tags all delete the file.
    if (!ok)
        file.deleteFile();
    return ok;
}

bool SaveAudioFilesJob::writeFlacTags(const juce::File& file, const juce::StringPairArray& metadata)
{
    TagLib::FLAC::File flac(file.getFullPathName().toRawUTF8());
    if (!flac.isValid())
        return false;
    // Passing true creates the comment block when the file has none.
    auto* comment = flac.xiphComment(true);
    if (comment == nullptr)
        return false;
    const auto utf8 = [](const juce::String& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); };
    // A missing key gives an empty text, which is still written as the tag.
    comment->setTitle(utf8(metadata.getValue("id3title", {})));
    comment->setArtist(utf8(metadata.getValue("id3artist", {})));
    comment->setAlbum(utf8(metadata.getValue("id3album", {})));
    return flac.save();
}
