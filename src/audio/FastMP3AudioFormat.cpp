/*
 * Offers MP3 reading under the name "MP3 file" for .mp3 files, handing each stream to
 * MP3ReaderFast::open; writing is refused by returning no writer.
 */
#include "audio/FastMP3AudioFormat.h"

#include "audio/MP3ReaderFast.h"

FastMP3AudioFormat::FastMP3AudioFormat()
    : juce::AudioFormat("MP3 file", ".mp3")
{
}

juce::Array<int> FastMP3AudioFormat::getPossibleSampleRates()
{
    // These are the MPEG-1, MPEG-2 and MPEG-2.5 sample rates.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> FastMP3AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* FastMP3AudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    // release hands ownership of the opened reader to the caller.
    return MP3ReaderFast::open(sourceStream, deleteStreamIfOpeningFails).release();
}

juce::AudioFormatWriter* FastMP3AudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
