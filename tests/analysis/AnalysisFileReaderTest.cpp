#include "analysis/AnalysisFileReader.h"
#include "audio/AudioTestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Read block by block, a file gives the same analysis buffer, bit for bit, as
// the whole file decoded first; files of several blocks, down- and upsampled.
TEST(AnalysisFileReader, BlockwiseReadingEqualsTheWholeDecodedFile)
{
    AudioTestFolder folder;
    struct Case
    {
        const char* name;
        int rate;
        int channels;
        double seconds;
    };
    const Case cases[] = {
        { "stereo.wav", 44100, 2, 4.1 },
        { "mono8k.wav", 8000, 1, 9.3 },
        { "short.wav", 48000, 2, 0.01 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.makeTone(c.name, c.rate, c.channels, c.seconds);
        const auto whole = readWithFramework(file);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(whole->getNumChannels(), c.channels);
        const auto expected = MonoAnalysisBuffer::build(*whole, whole->getNumSamples(), c.rate);

        juce::String error;
        const auto read = AnalysisFileReader::read(file, error);
        ASSERT_NE(read, nullptr) << error;
        ASSERT_NE(expected, nullptr);
        EXPECT_GT(read->size(), 4u);
        EXPECT_TRUE(*read == *expected);
    }

    juce::String error;
    EXPECT_EQ(AnalysisFileReader::read(folder.makeRandomBytes("noise.wav", 5000), error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}
} // namespace
