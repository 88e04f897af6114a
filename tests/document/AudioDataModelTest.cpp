/*
 * Checks the audio data model and the helpers it uses. The tests cover a fresh model's tree and
 * accessors, installing and clearing a primary source with listener notifications, the waveform
 * summary's block arithmetic, the mono 11025 Hz analysis buffer, and resampling 48 kHz audio to
 * 44.1 kHz. The analysis buffer tests check its length, its 0.99 normalisation, its channel
 * mixing, its caching, its use of the stem mixer and its sharing across threads. Helpers at the
 * top build sine buffers and in-memory sources, and measure peaks and upward crossings of the
 * results. Each test builds its own model and sources, so the tests share no state and can run in
 * any order.
 */
#include "document/AudioDataModel.h"

#include "audio/MultiMixer.h"
#include "audio/OpenAudioFileReader.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SpeexResampler.h"
#include "core/Identifiers.h"
#include "document/MonoAnalysisBuffer.h"
#include "document/WaveformBlockLayout.h"

#include "../audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// 2π in double precision, used both to build the sines and to form the reference values the
// resampled output is compared with.
constexpr double twoPi = 6.283185307179586;

// Writes the same sine into every channel, starting at phase 0: sample i is gain * sin(2π f i /
// rate), so 440 Hz at 44100 Hz repeats about every 100.2 samples.
juce::AudioBuffer<float> makeSine(int channels, int numSamples, double frequency, double rate, float gain)
{
    // The buffer is not cleared, because the loops below write every sample of every channel.
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, gain * static_cast<float>(std::sin(twoPi * frequency * i / rate)));
    return buffer;
}

// Wraps a copy of the samples in a shared reference-counted buffer, so the source can play the
// whole length at once. The rate defaults to 44100 Hz, the rate of a fresh model.
std::shared_ptr<ProgressableMemoryAudioSource> makeSource(juce::AudioBuffer<float> samples, double rate = 44100.0)
{
    ReferenceCountedBuffer::Ptr shared(
        new ReferenceCountedBuffer("song", rate, samples.getNumChannels(), samples.getNumSamples()));
    shared->buffer.makeCopyOf(samples);
    // Declares every sample loaded up front, so no test waits on a progressive fill.
    shared->setNumSamplesLoaded(samples.getNumSamples());
    return std::make_shared<ProgressableMemoryAudioSource>(shared, rate);
}

double peakOf(const std::vector<double>& values)
{
    double peak = 0.0;
    for (double v : values)
        peak = std::max(peak, std::abs(v));
    return peak;
}

// Rises from below -0.5 to above 0.5: one per period of a full-scale sine, and
// deaf to the filter's tiny ripple around zero.
int upwardCrossings(const std::vector<double>& values, size_t begin, size_t end)
{
    int count = 0;
    // low latches when a value falls below -0.5 and is reset by the next value above 0.5. For
    // -0.6, 0.2, 0.6, -0.7, 0.9 the count is 2, and wobbling around zero in between adds nothing.
    bool low = false;
    for (size_t i = begin; i < end; ++i)
    {
        if (values[i] < -0.5)
            low = true;
        else if (low && values[i] > 0.5)
        {
            low = false;
            ++count;
        }
    }
    return count;
}

// Keeps one entry per notification in three parallel vectors, so index k of each belongs to the
// k-th call. isMixer is not kept.
struct ListenerRecord : AudioDataModel::Listener
{
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double length, bool isMixer,
                                     int status) override
    {
        sources.push_back(source);
        lengths.push_back(length);
        statuses.push_back(status);
    }
    std::vector<AudioDataModel::SourcePtr> sources;
    std::vector<double> lengths;
    std::vector<int> statuses;
};
} // namespace

TEST(AudioDataModelTest, FreshModelHoldsOnlyTheSongRateAndNoAudio)
{
    AudioDataModel model;

    const auto& tree = model.GetTree();
    EXPECT_EQ(tree.getType(), IDs::AudioData);
    // ASSERT stops the test here, because a tree with extra defaults would make the property
    // checks below meaningless.
    ASSERT_EQ(tree.getNumProperties(), 1);
    EXPECT_EQ(static_cast<double>(tree.getProperty(IDs::sampleRate)), 44100.0);

    EXPECT_EQ(model.getSampleRate(), 44100.0);
    EXPECT_TRUE(model.getAudioFilename().isEmpty());
    EXPECT_EQ(model.getAudioLength(), 0.0);
    EXPECT_EQ(model.getPrimarySource(), nullptr);
    EXPECT_EQ(model.getStemMixer(), nullptr);
    EXPECT_EQ(model.getThumbnailModel(), nullptr);
}

TEST(AudioDataModelTest, InstallingAndClearingASourceUpdatesLengthAndListeners)
{
    AudioDataModel model;
    ListenerRecord record;
    model.addListener(&record);

    auto source = makeSource(makeSine(2, 88200, 440.0, 44100.0, 0.5f));
    model.setPrimaryAudioSource("/songs/a.wav", source, false, 0);
    EXPECT_EQ(model.getAudioFilename(), "/songs/a.wav");
    // 88200 samples at 44100 Hz give a length of 2.0 seconds.
    EXPECT_DOUBLE_EQ(model.getAudioLength(), 2.0);
    EXPECT_EQ(model.getPrimarySource(), source);

    model.clearAudio();
    EXPECT_EQ(model.getPrimarySource(), nullptr);
    EXPECT_EQ(model.getAudioLength(), 0.0);
    EXPECT_EQ(model.getAudioFilename(), "/songs/a.wav"); // the name survives emptying
    // One notification for the install and one for the clear. Index 1 is the clear, which reports
    // no source and a length of 0.
    ASSERT_EQ(record.statuses.size(), 2u);
    EXPECT_EQ(record.statuses[1], 6);
    EXPECT_EQ(record.sources[1], nullptr);
    EXPECT_EQ(record.lengths[1], 0.0);
    model.removeListener(&record);
}

// --- Waveform summary block arithmetic ------------------------------------

TEST(AudioDataModelWaveformBlocksTest, BlockCountsAreExactCeilingsAndNeverZero)
{
    // The expected count is ceil(numSamples / blockSize), and never less than 1.
    struct Case
    {
        int64_t numSamples;
        int64_t blockSize;
        int64_t blocks;
    };
    // For example, 1025 / 1024 rounds up to 2. (2^31 + 1) / 1024 gives 2^21 + 1, which needs
    // 64-bit arithmetic because the sample count is past the int range.
    const Case cases[] = {
        { 0, 1024, 1 },
        { 1, 1024, 1 },
        { 1024, 1024, 1 },
        { 1025, 1024, 2 },
        // 2^24 + 1 is not a float: in single precision it rounds to 2^24 and gives 16384.
        { 16777217, 1024, 16385 },
        { (int64_t(1) << 31) + 1, 1024, (int64_t(1) << 21) + 1 },
        { 5, 0, 5 }, // a block size of 0 counts as 1
    };
    for (const auto& c : cases)
    {
        // Labels any failure with the case's numbers.
        SCOPED_TRACE(testing::Message() << c.numSamples << " / " << c.blockSize);
        EXPECT_EQ(WaveformBlockLayout::numBlocks(c.numSamples, c.blockSize), c.blocks);
    }
}

TEST(AudioDataModelWaveformBlocksTest, OverviewBlockSizeIsAtLeastOne)
{
    // The expected sizes fit ceil(n / 2000) with a minimum of 1. For example, 16777217 / 2000 =
    // 8388.6 gives 8389, and 16777217 samples in blocks of 8389 make exactly 2000 blocks, the
    // limit.
    const std::pair<int64_t, int64_t> cases[] = { { 0, 1 }, { 1, 1 }, { 2000, 1 }, { 2001, 2 }, { 16777217, 8389 } };
    for (const auto& [numSamples, blockSize] : cases)
    {
        SCOPED_TRACE(numSamples);
        EXPECT_EQ(WaveformBlockLayout::overviewBlockSize(numSamples), blockSize);
        // Never more than 2000 blocks, and the last sample always has a block.
        const auto blocks = WaveformBlockLayout::numBlocks(numSamples, blockSize);
        EXPECT_LE(blocks, 2000);
        if (numSamples > 0)
        {
            // If the last sample's block index is below the count, every sample falls inside the
            // array.
            EXPECT_LT(WaveformBlockLayout::blockOf(numSamples - 1, blockSize), blocks);
        }
    }
}

// Every sample of a 2^24 + 1 sample song written into a summary array sized by the
// block count: the sanitizer pass reports any write past its end.
TEST(AudioDataModelWaveformBlocksTest, SummaryOfMoreThan2To24SamplesStaysInsideItsArray)
{
    // 2^24 + 1, the first sample count a float cannot hold exactly.
    constexpr int64_t numSamples = 16777217;
    // Runs once with the fixed detail block size and once with the overview size derived for this
    // length.
    for (const int64_t blockSize :
         { int64_t(WaveformBlockLayout::detailBlockSize), WaveformBlockLayout::overviewBlockSize(numSamples) })
    {
        SCOPED_TRACE(blockSize);
        const auto blocks = WaveformBlockLayout::numBlocks(numSamples, blockSize);
        // make_unique of an array value-initialises it to zeros, so the check after the loop can
        // tell whether the last block was written.
        auto peaks = std::make_unique<juce::int8[]>(static_cast<size_t>(blocks)); // exact size, no slack
        for (int64_t s = 0; s < numSamples; ++s)
        {
            const auto block = WaveformBlockLayout::blockOf(s, blockSize);
            // ASSERT stops at the first stray sample instead of logging millions of failures.
            ASSERT_LT(block, blocks) << "sample " << s;
            peaks[static_cast<size_t>(block)] = 1;
        }
        // A 1 in the last block shows the final samples map to it rather than past it.
        EXPECT_EQ(peaks[static_cast<size_t>(blocks - 1)], 1);
    }
}

// --- Mono 11025 Hz analysis buffer ------------------------------------------

TEST(AudioDataModelAnalysisBufferTest, LengthIsQuarterRoundedPlusFourAndPeakIs099)
{
    // The lengths include the empty and tiny cases and one second. 44102 / 4 = 11025.5 rounds away
    // from zero to 11026, and 123457 / 4 = 30864.25 rounds to 30864.
    const int lengths[] = { 0, 1, 2, 3, 44100, 44102, 123457 };
    for (const int n : lengths)
    {
        SCOPED_TRACE(n);
        const auto buffer = makeSine(1, n, 440.0, 44100.0, 0.3f);
        const auto result = MonoAnalysisBuffer::build(buffer, n, 44100.0);
        ASSERT_NE(result, nullptr);
        // For example, 44100 input samples give 11025 + 4 = 11029 entries.
        EXPECT_EQ(static_cast<int64_t>(result->size()), std::llround(n / 4.0) + 4);
        // The 4 slack entries are never reached.
        for (size_t i = result->size() - 4; i < result->size(); ++i)
            EXPECT_EQ((*result)[i], 0.0);
        // Shorter inputs hold under a second of tone, too little for a stable crossing count.
        if (n >= 44100)
        {
            // The input gain is 0.3, yet the peak is 0.99, so the buffer is rescaled to that peak.
            EXPECT_NEAR(peakOf(*result), 0.99, 1e-12);
            // Still a 440 Hz tone: about 440 periods per second.
            EXPECT_NEAR(upwardCrossings(*result, 0, 11025), 440, 2);
        }
    }
}

TEST(AudioDataModelAnalysisBufferTest, SilenceStaysZeroInsteadOfDividingByZero)
{
    juce::AudioBuffer<float> silence(2, 44100);
    silence.clear();
    const auto result = MonoAnalysisBuffer::build(silence, 44100, 44100.0);
    ASSERT_NE(result, nullptr);
    // ASSERT here ensures the loop below runs over a buffer of the right size.
    ASSERT_EQ(result->size(), 11025u + 4u);
    for (double v : *result)
        ASSERT_EQ(v, 0.0);
}

TEST(AudioDataModelAnalysisBufferTest, MixesTheFirstTwoChannelsAndIgnoresTheRest)
{
    // Left and right in opposite phase cancel; a loud third channel must not count.
    auto buffer = makeSine(3, 22050, 440.0, 44100.0, 0.5f);
    // Negating channel 1 makes each right sample the exact opposite of the left, so their sum is
    // zero.
    buffer.applyGain(1, 0, buffer.getNumSamples(), -1.0f);
    auto withNoise = buffer;
    // The fixed seed makes the noise the same on every run.
    juce::Random random(7);
    for (int i = 0; i < withNoise.getNumSamples(); ++i)
        withNoise.setSample(2, i, random.nextFloat() * 2.0f - 1.0f);
    const auto cancelled = MonoAnalysisBuffer::build(withNoise, withNoise.getNumSamples(), 44100.0);
    ASSERT_NE(cancelled, nullptr);
    // Exactly 0: the first two channels cancel, and the noise in channel 2 would have made any
    // peak non-zero.
    EXPECT_EQ(peakOf(*cancelled), 0.0);

    // Left only: the mix is half the left channel, then normalised to 0.99 anyway.
    buffer.clear(1, 0, buffer.getNumSamples());
    const auto leftOnly = MonoAnalysisBuffer::build(buffer, buffer.getNumSamples(), 44100.0);
    EXPECT_NEAR(peakOf(*leftOnly), 0.99, 1e-12);
}

TEST(AudioDataModelAnalysisBufferTest, ModelCachesTheBufferUntilClearAudio)
{
    AudioDataModel model;
    EXPECT_EQ(model.monoAnalysisBuffer11k(), nullptr); // nothing loaded

    model.setPrimaryAudioSource("song.wav", makeSource(makeSine(2, 44100, 440.0, 44100.0, 0.5f)), false, 2);
    const auto first = model.monoAnalysisBuffer11k();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), 11025u + 4u);
    // The same pointer on a second call shows the cached buffer is returned rather than rebuilt.
    EXPECT_EQ(model.monoAnalysisBuffer11k(), first);

    model.clearAudio();
    EXPECT_EQ(model.monoAnalysisBuffer11k(), nullptr);
    // The caller's copy outlives the cache.
    EXPECT_NEAR(peakOf(*first), 0.99, 1e-12);

    model.setPrimaryAudioSource("other.wav", makeSource(makeSine(1, 4410, 220.0, 44100.0, 0.5f)), false, 2);
    const auto second = model.monoAnalysisBuffer11k();
    ASSERT_NE(second, nullptr);
    // 4410 / 4 = 1102.5, which rounds to 1103, plus 4 gives 1107.
    EXPECT_EQ(second->size(), 1103u + 4u);
}

// For stems the buffer holds what the mixer plays (gains, pans and mutes applied) from its start,
// and computing it leaves the mixer where it was.
TEST(AudioDataModelAnalysisBufferTest, StemsGiveTheMixerOutputAndKeepItsPosition)
{
    // Track 0 is stereo, with 440 Hz on the left and, after the copy below, 660 Hz on the right.
    auto leftAndRight = makeSine(2, 30000, 440.0, 44100.0, 0.5f);
    const auto right = makeSine(1, 30000, 660.0, 44100.0, 0.5f);
    leftAndRight.copyFrom(1, 0, right, 0, 0, right.getNumSamples());
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    // The third track is 20000 samples long, shorter than the others, so the mix must also handle
    // a track that ends early.
    mixer->setTracks({ makeSource(leftAndRight), makeSource(makeSine(1, 30000, 1000.0, 44100.0, 0.9f)),
                       makeSource(makeSine(1, 20000, 150.0, 44100.0, 0.4f)) },
                     { 2, 1, 1 });
    mixer->setTrackPan(0, -1.0f); // only its 440 Hz left side is heard
    // Muting removes the loud 0.9-gain 1000 Hz track entirely.
    mixer->setTrackMuted(1, true);
    mixer->setTrackGain(2, 0.5f);
    mixer->prepareToPlay(512, 44100.0);
    // Starts from a nonzero position, so the check after building can show the position was
    // restored.
    mixer->setNextReadPosition(1000);

    AudioDataModel model;
    model.setStemsMixer(mixer);
    const auto analysis = model.monoAnalysisBuffer11k();
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(mixer->getNextReadPosition(), 1000);

    // The mixer's own output from sample 0, (left + right) / 2.
    mixer->setNextReadPosition(0);
    juce::AudioBuffer<float> played(1, 30000);
    juce::AudioBuffer<float> block(2, 512);
    // Renders in 512-sample blocks. The last block is 30000 - 58 × 512 = 304 samples long.
    for (int position = 0; position < played.getNumSamples(); position += 512)
    {
        const int n = std::min(512, played.getNumSamples() - position);
        mixer->getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, n));
        played.copyFrom(0, position, block, 0, 0, n);
        played.addFrom(0, position, block, 1, 0, n);
        played.applyGain(0, position, n, 0.5f);
    }
    // Builds the reference the same way from the rendered mono signal, so only the source of the
    // samples differs.
    const auto expected = MonoAnalysisBuffer::build(played, played.getNumSamples(), 44100.0);
    ASSERT_EQ(analysis->size(), expected->size());
    for (size_t i = 0; i < expected->size(); ++i)
        ASSERT_NEAR((*analysis)[i], (*expected)[i], 1.0e-5) << i;
}

// Analysis jobs ask for the buffer on their own threads while the message thread
// empties and refills the model; the sanitizer pass reports any use of a freed buffer.
TEST(AudioDataModelAnalysisBufferTest, JobThreadsAndClearAudioShareTheCacheSafely)
{
    AudioDataModel model;
    const auto samples = makeSine(2, 8820, 440.0, 44100.0, 0.5f);
    model.setPrimaryAudioSource("song.wav", makeSource(samples), false, 2);

    // stop ends the readers, reads counts non-null buffers seen, and badBuffers counts any buffer
    // with the wrong size or peak.
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> badBuffers { 0 };
    std::vector<std::thread> jobs;
    for (int t = 0; t < 4; ++t)
        jobs.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    // A null result while the model is empty is allowed. Only buffers actually
                    // returned must be complete.
                    if (const auto buffer = model.monoAnalysisBuffer11k())
                    {
                        // 8820 samples / 4 = 2205, plus 4 slack entries.
                        if (buffer->size() != 2205u + 4u || std::abs(peakOf(*buffer) - 0.99) > 1e-9)
                            ++badBuffers;
                        ++reads;
                    }
                }
            });

    // Each round clears and refills the model, then waits for at least two more reads or 2 s, so
    // the reads overlap every refill.
    for (int round = 0; round < 50; ++round)
    {
        model.clearAudio();
        model.setPrimaryAudioSource("song.wav", makeSource(samples), false, 2);
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        const int target = reads.load() + 2;
        while (reads.load() < target && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
    }
    // Stop must be set before joining, or the readers would loop forever and join would never
    // return.
    stop = true;
    for (auto& job : jobs)
        job.join();
    // More than 50 reads shows the readers actually ran during the rounds, even if some round's
    // wait timed out.
    EXPECT_GT(reads.load(), 50);
    EXPECT_EQ(badBuffers.load(), 0);
}

// --- Resampling a loaded song to the model's rate ----------------------------

TEST(AudioDataModelResampleTest, FortyEightKilohertzBecomesExactlyFloorLength)
{
    // 0 and 1 are edge cases, 47999 is just under one second, and 100003 is an uneven length.
    const int lengths[] = { 0, 1, 47999, 48000, 100003 };
    for (const int n : lengths)
    {
        SCOPED_TRACE(n);
        const auto in = makeSine(2, n, 1000.0, 48000.0, 0.5f);
        const auto out = SpeexResampler::resampleBuffer(in, n, 48000, 44100, 4);
        EXPECT_EQ(out.getNumChannels(), 2);
        // The expected length is floor(44100 × n / 48000) in 64 bits, because 44100 × 100003
        // overflows int. For example, 100003 gives 91877 and 47999 gives 44099.
        EXPECT_EQ(out.getNumSamples(), static_cast<int>(int64_t(44100) * n / 48000));
        // Below one second, only the length is checked.
        if (n < 48000)
            continue;
        // Aligned with the input (filter delay removed) through to the very end.
        for (int i = 100; i < out.getNumSamples() - 100; i += 37)
            ASSERT_NEAR(out.getSample(1, i), 0.5 * std::sin(twoPi * 1000.0 * i / 44100.0), 0.02) << i;
        // The last 60 samples must still carry the 0.5 tone, so the tail is neither cut nor faded
        // to silence.
        EXPECT_GT(out.getMagnitude(0, out.getNumSamples() - 60, 60), 0.4f);
    }
}

TEST(AudioDataModelResampleTest, AFortyEightKilohertzFileResamplesToTheSongRate)
{
    AudioTestFolder folder;
    const auto wav = folder.makeTone("tone48k.wav", 48000, 2, 1.5);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The reader keeps the file's own 48 kHz rate even with a 44100 Hz target, so the caller must
    // resample.
    ASSERT_TRUE(openAudioFileReader(reader, wav, 44100.0, formats).wasOk());
    ASSERT_EQ(reader->sampleRate, 48000.0);
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> decoded(static_cast<int>(reader->numChannels), length);
    // The two trues read both the left and the right channel of the file.
    reader->read(&decoded, 0, length, 0, true, true);

    const auto out = SpeexResampler::resampleBuffer(decoded, length, 48000, 44100, 4);
    // 1.5 s at 48000 Hz is 72000 samples, which become 66150. The ±1 allows for the decoded length
    // differing by a sample.
    EXPECT_NEAR(out.getNumSamples(), int64_t(44100) * length / 48000, 1);
    EXPECT_NEAR(out.getNumSamples(), 66150, 1);
    // sox's -6 dB tone keeps its level.
    EXPECT_NEAR(out.getMagnitude(0, 1000, 40000), decoded.getMagnitude(0, 1000, 40000), 0.02f);
}
