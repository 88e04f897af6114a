/*
 * Tests WaveformDisplayData, which stores one quantised min/max pair per block and channel, and
 * WaveformDisplay, which feeds it from audio buffers. Expected pairs come from a block's sample
 * extremes passed through expectedPeakPair, so the expected values use the shared quantisation but
 * not the summary's own merging of pieces. Summary tests cover sizing, the channel cap, rounding
 * and clamping, blocks fed in pieces and feeds past the sized length. Display tests cover mono
 * mixdown, chunked feeding, listener calls and coalesced change messages, and buffers with fewer
 * channels.
 */
#include "audio/WaveformDisplay.h"

#include "core/MessageLoopTestUtils.h"
#include "PeakPairTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using PeakPair = WaveformDisplayData::PeakPair;

// The expected pair of a run of samples, worked out independently of the summary code.
PeakPair expectedPair(const std::vector<float>& samples, size_t begin, size_t end)
{
    // The extremes start from the first sample, so the run needs begin < end.
    float lo = samples[begin];
    float hi = samples[begin];
    for (size_t i = begin; i < end; ++i)
    {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    return expectedPeakPair(lo, hi);
}

// Gives n evenly spaced values from `from` to `to`, both ends included; the division by n - 1
// needs n of at least 2.
std::vector<float> ramp(size_t n, float from, float to)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1);
    return v;
}

// The buffer length is taken from the first channel, so every channel is expected to have that
// same length.
juce::AudioBuffer<float> bufferOf(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (size_t ch = 0; ch < channels.size(); ++ch)
        buffer.copyFrom(static_cast<int>(ch), 0, channels[ch].data(), static_cast<int>(channels[ch].size()));
    return buffer;
}

// Counts each callback and keeps the last supplier it was given.
struct RecordingListener : WaveformDisplay::Listener
{
    void waveformDataAdded() override { ++added; }
    void minMaxSupplierChanged(WaveformDisplay::MinMaxSupplier* s) override { supplier = s, ++supplierCalls; }
    int added = 0;
    int supplierCalls = 0;
    WaveformDisplay::MinMaxSupplier* supplier = nullptr;
};

struct CountingChangeListener : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

// A supplier reporting 10 samples and a range of -1 to 1, used only as a non-null supplier.
struct FixedSupplier : AudioMinMaxSupplier<float>
{
    int64_t getNumSamples() const override { return 10; }
    std::pair<float, float> getMinMax(int, int64_t, int64_t) const override { return { -1.0f, 1.0f }; }
};
} // namespace

TEST(WaveformDisplayDataTest, SizeFollowsTheRequestWithOneBlockAtLeastAndFortyChannelsAtMost)
{
    struct Case
    {
        int blockSize;
        int64_t numSamples;
        int channels;
        int64_t blocks;
        int heldChannels;
    };
    // Fields: block size, samples, channels requested, expected blocks and expected channels held.
    // 1025 / 1024 rounds up to 2 blocks, 0 samples still gives 1 block, 44100 / 1024 ≈ 43.07 gives
    // 44 blocks, and 50 requested channels are capped at 40.
    const Case cases[] = {
        { 1024, 0, 2, 1, 2 },
        { 1024, 1025, 1, 2, 1 },
        // Above 2^24 samples single precision would undercount by one block.
        { 1024, 16777217, 1, 16385, 1 },
        { 1024, 44100, 50, 44, 40 },
        { 0, 7, 1, 7, 1 }, // block size 0 counts as 1
        { 1024, 5000, 0, 5, 0 },
        { 1024, 5000, -3, 5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << c.numSamples << " " << c.channels);
        // A rate of 44100.7 reads back as 44100, so the fraction is dropped rather than rounded.
        WaveformDisplayData data(c.blockSize, c.numSamples, 44100.7, c.channels);
        EXPECT_EQ(data.getNumBlocks(), c.blocks);
        EXPECT_EQ(data.getNumChannels(), c.heldChannels);
        EXPECT_EQ(data.getSampleRate(), 44100);
        EXPECT_EQ(data.getNumSamplesAdded(), 0);
        for (int ch = 0; ch < c.heldChannels; ++ch)
        {
            ASSERT_NE(data.getChannelPairs(ch), nullptr);
            // Before anything is fed, the last block holds a default pair.
            EXPECT_EQ(data.getPair(ch, c.blocks - 1), PeakPair {});
        }
        // One channel past the last held channel gives null.
        EXPECT_EQ(data.getChannelPairs(c.heldChannels), nullptr);
        // Each channel's run follows the previous one without overlap.
        if (c.heldChannels == 40)
        {
            EXPECT_EQ(data.getChannelPairs(39) - data.getChannelPairs(0), 39 * c.blocks);
        }
    }
}

TEST(WaveformDisplayDataTest, QuantisationRoundsAndClampsAndFlatBlocksAreWidened)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        PeakPair pair;
    };
    // Values are scaled by 127 and rounded: 0.1 → 12.7 → 13, 0.3 → 38.1 → 38, 0.5 → 63.5 → 64. A
    // flat block gets its maximum raised by one, as with silence → (0, 1), except at 127, where
    // the minimum drops to 126 instead. Values below -1 reach -128, and -0.5 → -63.5 → -64.
    const Case cases[] = {
        { "silence is (0, 1)", std::vector<float>(4, 0.0f), { 0, 1 } },
        { "full scale is (126, 127)", std::vector<float>(4, 1.0f), { 126, 127 } },
        { "above full scale is clamped", { 1.5f, 2.0f, 1.1f, 3.0f }, { 126, 127 } },
        { "below -1 reaches -128", { -1.5f, 0.0f, 0.0f, 0.0f }, { -128, 0 } },
        { "exactly -1 is -127", { -1.0f, 0.5f, 0.0f, 0.0f }, { -127, 64 } },
        { "rounds to nearest", { 0.1f, 0.3f, 0.2f, 0.2f }, { 13, 38 } },
        { "flat negative raises the maximum", std::vector<float>(4, -0.5f), { -64, -63 } },
        { "NaNs are skipped", { NAN, 0.25f, NAN, -0.25f }, { -32, 32 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One block of four samples; addBlock takes the channel pointers, a start index into them
        // and a count.
        WaveformDisplayData data(4, 4, 44100.0, 1);
        const float* channel = c.samples.data();
        data.addBlock(&channel, 0, 4);
        EXPECT_EQ(data.getPair(0, 0).min, c.pair.min);
        EXPECT_EQ(data.getPair(0, 0).max, c.pair.max);
    }
}

// A block fed in pieces ends with the extremes of all its samples, whatever the
// piece boundaries; a start index into the source is honoured.
TEST(WaveformDisplayDataTest, BlocksFedInPiecesMergeToTheWholeBlocksExtremes)
{
    // 2100 samples in blocks of 1024 make three blocks, the last holding 52 samples.
    const auto samples = ramp(2100, -0.9f, 0.6f);
    auto shaped = samples;
    shaped[700] = 0.95f; // an extreme inside the first piece of block 0
    shaped[1600] = -1.0f; // and one inside the second piece of block 1

    WaveformDisplayData data(1024, 2100, 44100.0, 2);
    std::vector<float> offset(5, 99.0f); // leading junk the start index skips
    offset.insert(offset.end(), shaped.begin(), shaped.end());
    const float* first[] = { offset.data(), offset.data() };
    // Reading from index 5, this call covers all of block 0 and the first 476 samples of block 1.
    data.addBlock(first, 5, 1500);
    EXPECT_EQ(data.getNumSamplesAdded(), 1500);
    EXPECT_EQ(data.getPair(0, 1), expectedPair(shaped, 1024, 1500)); // stored after the first call
    // offset[1505] is shaped[1500], so the second call continues exactly where the first one
    // stopped.
    const float* second[] = { offset.data() + 1505, offset.data() + 1505 };
    data.addBlock(second, 0, 600);
    EXPECT_EQ(data.getNumSamplesAdded(), 2100);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        EXPECT_EQ(data.getPair(ch, 0), expectedPair(shaped, 0, 1024));
        EXPECT_EQ(data.getPair(ch, 1), expectedPair(shaped, 1024, 2048));
        EXPECT_EQ(data.getPair(ch, 2), expectedPair(shaped, 2048, 2100));
    }
    // The -1.0 placed at sample 1600 quantises to -127.
    EXPECT_EQ(data.getPair(0, 1).min, -127);
}

TEST(WaveformDisplayDataTest, FeedingPastTheSizedLengthStaysInsideTheSummary)
{
    WaveformDisplayData data(4, 6, 44100.0, 1); // two blocks
    const std::vector<float> samples(20, 0.25f);
    const float* channel = samples.data();
    // All 20 samples are counted, but pairs are stored only for the two sized blocks.
    data.addBlock(&channel, 0, 20);
    EXPECT_EQ(data.getNumSamplesAdded(), 20);
    // A flat 0.25 gives 31.75 → 32, widened to (32, 33).
    EXPECT_EQ(data.getPair(0, 1), (PeakPair { 32, 33 }));
    EXPECT_EQ(data.getPair(0, 2), PeakPair {}); // outside: nothing stored, nothing read

    // With no channels held, the added samples are still counted.
    WaveformDisplayData none(4, 6, 44100.0, 0);
    none.addBlock(&channel, 0, 3);
    EXPECT_EQ(none.getNumSamplesAdded(), 3);
}

TEST(WaveformDisplayTest, MonoDisplayMixesChannelsDown)
{
    const auto left = ramp(3000, -0.8f, 0.8f);
    const auto right = ramp(3000, 0.4f, -0.2f);
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        float gain;
    };
    // Two identical channels are summed and halved, giving the channel back; one channel or three
    // are summed and scaled by 1/√2.
    const Case cases[] = {
        { "two identical channels give the channel", { left, left }, 0.5f },
        { "one channel is scaled by 1/sqrt 2", { left }, 0.70710677f },
        { "three channels are summed and scaled by 1/sqrt 2", { left, right, right }, 0.70710677f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> expectedMix(3000, 0.0f);
        for (const auto& channel : c.channels)
            for (size_t i = 0; i < expectedMix.size(); ++i)
                expectedMix[i] += channel[i];
        for (auto& v : expectedMix)
            v *= c.gain;

        // Six channels are asked for, but with mono set to true only one is held.
        WaveformDisplay display(1024, 3000, 44100.0, 6, true);
        ASSERT_EQ(display.getData()->getNumChannels(), 1);
        display.addBlock(bufferOf(c.channels), 0, 3000);
        // The three blocks span samples 0–1023, 1024–2047 and 2048–2999.
        for (int block = 0; block < 3; ++block)
            EXPECT_EQ(display.getData()->getPair(0, block),
                      expectedPair(expectedMix, static_cast<size_t>(block) * 1024,
                                   std::min<size_t>(3000, static_cast<size_t>(block + 1) * 1024)))
                << block;
    }
}

TEST(WaveformDisplayTest, LongMonoFeedInChunksEqualsTheSameFeedInOneGo)
{
    // 200000 samples: more than three mono chunks, and blocks that straddle chunk ends.
    const int n = 200000;
    juce::AudioBuffer<float> buffer(2, n);
    // A fixed seed makes the run repeatable; values lie in [-0.8, 0.8).
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample(ch, i, random.nextFloat() * 1.6f - 0.8f);

    WaveformDisplay whole(1000, n, 44100.0, 1, true);
    whole.addBlock(buffer, 0, n);
    WaveformDisplay pieces(1000, n, 44100.0, 1, true);
    // Pieces of 777 samples against blocks of 1000, so pieces cross block ends; the last piece is
    // shorter.
    for (int start = 0; start < n; start += 777)
        pieces.addBlock(buffer, start, std::min(777, n - start));

    ASSERT_EQ(whole.getData()->getNumSamplesAdded(), n);
    ASSERT_EQ(pieces.getData()->getNumSamplesAdded(), n);
    for (int64_t block = 0; block < whole.getData()->getNumBlocks(); ++block)
        ASSERT_EQ(whole.getData()->getPair(0, block), pieces.getData()->getPair(0, block)) << block;
}

TEST(WaveformDisplayTest, FeedingTellsTheListenerAndCoalescesChangeMessages)
{
    WaveformDisplay display(4, 100, 44100.0, 2, false);
    RecordingListener listener;
    CountingChangeListener changes;
    display.setListener(&listener);
    display.addChangeListener(&changes);

    juce::AudioBuffer<float> buffer(2, 10);
    buffer.clear();
    display.addBlock(buffer, 0, 10);
    display.addBlock(buffer, 0, 10);
    // The listener is called synchronously, once for each feed that adds samples.
    EXPECT_EQ(listener.added, 2);
    // Change messages arrive through the message loop; after the first one, the loop runs another
    // 50 ms to show the two feeds produced only one message.
    EXPECT_TRUE(pumpUntil([&] { return changes.changes > 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(changes.changes, 1);

    // An empty or out-of-range feed adds nothing and tells nobody.
    display.addBlock(buffer, 10, 5);
    display.addBlock(buffer, 0, 0);
    EXPECT_EQ(listener.added, 2);
    EXPECT_EQ(display.getData()->getNumSamplesAdded(), 20);
    // A feed running past the buffer's end is cut there.
    display.addBlock(buffer, 6, 100);
    EXPECT_EQ(display.getData()->getNumSamplesAdded(), 24);

    FixedSupplier supplier;
    // Each supplier change reaches the listener, the change back to null included, so two calls
    // are recorded.
    display.setMinMaxSupplier(&supplier);
    EXPECT_EQ(display.getMinMaxSupplier(), &supplier);
    EXPECT_EQ(listener.supplier, &supplier);
    display.setMinMaxSupplier(nullptr);
    EXPECT_EQ(listener.supplierCalls, 2);
    EXPECT_EQ(listener.supplier, nullptr);
    // The change listener lives on the stack, so it is removed before it is destroyed.
    display.removeChangeListener(&changes);
}

TEST(WaveformDisplayTest, BufferWithFewerChannelsLeavesTheOthersUntouched)
{
    // Three channels are held, but the buffer has only one.
    WaveformDisplay display(4, 8, 44100.0, 3, false);
    juce::AudioBuffer<float> buffer(1, 8);
    for (int i = 0; i < 8; ++i)
        buffer.setSample(0, i, 0.25f);
    display.addBlock(buffer, 0, 8);
    EXPECT_EQ(display.getData()->getPair(0, 1), (PeakPair { 32, 33 }));
    // Channel 2 got no data and keeps its default pair.
    EXPECT_EQ(display.getData()->getPair(2, 1), PeakPair {});
    // The length in seconds is the sized sample count over the rate: 8 / 44100.
    EXPECT_DOUBLE_EQ(display.getLengthInSeconds(), 8.0 / 44100.0);
}
