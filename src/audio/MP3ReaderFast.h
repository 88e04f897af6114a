#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

struct mpg123_handle_struct;

// Our own MP3 reader on libmpg123. The loading job reads a file once from its
// first to its last sample, so reading is tuned for that: a 32 KB buffered
// stream, blocks of 32768 frames decoded straight to float. The length is found
// at opening without decoding audio: from the encoder's info frame when there
// is one, else by walking the frame headers. The encoder delay and padding
// that LAME records are removed (gapless decoding), so sample 0 is the first
// sample the encoder was given.
//
// A read that continues where the previous one ended never seeks; any other
// start position seeks the decoder first.
class MP3ReaderFast : public juce::AudioFormatReader
{
public:
    static constexpr int blockFrames = 32768;
    static constexpr int streamBufferBytes = 32768;

    // A reader, or null when the stream holds no decodable MPEG audio. With
    // deleteStreamIfOpeningFails false, a failed open leaves the stream to the caller.
    static std::unique_ptr<MP3ReaderFast> open(juce::InputStream* stream, bool deleteStreamIfOpeningFails);

    ~MP3ReaderFast() override;

    // Writes numSamples float frames to the destinations (float arrays passed
    // as the framework's int pointers). When the stream ends before all of them
    // are decoded, the rest of the destinations is zeroed, the shortfall is
    // added to getNumSamplesMissing() and the call returns false.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    // Frames that reads asked for but the stream could not deliver.
    int64_t getNumSamplesMissing() const { return m_samplesMissing; }

private:
    explicit MP3ReaderFast(juce::InputStream* stream);

    bool openDecoder();
    void closeDecoder();
    bool seekDecoder(int64_t frame);
    // Decodes up to numFrames interleaved frames into m_decodeBuffer; returns the count.
    int decodeBlock(int numFrames);

    static long onDecoderRead(void* userData, void* destination, size_t numBytes);
    static long onDecoderSeek(void* userData, long offset, int origin);

    std::unique_ptr<juce::BufferedInputStream> m_bufferedInput;
    mpg123_handle_struct* m_decoder = nullptr;
    std::vector<float> m_decodeBuffer;
    std::vector<float*> m_channelPointers;
    int64_t m_decoderPosition = 0; // the next frame the decoder delivers
    int64_t m_samplesMissing = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MP3ReaderFast)
};
