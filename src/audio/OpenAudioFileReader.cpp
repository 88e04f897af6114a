/*
 * Opens a decoder for an audio file on disk. MP3 files first try the fast MP3 format, and then
 * every file goes to the manager's format for its extension. A reader whose audio is long enough
 * at the target rate is swapped for a memory-mapped one. openWithFormat is the shared step that
 * opens the stream and hands it to a format. Every failure leaves result null and returns a Result
 * that names the path and the reason.
 */
#include "audio/OpenAudioFileReader.h"

#include "audio/FastMP3AudioFormat.h"

juce::AudioFormat* findAudioFormatForFile(juce::AudioFormatManager& formats, const juce::File& file)
{
    auto extension = file.getFileExtension();
    // Multitrack Ogg files carry Ogg data, so the Ogg format is asked for them.
    if (extension.equalsIgnoreCase(".mogg"))
        extension = ".ogg";
    return extension.isEmpty() ? nullptr : formats.findFormatForFileExtension(extension);
}

bool shouldMemoryMapAudio(double targetSampleRate, juce::int64 lengthInSamples, int numChannels, double fileSampleRate)
{
    // A zero or negative file rate cannot be converted to the target rate, and it would divide by
    // zero below.
    if (fileSampleRate <= 0.0)
        return false;
    // The limit is 9600 seconds of samples at the target rate. For example, 48000 Hz gives
    // 460,800,000. A stereo file of 80 minutes needs exactly that, so it is not mapped; anything
    // longer is.
    const auto limit = static_cast<juce::int64>(targetSampleRate * 9600.0);
    const auto needed = static_cast<juce::int64>(targetSampleRate * static_cast<double>(lengthInSamples)
                                                 * static_cast<double>(numChannels) / fileSampleRate);
    return needed > limit;
}

namespace
{
// Null when the stream does not open (streamOpened false) or the format
// refuses it; the format deletes a stream it refuses.
std::unique_ptr<juce::AudioFormatReader> openWithFormat(juce::AudioFormat& format, const juce::File& file,
                                                        juce::String& streamError)
{
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
    {
        streamError = stream->getStatus().getErrorMessage();
        return nullptr;
    }
    // The stream is released to the format with ownership. Passing true makes the format delete
    // the stream if it refuses it.
    return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(stream.release(), true));
}
}

juce::Result openAudioFileReader(std::unique_ptr<juce::AudioFormatReader>& result, const juce::File& file,
                                 double targetSampleRate, juce::AudioFormatManager& formats)
{
    // Resetting first means every return below that fails leaves result null.
    result.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty() || !file.existsAsFile())
        return juce::Result::fail("Audio file not found: '" + path + "'");

    const bool isMp3 = file.getFileExtension().equalsIgnoreCase(".mp3");
    if (isMp3)
    {
        FastMP3AudioFormat fastMp3;
        juce::String ignored;
        // The fast reader's stream error is ignored because the registered format reopens the file
        // and reports its own error.
        result = openWithFormat(fastMp3, file, ignored);
        if (result != nullptr)
            return juce::Result::ok();
        // Not something our reader decodes: the registered MP3 format may still.
    }

    auto* format = findAudioFormatForFile(formats, file);
    if (format == nullptr && isMp3)
        return juce::Result::fail("'" + path + "' holds no MP3 audio that can be decoded");
    if (format == nullptr)
        return juce::Result::fail("No audio format reads files of type '" + file.getFileExtension() + "': '" + path
                                  + "'");

    juce::String streamError;
    result = openWithFormat(*format, file, streamError);
    // The stream error is checked before the null reader, so an unreadable file reports the
    // system's reason and not a format refusal.
    if (streamError.isNotEmpty())
        return juce::Result::fail("Cannot open '" + path + "' for reading: " + streamError);
    if (result == nullptr)
        return juce::Result::fail("'" + path + "' holds no audio that the " + format->getFormatName()
                                  + " format can read");

    if (shouldMemoryMapAudio(targetSampleRate, result->lengthInSamples, static_cast<int>(result->numChannels),
                             result->sampleRate))
    {
        // The whole file is mapped, from sample 0 to its length, with a negative length clamped to
        // 0.
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(format->createMemoryMappedReader(file));
        // Use the mapping only when it worked: a failed mapping leaves a reader
        // that reads nothing, so keep the plain one then.
        if (mapped != nullptr && mapped->mapSectionOfFile({ 0, std::max<juce::int64>(mapped->lengthInSamples, 0) }))
            result = std::move(mapped);
    }
    return juce::Result::ok();
}
