/*
 * Declares an MP3 format that reads mono or stereo files through MP3ReaderFast; createWriterFor
 * always returns null, so this format can never write a file.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MP3 files through MP3ReaderFast. Reading only: it writes nothing.
class FastMP3AudioFormat : public juce::AudioFormat
{
public:
    FastMP3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // The returned reader belongs to the caller.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
};
