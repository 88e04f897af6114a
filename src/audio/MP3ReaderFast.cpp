/*
 * Wraps libmpg123 as a JUCE AudioFormatReader that decodes MPEG audio to 32-bit float. open builds
 * the reader and runs openDecoder, which pins the output to the first frame's rate and channel
 * count and finds the length; from then on the decoder pulls its bytes through onDecoderRead and
 * onDecoderSeek from a buffered stream laid over the reader's input. readSamples seeks only when
 * the requested start differs from m_decoderPosition. It then decodes up to blockFrames
 * interleaved frames at a time into m_decodeBuffer and splits them into the caller's channels,
 * zero-filling and counting whatever the stream cannot deliver.
 */
#include "audio/MP3ReaderFast.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

// The callbacks handed to mpg123_replace_reader_handle are declared with long, so the build stops
// wherever the library's size or offset types differ and the function pointers would not match.
static_assert(std::is_same_v<mpg123_ssize_t, long> && std::is_same_v<off_t, long>,
              "the decoder callbacks are declared with long in the header");

namespace
{
void initialiseDecoderLibrary()
{
    // mpg123_init runs once per process, even when several threads open readers at the same time.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
}

std::unique_ptr<MP3ReaderFast> MP3ReaderFast::open(juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    // The constructor is private, so the reader is created with new rather than std::make_unique.
    std::unique_ptr<MP3ReaderFast> reader(new MP3ReaderFast(stream));
    if (reader->openDecoder())
        return reader;

    // The base AudioFormatReader deletes input when it is destroyed, so clearing it here hands the
    // stream back to the caller as the reader goes out of scope.
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

// The buffered stream does not own the source stream, so the base class stays its only owner.
MP3ReaderFast::MP3ReaderFast(juce::InputStream* stream)
    : juce::AudioFormatReader(stream, "MP3 file")
    , m_bufferedInput(std::make_unique<juce::BufferedInputStream>(stream, streamBufferBytes, false))
{
    // These tell JUCE callers that the int destination arrays receive float samples.
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

MP3ReaderFast::~MP3ReaderFast()
{
    closeDecoder();
    m_bufferedInput.reset(); // before the base class deletes the stream beneath it
}

bool MP3ReaderFast::openDecoder()
{
    initialiseDecoderLibrary();

    int error = MPG123_OK;
    m_decoder = mpg123_new(nullptr, &error);
    if (m_decoder == nullptr)
        return false;

    // Float output at any rate the decoder knows; quiet, since this is a library.
    mpg123_param(m_decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(m_decoder);
    const long* rates = nullptr;
    size_t numRates = 0;
    // mpg123_rates lists every rate the library can decode; each is allowed for mono and stereo
    // float output.
    mpg123_rates(&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format(m_decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // The steps run in order and stop at the first failure: install the callbacks, open with this
    // as their user data, then read the first frame's format. Anything but positive rate and
    // channels in float closes the decoder.
    if (mpg123_replace_reader_handle(m_decoder, &MP3ReaderFast::onDecoderRead, &MP3ReaderFast::onDecoderSeek, nullptr)
            != MPG123_OK
        || mpg123_open_handle(m_decoder, this) != MPG123_OK
        || mpg123_getformat(m_decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0
        || encoding != MPG123_ENC_FLOAT_32)
    {
        closeDecoder();
        return false;
    }

    // Keep the first frame's format for the whole stream, so that the
    // interleaved layout of every block is the same.
    mpg123_format_none(m_decoder);
    mpg123_format(m_decoder, rate, channels, MPG123_ENC_FLOAT_32);

    // A LAME/Xing info frame states the frame count, the encoder delay and the
    // padding; trust it, so that a file cut short still starts at the right
    // sample and its missing end shows as a short read. Without one, walk every
    // frame header (no decoding) for an exact count.
    long encoderDelay = -1;
    mpg123_getstate(m_decoder, MPG123_ENC_DELAY, &encoderDelay, nullptr);
    // An encoder delay of zero or more means an info frame was read; otherwise length 0 forces the
    // header scan below.
    off_t length = encoderDelay >= 0 ? mpg123_length(m_decoder) : 0;
    if (length <= 0)
    {
        if (mpg123_scan(m_decoder) != MPG123_OK)
        {
            closeDecoder();
            return false;
        }
        length = mpg123_length(m_decoder);
    }
    // A length still zero after the scan means no audio frames were found, so the file is
    // rejected.
    if (length <= 0)
    {
        closeDecoder();
        return false;
    }

    sampleRate = static_cast<double>(rate);
    numChannels = static_cast<unsigned int>(channels);
    lengthInSamples = length;
    // Sized for one block of interleaved frames; for stereo that is 65536 floats.
    m_decodeBuffer.resize(static_cast<size_t>(channels) * blockFrames);
    m_channelPointers.resize(static_cast<size_t>(channels));
    m_decoderPosition = 0;
    return true;
}

void MP3ReaderFast::closeDecoder()
{
    if (m_decoder == nullptr)
        return;
    mpg123_close(m_decoder);
    mpg123_delete(m_decoder);
    m_decoder = nullptr;
}

bool MP3ReaderFast::seekDecoder(int64_t frame)
{
    if (m_decoder == nullptr)
        return false;
    // mpg123_seek returns the sample it reached. The position follows it even when it falls short,
    // so the next read stays in step, but only an exact landing counts as success.
    const off_t reached = mpg123_seek(m_decoder, static_cast<off_t>(frame), SEEK_SET);
    if (reached < 0)
        return false;
    m_decoderPosition = reached;
    return reached == frame;
}

int MP3ReaderFast::decodeBlock(int numFrames)
{
    if (m_decoder == nullptr)
        return 0;

    // For stereo a frame is 8 bytes, so a full block of 32768 frames asks for 262144 bytes.
    const size_t frameBytes = sizeof(float) * numChannels;
    auto* destination = reinterpret_cast<unsigned char*>(m_decodeBuffer.data());
    const size_t wanted = frameBytes * static_cast<size_t>(numFrames);
    size_t filled = 0;
    while (filled < wanted)
    {
        size_t done = 0;
        const int result = mpg123_read(m_decoder, destination + filled, wanted - filled, &done);
        filled += done;
        // A new-format notice cannot change the layout, since the format was pinned at opening, so
        // reading goes on; OK with no bytes would otherwise loop forever.
        if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0))
            continue;
        break; // the end of the stream, or a stream that cannot be decoded further
    }
    // A trailing partial frame is dropped by the integer division and is not counted as delivered.
    const int frames = static_cast<int>(filled / frameBytes);
    m_decoderPosition += frames;
    return frames;
}

bool MP3ReaderFast::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;

    const int channels = static_cast<int>(numChannels);
    auto clearFrom = [&](int offset, int count)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::memset(reinterpret_cast<float*>(destChannels[ch]) + offset, 0, sizeof(float) * count);
    };

    // If the seek fails, the whole request is zeroed and counted as missing.
    if (startSampleInFile != m_decoderPosition && !seekDecoder(startSampleInFile))
    {
        clearFrom(startOffsetInDestBuffer, numSamples);
        m_samplesMissing += numSamples;
        return false;
    }

    int offset = startOffsetInDestBuffer;
    int remaining = numSamples;
    while (remaining > 0)
    {
        const int wanted = std::min(remaining, blockFrames);
        const int got = decodeBlock(wanted);

        // File channels without a destination get a null pointer and are skipped; destination
        // channels beyond the file's channels are left untouched.
        for (int ch = 0; ch < channels; ++ch)
            m_channelPointers[static_cast<size_t>(ch)] = ch < numDestChannels && destChannels[ch] != nullptr
                ? reinterpret_cast<float*>(destChannels[ch]) + offset
                : nullptr;

        const float* interleaved = m_decodeBuffer.data();
        // Mono copies directly and stereo de-interleaves into both sides when both are present;
        // any other layout takes the general per-channel loop.
        if (channels == 1)
        {
            if (auto* mono = m_channelPointers[0])
                std::memcpy(mono, interleaved, sizeof(float) * static_cast<size_t>(got));
        }
        else if (channels == 2 && m_channelPointers[0] != nullptr && m_channelPointers[1] != nullptr)
        {
            float* left = m_channelPointers[0];
            float* right = m_channelPointers[1];
            for (int i = 0; i < got; ++i)
            {
                left[i] = interleaved[2 * i];
                right[i] = interleaved[2 * i + 1];
            }
        }
        else
        {
            for (int i = 0; i < got; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    if (auto* dest = m_channelPointers[static_cast<size_t>(ch)])
                        dest[i] = interleaved[i * channels + ch];
        }

        offset += got;
        remaining -= got;
        if (got < wanted)
        {
            // The stream ended early. Zero the rest instead of leaving whatever
            // the destination held, and say so.
            clearFrom(offset, remaining);
            m_samplesMissing += remaining;
            return false;
        }
    }
    return true;
}

long MP3ReaderFast::onDecoderRead(void* userData, void* destination, size_t numBytes)
{
    auto& stream = *static_cast<MP3ReaderFast*>(userData)->m_bufferedInput;
    // InputStream::read takes an int, so a larger request is clamped and the decoder asks again
    // for the rest.
    const auto count
        = static_cast<int>(std::min<size_t>(numBytes, static_cast<size_t>(std::numeric_limits<int>::max())));
    const int read = stream.read(destination, count);
    // Any negative result is reported to the decoder as a read error.
    return read < 0 ? -1 : read;
}

// Turns the SEEK_SET, SEEK_CUR or SEEK_END origin into an absolute position in the buffered stream
// and returns the position reached. A stream of unknown length cannot seek from its end, and a
// negative target or failed setPosition returns -1.
long MP3ReaderFast::onDecoderSeek(void* userData, long offset, int origin)
{
    auto& stream = *static_cast<MP3ReaderFast*>(userData)->m_bufferedInput;
    juce::int64 target = offset;
    if (origin == SEEK_CUR)
        target += stream.getPosition();
    else if (origin == SEEK_END)
    {
        const auto total = stream.getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    if (target < 0 || !stream.setPosition(target))
        return -1;
    return static_cast<long>(stream.getPosition());
}
