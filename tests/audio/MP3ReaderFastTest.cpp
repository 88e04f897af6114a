#include "audio/MP3ReaderFast.h"
#include "audio/FastMP3AudioFormat.h"

#include "audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float tolerance = 1.0e-4f;

std::unique_ptr<MP3ReaderFast> openMp3(const juce::File& file)
{
    return MP3ReaderFast::open(new juce::FileInputStream(file), true);
}

// Reads numSamples from startSample through readSamples itself, into a
// destination that starts out full of 7s so that unwritten samples show.
struct DirectRead
{
    juce::AudioBuffer<float> buffer;
    bool ok = false;
};

DirectRead readDirect(MP3ReaderFast& reader, juce::int64 startSample, int numSamples)
{
    DirectRead result { juce::AudioBuffer<float>(static_cast<int>(reader.numChannels), numSamples), false };
    for (int ch = 0; ch < result.buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill(result.buffer.getWritePointer(ch), 7.0f, numSamples);
    result.ok = reader.readSamples(reinterpret_cast<int* const*>(result.buffer.getArrayOfWritePointers()),
                                   result.buffer.getNumChannels(), 0, startSample, numSamples);
    return result;
}

// Largest difference between a stretch of `actual` and `expected` from expectedStart on.
float maxDifference(const juce::AudioBuffer<float>& actual, int actualStart, const juce::AudioBuffer<float>& expected,
                    int expectedStart, int count)
{
    float worst = 0.0f;
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        for (int i = 0; i < count; ++i)
            worst = std::max(
                worst, std::abs(actual.getSample(ch, actualStart + i) - expected.getSample(ch, expectedStart + i)));
    return worst;
}

class MP3ReaderFastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_stereoMp3 = m_files.makeMp3("stereo44.mp3", m_files.makeTone("stereo44.wav", 44100, 2));
        m_monoMp3 = m_files.makeMp3("mono48.mp3", m_files.makeTone("mono48.wav", 48000, 1));
        ASSERT_TRUE(m_stereoMp3.existsAsFile());
        ASSERT_TRUE(m_monoMp3.existsAsFile());
    }

    // What the mpg123 command-line decoder makes of the same file.
    std::unique_ptr<juce::AudioBuffer<float>> referenceDecode(const juce::File& mp3)
    {
        auto wav = mp3.withFileExtension("ref.wav");
        AudioTestFolder::run("mpg123 -q -w " + AudioTestFolder::quoted(wav) + " " + AudioTestFolder::quoted(mp3));
        return readWithFramework(wav);
    }

    AudioTestFolder m_files;
    juce::File m_stereoMp3;
    juce::File m_monoMp3;
};
}

TEST_F(MP3ReaderFastTest, DecodesLikeTheCommandLineDecoder)
{
    struct Case
    {
        const char* name;
        juce::File file;
        unsigned int channels;
        double sampleRate;
    };
    // Without lame's info frame the length comes from walking the frame headers.
    const auto withoutInfoFrame = m_files.makeMp3("noinfo.mp3", m_files.file("stereo44.wav"), "-t");
    const Case cases[] = { { "stereo 44.1 kHz", m_stereoMp3, 2, 44100.0 },
                           { "mono 48 kHz", m_monoMp3, 1, 48000.0 },
                           { "no info frame", withoutInfoFrame, 2, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto reference = referenceDecode(c.file);
        ASSERT_NE(reference, nullptr);
        auto reader = openMp3(c.file);
        ASSERT_NE(reader, nullptr);

        EXPECT_EQ(reader->getFormatName(), "MP3 file");
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.sampleRate);
        EXPECT_TRUE(reader->usesFloatingPointData);
        // The encoder delay and padding are gone, as in the command-line decoder's output.
        ASSERT_EQ(reader->lengthInSamples, reference->getNumSamples());

        // Several blocks of 32768 frames in one call.
        juce::AudioBuffer<float> decoded(static_cast<int>(reader->numChannels), reference->getNumSamples());
        ASSERT_TRUE(reader->read(&decoded, 0, decoded.getNumSamples(), 0, true, true));
        EXPECT_LT(maxDifference(decoded, 0, *reference, 0, decoded.getNumSamples()), tolerance);
        EXPECT_GT(decoded.getRMSLevel(0, 0, decoded.getNumSamples()), 0.1f);
        if (c.channels == 2)
        {
            juce::AudioBuffer<float> difference(1, decoded.getNumSamples());
            difference.copyFrom(0, 0, decoded, 0, 0, decoded.getNumSamples());
            difference.addFrom(0, 0, decoded, 1, 0, decoded.getNumSamples(), -1.0f);
            EXPECT_GT(difference.getMagnitude(0, decoded.getNumSamples()), 0.1f)
                << "left and right carry different tones";
        }
        EXPECT_EQ(reader->getNumSamplesMissing(), 0);
    }
}

TEST_F(MP3ReaderFastTest, ContinuesAcrossCallsAndSeeksForOtherPositions)
{
    auto whole = openMp3(m_stereoMp3);
    ASSERT_NE(whole, nullptr);
    const auto length = static_cast<int>(whole->lengthInSamples);
    const auto expected = readDirect(*whole, 0, length);
    ASSERT_TRUE(expected.ok);

    // Consecutive calls continue where the last one ended, whatever the split
    // (70000 frames take three decoder blocks: 32768, 32768 and 4464).
    auto reader = openMp3(m_stereoMp3);
    int position = 0;
    for (int size : { 1, 1151, 70000, 4464, 333 })
    {
        SCOPED_TRACE(size);
        const auto part = readDirect(*reader, position, size);
        ASSERT_TRUE(part.ok);
        EXPECT_EQ(maxDifference(part.buffer, 0, expected.buffer, position, size), 0.0f);
        position += size;
    }

    // Other start positions are honoured, backwards and forwards, and asking
    // twice for the same position gives the same audio.
    for (int start : { 1000, 1000, 100000, 50, 120000 })
    {
        SCOPED_TRACE(start);
        const auto part = readDirect(*reader, start, 4096);
        ASSERT_TRUE(part.ok);
        EXPECT_LT(maxDifference(part.buffer, 0, expected.buffer, start, 4096), tolerance);
    }
}

TEST_F(MP3ReaderFastTest, ReadingPastTheEndZeroFillsAndReportsAShortRead)
{
    auto reader = openMp3(m_monoMp3);
    ASSERT_NE(reader, nullptr);
    const auto length = reader->lengthInSamples;
    const auto tail = readDirect(*openMp3(m_monoMp3), length - 1000, 1000);
    ASSERT_TRUE(tail.ok);

    const auto overshoot = readDirect(*reader, length - 1000, 40000);
    EXPECT_FALSE(overshoot.ok);
    EXPECT_EQ(maxDifference(overshoot.buffer, 0, tail.buffer, 0, 1000), 0.0f);
    EXPECT_EQ(overshoot.buffer.getMagnitude(0, 1000, 39000), 0.0f) << "nothing of the previous contents is left";
    EXPECT_EQ(reader->getNumSamplesMissing(), 39000);
}

TEST_F(MP3ReaderFastTest, TruncatedFileEndsEarlyWithTheRestZero)
{
    auto full = openMp3(m_stereoMp3);
    ASSERT_NE(full, nullptr);
    const auto fullLength = static_cast<int>(full->lengthInSamples);
    const auto expected = readDirect(*full, 0, fullLength);

    // Cut in the middle of a frame.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(m_stereoMp3.loadFileAsData(bytes));
    auto truncated = m_files.file("truncated.mp3");
    truncated.replaceWithData(bytes.getData(), bytes.getSize() * 55 / 100 + 7);

    // The length comes from the encoder's info frame, which still counts the whole song.
    auto reader = openMp3(truncated);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, fullLength);

    const auto decoded = readDirect(*reader, 0, fullLength);
    EXPECT_FALSE(decoded.ok);
    const auto missing = static_cast<int>(reader->getNumSamplesMissing());
    const int delivered = fullLength - missing;
    EXPECT_GT(delivered, fullLength / 2);
    EXPECT_LT(delivered, fullLength * 6 / 10);
    // What was decoded is the start of the song, encoder delay removed as in the
    // whole file (the last frame before the cut may differ: its successor that
    // completes the overlap is missing).
    EXPECT_LT(maxDifference(decoded.buffer, 0, expected.buffer, 0, delivered - 2 * 1152), tolerance);
    EXPECT_EQ(decoded.buffer.getMagnitude(delivered, missing), 0.0f);
}

TEST_F(MP3ReaderFastTest, DataThatIsNotMp3GivesNoReader)
{
    struct Case
    {
        const char* name;
        juce::File file;
    };
    const Case cases[] = {
        { "random bytes 1", m_files.makeRandomBytes("random1.mp3", 65536, 1) },
        { "random bytes 2", m_files.makeRandomBytes("random2.mp3", 65536, 2) },
        { "random bytes 3", m_files.makeRandomBytes("random3.mp3", 4096, 3) },
        { "empty", m_files.writeBytes("empty.mp3", {}) },
        { "text", m_files.writeBytes("text.mp3", juce::MemoryBlock("not an mp3 at all", 17)) },
        { "WAV", m_files.makeTone("wave.wav", 44100, 2, 0.5) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<juce::FileInputStream>(c.file);
        ASSERT_TRUE(stream->openedOk());
        // Told not to delete the stream on failure, the reader leaves it to us.
        EXPECT_EQ(MP3ReaderFast::open(stream.get(), false), nullptr);
        EXPECT_EQ(stream->getTotalLength(), c.file.getSize());

        FastMP3AudioFormat format;
        EXPECT_EQ(format.createReaderFor(new juce::FileInputStream(c.file), true), nullptr);
    }
}

TEST_F(MP3ReaderFastTest, FormatReadsMp3FilesOnly)
{
    FastMP3AudioFormat format;
    EXPECT_EQ(format.getFormatName(), "MP3 file");
    EXPECT_EQ(format.getFileExtensions(), juce::StringArray(".mp3"));
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(m_monoMp3), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<MP3ReaderFast*>(reader.get()), nullptr);
    juce::MemoryOutputStream out;
    EXPECT_EQ(format.createWriterFor(&out, 44100.0, 2, 16, {}, 0), nullptr);
}
