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
    const int channels = static_cast<int>(std::min(reader->numChannels, 2u));
    juce::AudioBuffer<float> audio(channels, length);
    if (!reader->read(&audio, 0, length, 0, true, channels > 1))
    {
        error = "decoding failed: " + file.getFullPathName();
        return {};
    }
    return MonoAnalysisBuffer::build(audio, length, reader->sampleRate);
}
} // namespace AnalysisFileReader
