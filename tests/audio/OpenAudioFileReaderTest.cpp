/*
 * Tests openAudioFileReader and findAudioFormatForFile on real files built in a temporary folder:
 * tones written as WAV and AIFF, converted with the flac and oggenc command-line tools, and MP3s
 * made by the folder helper. Each call fills an output unique_ptr and returns a juce::Result, and
 * the tests check the reader's channel count, rate, length, concrete type and decoded sound, or
 * the wording of the error. The mapping tests use long 1000 Hz 8-bit WAVs, so the channel-seconds
 * threshold is crossed without large files. A WAV format whose mapping always fails checks that
 * the plain reader is kept.
 */
#include "audio/OpenAudioFileReader.h"
#include "audio/MP3ReaderFast.h"

#include "audio/AudioTestFiles.h"

#include <gtest/gtest.h>

namespace
{
class OpenAudioFileReaderTest : public ::testing::Test
{
protected:
    // Each test starts with a fresh manager holding the basic formats;
    // FailedMappingKeepsThePlainReader builds its own manager instead.
    void SetUp() override { m_formats.registerBasicFormats(); }

    // A WAV of `seconds` at 1000 Hz, 8 bits: long in seconds, small on disk.
    juce::File makeLongWav(const juce::String& name, int channels, int seconds)
    {
        auto file = m_files.file(name);
        juce::WavAudioFormat wav;
        // The arguments are 1000 Hz, the given channel count, 8 bits, no metadata and quality 0.
        // The writer is destroyed when the function returns, which completes the file before the
        // caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::FileOutputStream(file), 1000.0, static_cast<unsigned int>(channels), 8, {}, 0));
        // One block of 100000 frames, all 0.5, is written again and again, and std::min trims the
        // last write so exactly seconds * 1000 frames land. For example, 4801 s is 48 full blocks
        // plus one of 1000 frames.
        juce::AudioBuffer<float> block(channels, 100000);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), 0.5f, block.getNumSamples());
        for (int done = 0; done < seconds * 1000; done += block.getNumSamples())
            writer->writeFromAudioSampleBuffer(block, 0, std::min(block.getNumSamples(), seconds * 1000 - done));
        return file;
    }

    AudioTestFolder m_files;
    juce::AudioFormatManager m_formats;
};

// A WAV format whose memory mapping always fails.
class UnmappableWavFormat : public juce::WavAudioFormat
{
public:
    // Opens the file with the ordinary WAV reader only to copy its rate, channels and length into
    // FailingReader. It returns null when the file is not a readable WAV.
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader(const juce::File& file) override
    {
        std::unique_ptr<juce::AudioFormatReader> details(createReaderFor(new juce::FileInputStream(file), true));
        return details != nullptr ? new FailingReader(file, *details) : nullptr;
    }

private:
    // Built with data start 0, data length 0 and 1 byte per frame. mapSectionOfFile always reports
    // failure, so every attempt to map the file fails.
    struct FailingReader : public juce::MemoryMappedAudioFormatReader
    {
        FailingReader(const juce::File& file, const juce::AudioFormatReader& details)
            : juce::MemoryMappedAudioFormatReader(file, details, 0, 0, 1)
        {
        }
        bool mapSectionOfFile(juce::Range<juce::int64>) override { return false; }
        bool readSamples(int* const*, int, int, juce::int64, int) override { return false; }
        void getSample(juce::int64, float* result) const noexcept override { *result = 0.0f; }
    };
};
}

TEST_F(OpenAudioFileReaderTest, OpensEveryFormatTheToolsWrite)
{
    // fastMp3 says whether the reader must be an MP3ReaderFast.
    struct Case
    {
        juce::String name;
        juce::File file;
        unsigned int channels;
        double sampleRate;
        bool fastMp3;
    };

    // The paths are quoted so that folder names with spaces survive the shell command.
    auto toFlac = [&](const juce::File& wav, const juce::String& name)
    {
        auto out = m_files.file(name);
        AudioTestFolder::run("flac --silent -o " + AudioTestFolder::quoted(out) + " " + AudioTestFolder::quoted(wav));
        return out;
    };
    auto toOgg = [&](const juce::File& wav, const juce::String& name)
    {
        auto out = m_files.file(name);
        AudioTestFolder::run("oggenc --quiet -o " + AudioTestFolder::quoted(out) + " " + AudioTestFolder::quoted(wav));
        return out;
    };

    const auto mono44 = m_files.makeTone("mono44.wav", 44100, 1);
    // The PNG is passed as an extra encoder option for the tagged case, so that reader must get
    // past a large ID3v2 tag before the first audio frame.
    const auto cover
        = m_files.writeBytes("cover.png", AudioTestFolder::makePng(300, 300, juce::Colours::red, juce::Colours::blue));
    const auto stereo48 = m_files.makeTone("stereo48.wav", 48000, 2);
    const auto six44 = m_files.makeTone("six44.wav", 44100, 6);
    const auto six48 = m_files.makeTone("six48.wav", 48000, 6);
    const auto ogg48 = toOgg(stereo48, "stereo48.ogg");
    // The .mogg is a byte copy of the Ogg file, so only its extension differs.
    auto mogg = m_files.file("multitrack.mogg");
    ogg48.copyFileTo(mogg);
    // An upper-case copy of the MP3 checks that the extension is matched without regard to case.
    auto capitalMp3 = m_files.file("SHOUT.MP3");
    m_files.makeMp3("stereo48.mp3", stereo48).copyFileTo(capitalMp3);

    const Case cases[] = {
        { "WAV mono 44.1", mono44, 1, 44100, false },
        { "WAV stereo 48", stereo48, 2, 48000, false },
        { "WAV 6ch 44.1", six44, 6, 44100, false },
        { "AIFF stereo 48", m_files.makeTone("stereo48.aiff", 48000, 2), 2, 48000, false },
        { "AIFF 6ch 44.1", m_files.makeTone("six44.aiff", 44100, 6), 6, 44100, false },
        { "FLAC mono 44.1", toFlac(mono44, "mono44.flac"), 1, 44100, false },
        { "FLAC 6ch 48", toFlac(six48, "six48.flac"), 6, 48000, false },
        { "Ogg stereo 48", ogg48, 2, 48000, false },
        { "Ogg 6ch 44.1", toOgg(six44, "six44.ogg"), 6, 44100, false },
        { "Ogg as .mogg", mogg, 2, 48000, false },
        { "MP3 mono 44.1", m_files.makeMp3("mono44.mp3", mono44), 1, 44100, true },
        { "MP3 behind an ID3v2 tag with a picture",
          m_files.makeMp3("tagged.mp3", mono44, "--tt Tagged --ti " + AudioTestFolder::quoted(cover)), 1, 44100, true },
        { "MP3 stereo 48, extension in capitals", capitalMp3, 2, 48000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.file.existsAsFile());
        std::unique_ptr<juce::AudioFormatReader> reader;
        // The target rate is 44100 for every file. The reader must still report the file's own
        // rate, so the 48000 files stay at 48000.
        const auto result = openAudioFileReader(reader, c.file, 44100.0, m_formats);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.sampleRate);
        // The tones last three seconds. The slack of 2048 samples allows for frames that the
        // compressed formats add or drop.
        EXPECT_NEAR(static_cast<double>(reader->lengthInSamples), 3.0 * c.sampleRate, 2048.0);
        EXPECT_EQ(dynamic_cast<MP3ReaderFast*>(reader.get()) != nullptr, c.fastMp3);
        // None of these short files crosses the mapping threshold, so each must come back as a
        // plain reader.
        EXPECT_EQ(dynamic_cast<juce::MemoryMappedAudioFormatReader*>(reader.get()), nullptr);

        juce::AudioBuffer<float> block(static_cast<int>(c.channels), 4096);
        // Reads 4096 frames starting one second in, so the RMS check on every channel lands inside
        // the tone.
        ASSERT_TRUE(reader->read(&block, 0, 4096, static_cast<juce::int64>(c.sampleRate), true, true));
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            EXPECT_GT(block.getRMSLevel(ch, 0, 4096), 0.1f) << "channel " << ch;
    }
}

TEST_F(OpenAudioFileReaderTest, GivesNoReaderAndSaysWhyForBadInput)
{
    struct Case
    {
        juce::String name;
        juce::File file;
        juce::String messagePart;
    };
    // A directory named like a WAV must give the same "not found" message as a file that does not
    // exist.
    auto folder = m_files.file("a folder.wav");
    folder.createDirectory();
    // Random bytes under a known extension reach a decoder and must fail with "holds no audio";
    // MP3 has its own wording. An unknown extension fails earlier, and its message quotes the
    // extension.
    const Case cases[] = {
        { "missing file", m_files.file("missing.wav"), "not found" },
        { "folder", folder, "not found" },
        { "empty path", juce::File(), "not found" },
        { "unknown extension", m_files.makeRandomBytes("noise.xyz", 4096),
          "No audio format reads files of type '.xyz'" },
        { "random bytes as WAV", m_files.makeRandomBytes("noise.wav", 65536), "holds no audio" },
        { "random bytes as Ogg", m_files.makeRandomBytes("noise.ogg", 65536), "holds no audio" },
        { "random bytes as MP3", m_files.makeRandomBytes("noise.mp3", 65536), "holds no MP3 audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<juce::AudioFormatReader> reader;
        const auto result = openAudioFileReader(reader, c.file, 44100.0, m_formats);
        EXPECT_EQ(reader, nullptr);
        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.getErrorMessage().contains(c.messagePart)) << result.getErrorMessage();
        // Every case with a real path must name that path in its message. The default File has an
        // empty path, so that case is skipped.
        if (c.file != juce::File())
        {
            EXPECT_TRUE(result.getErrorMessage().contains(c.file.getFullPathName())) << result.getErrorMessage();
        }
    }
}

TEST_F(OpenAudioFileReaderTest, MemoryMapsOnlyWhenDurationTimesChannelsExceeds9600Seconds)
{
    struct Case
    {
        const char* name;
        int channels;
        int seconds;
        bool mapped;
    };
    // The threshold is strict. 1 × 9600 = 9600 channel-seconds stays plain, 1 × 9601 is mapped,
    // and 2 × 4801 = 9602 is mapped.
    const Case cases[] = {
        { "mono, exactly 9600 s", 1, 9600, false },
        { "mono, 9601 s", 1, 9601, true },
        { "stereo, 4801 s", 2, 4801, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The digits of the case name plus the channel count give a distinct file, for example
        // "mono, 9601 s" becomes "9601-1.wav".
        const auto file
            = makeLongWav(juce::String(c.name).retainCharacters("0123456789") + "-" + juce::String(c.channels) + ".wav",
                          c.channels, c.seconds);
        // The target rate cancels out: only duration and channels count.
        for (double targetRate : { 44100.0, 48000.0 })
        {
            std::unique_ptr<juce::AudioFormatReader> reader;
            ASSERT_TRUE(openAudioFileReader(reader, file, targetRate, m_formats).wasOk());
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(dynamic_cast<juce::MemoryMappedAudioFormatReader*>(reader.get()) != nullptr, c.mapped);
            // Lengths are counted in frames at the file's own 1000 Hz, not at the target rate.
            EXPECT_EQ(reader->lengthInSamples, c.seconds * 1000);

            juce::AudioBuffer<float> block(c.channels, 16);
            // Reading the last 16 frames makes a mapped reader reach the very end of the file. The
            // 8-bit 0.5 reads back within 0.01.
            ASSERT_TRUE(reader->read(&block, 0, 16, reader->lengthInSamples - 16, true, true));
            EXPECT_NEAR(block.getSample(c.channels - 1, 15), 0.5f, 0.01f);
        }
    }
}

TEST_F(OpenAudioFileReaderTest, FailedMappingKeepsThePlainReader)
{
    juce::AudioFormatManager formats;
    // The unmappable format is the only one registered and is the default, so it handles the .wav
    // file.
    formats.registerFormat(new UnmappableWavFormat(), true);
    // 2 × 4801 seconds is above the threshold, so mapping is tried and fails, and
    // openAudioFileReader must still succeed with a reader.
    const auto file = makeLongWav("long.wav", 2, 4801);

    std::unique_ptr<juce::AudioFormatReader> reader;
    ASSERT_TRUE(openAudioFileReader(reader, file, 44100.0, formats).wasOk());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(dynamic_cast<juce::MemoryMappedAudioFormatReader*>(reader.get()), nullptr);
    juce::AudioBuffer<float> block(2, 16);
    // A read from frame 1000 shows that the reader handed back decodes normally.
    ASSERT_TRUE(reader->read(&block, 0, 16, 1000, true, true));
    EXPECT_NEAR(block.getSample(1, 15), 0.5f, 0.01f);
}

TEST_F(OpenAudioFileReaderTest, FindsFormatsByExtensionIgnoringCase)
{
    struct Case
    {
        const char* fileName;
        const char* formatName; // empty: none
    };
    const Case cases[] = {
        { "a.wav", "WAV file" },         { "b.WAV", "WAV file" },
        { "c.aif", "AIFF file" },        { "d.flac", "FLAC file" },
        { "e.ogg", "Ogg-Vorbis file" },  { "f.mogg", "Ogg-Vorbis file" },
        { "g.MOGG", "Ogg-Vorbis file" }, { "h.txt", "" },
        { "noextension", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        // Only the file name is looked at; none of these files is created.
        auto* format = findAudioFormatForFile(m_formats, m_files.file(c.fileName));
        // A null format is compared as an empty name, so "h.txt" and "noextension" must find no
        // format.
        EXPECT_EQ(format != nullptr ? format->getFormatName() : juce::String(), juce::String(c.formatName));
    }
}
