/*
 * Opens an audio file with the basic formats and rejects lengths beyond int range and files
 * without channels. It then lets MonoAnalysisBuffer::build pull the samples through a callback
 * that decodes each range into one reused block buffer.
 */
#include "analysis/AnalysisFileReader.h"

#include "audio/OpenAudioFileReader.h"

#include <algorithm>
#include <limits>

namespace AnalysisFileReader
{
MonoAnalysisBuffer::Ptr read(const juce::File& file, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader;
    const auto opened = openAudioFileReader(reader, file, 44100.0, formats);
    // A reader can be null without a failed result; each case gets its own error text.
    if (opened.failed() || reader == nullptr)
    {
        error = opened.failed() ? opened.getErrorMessage() : juce::String("cannot read ") + file.getFullPathName();
        return {};
    }
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels < 1)
    {
        error = "unsupported audio length or channel count: " + file.getFullPathName();
        return {};
    }
    const int length = static_cast<int>(reader->lengthInSamples);
    // Beyond two channels only the first two are read. For mono, channels - 1 is 0, so right
    // points at the same channel as left.
    const int channels = static_cast<int>(std::min(reader->numChannels, 2u));
    // Decoded a block at a time: the whole file at its own rate is never held.
    juce::AudioBuffer<float> block(channels, std::min(length, MonoAnalysisBuffer::blockSamples));
    auto buffer = MonoAnalysisBuffer::build(
        [&](int start, int count, const float*& left, const float*& right)
        {
            // Each count requested must fit the block, which holds at most blockSamples frames. A
            // failed read is passed back to build as false.
            if (!reader->read(&block, 0, count, start, true, channels > 1))
                return false;
            left = block.getReadPointer(0);
            right = block.getReadPointer(channels - 1);
            return true;
        },
        channels, length, reader->sampleRate);
    if (buffer == nullptr)
        error = "decoding failed: " + file.getFullPathName();
    return buffer;
}
} // namespace AnalysisFileReader
