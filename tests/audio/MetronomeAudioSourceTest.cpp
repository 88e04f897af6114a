/*
 * Drives MetronomeAudioSource through DspProcessor over a silent song, and also on its own, then
 * checks where clicks land by scanning the rendered output for onsets that follow silence. A peak
 * above 1.2 marks an accent; a lower peak marks a quiet click. The fixture attaches the source,
 * prepares the processor, installs a 60-second all-zero stereo song through the command channel
 * and picks the sounds, so only the metronome is heard. Each test then runs free, or installs bars
 * and sends speed, play-state or seek commands before rendering.
 */
#include "audio/MetronomeAudioSource.h"
#include "audio/DspProcessor.h"
#include "audio/MetronomeController.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Every render goes through blocks of this size, so lengths round up: 200000 samples become 391
// blocks, 200192 samples.
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// Sound 13 (a loud click) marks accents, sound 14 (a quiet one) beats and subdivisions.
constexpr int accent = 13;
constexpr int quiet = 14;

// One click start: its sample index and the largest absolute value in the 200 samples from there.
struct Onset
{
    int sample;
    float peak;
};

// Starts of the clicks on one channel: a sample above the floor after at least 100 silent ones.
std::vector<Onset> onsets(const juce::AudioBuffer<float>& buffer, int channel)
{
    std::vector<Onset> found;
    // Begins above 100 so that a click on sample 0 counts as an onset although nothing precedes
    // it.
    int silent = 1000;
    const float* data = buffer.getReadPointer(channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        if (std::abs(data[i]) > 1e-4f)
        {
            if (silent >= 100)
            {
                float peak = 0.0f;
                // The peak window stops at the buffer's end for clicks in the last 200 samples.
                for (int j = i; j < std::min(i + 200, buffer.getNumSamples()); ++j)
                    peak = std::max(peak, std::abs(data[j]));
                found.push_back({ i, peak });
            }
            // Any loud sample resets the count, so quiet moments inside a click and gaps under 100
            // samples never start a second onset.
            silent = 0;
        }
        else
        {
            ++silent;
        }
    }
    return found;
}

std::vector<int> samplesOf(const std::vector<Onset>& found)
{
    std::vector<int> result;
    for (const auto& onset : found)
        result.push_back(onset.sample);
    return result;
}

// The metronome as the playback processor drives it, over a silent song.
class MetronomeThroughProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setMetronomeSource(&source);
        processor.prepareToPlay(blockSize, rate);
        ReferenceCountedBuffer::Ptr song = new ReferenceCountedBuffer("song", rate, 2, 60 * 44100);
        song->buffer.clear();
        // The song is all zeros and marked fully loaded, so any sound in the output comes from the
        // metronome.
        song->setNumSamplesLoaded(song->buffer.getNumSamples());
        send(DspCommand::makeSetSource(std::make_shared<ProgressableMemoryAudioSource>(song)));
        source.accentSound = accent;
        source.beatSound = quiet;
        source.subdivisionSound = quiet;
        source.enabled = true;
    }
    void TearDown() override { processor.getCommandChannel().releaseReturned(); }
    void send(const DspCommand::Ptr& command) { ASSERT_TRUE(processor.getCommandChannel().trySend(command)); }

    juce::AudioBuffer<float> render(int numSamples)
    {
        const int blocks = (numSamples + blockSize - 1) / blockSize;
        juce::AudioBuffer<float> output(2, blocks * blockSize);
        juce::AudioBuffer<float> block(2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The block is reused without clearing; the processor writes it, and each block is
            // copied to its slot in output.
            processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom(channel, b * blockSize, block, channel, 0, blockSize);
        }
        return output;
    }

    void installBars(std::vector<int> starts)
    {
        // Each start becomes an entry holding the start in seconds, the index, 1 and the start in
        // samples; 88200 becomes 2.0 s at 44.1 kHz.
        auto bars = std::make_shared<BeatTimings>();
        for (size_t i = 0; i < starts.size(); ++i)
            bars->push_back({ static_cast<float>(starts[i] / rate), static_cast<int>(i), 1, starts[i] });
        send(DspCommand::makeBarList(bars));
    }

    MetronomeAudioSource source;
    DspProcessor processor { nullptr };
};
} // namespace

TEST_F(MetronomeThroughProcessor, FreeRunningEighthsAt120ClickEvery11025WithAnAccentEveryBar)
{
    source.freeRunning = true;
    source.freeRunningBpm = 120.0f;
    source.subdivisions = 2;
    source.beatsPerBar = 4;
    const auto output = render(200000);
    const auto found = onsets(output, 0);
    // Two clicks per beat at two beats per second is one every 11025 samples; the last that fits
    // in 200192 samples is 18 × 11025 = 198450, so 19 onsets.
    ASSERT_EQ(found.size(), 19u);
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ(found[i].sample, static_cast<int>(i) * 11025) << i;
        // Four beats of 22050 samples make an 88200-sample bar, so only onsets 0, 8 and 16 should
        // be loud.
        const bool isAccent = found[i].sample % 88200 == 0;
        EXPECT_EQ(found[i].peak > 1.2f, isAccent) << i << " peak " << found[i].peak;
    }
}

TEST_F(MetronomeThroughProcessor, GridDividesTheBarAndFollowsTheSpeed)
{
    source.subdivisions = 3;
    installBars({ 0, 88200, 176400, 264600 });
    struct Case
    {
        float speed;
        std::vector<int> expected;
    };
    // Bars are 88200 samples apart and clicks come every 7350 samples at speed 1, twelve per bar;
    // at half speed the same clicks take twice as many output samples.
    const Case cases[] = {
        { 1.0f, { 0, 7350, 14700, 22050, 29400 } },
        { 0.5f, { 0, 14700, 29400, 44100, 58800 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.speed);
        send(DspCommand::makeParameter(DspCommand::speed, c.speed));
        send(DspCommand::makeParameter(DspCommand::seek, 0.0f));
        send(DspCommand::makeParameter(DspCommand::playState, 1.0f));
        const auto found = samplesOf(onsets(render(60000), 0));
        ASSERT_GE(found.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(found[i], c.expected[i], c.speed == 1.0f ? 0 : 2) << i;
        // Stopping and rendering one more block lets the stop take effect before the next case
        // changes the speed.
        send(DspCommand::makeParameter(DspCommand::playState, 0.0f));
        render(blockSize);
    }
}

TEST_F(MetronomeThroughProcessor, PanSharesTwiceTheVolumeBetweenTheChannels)
{
    source.freeRunning = true;
    source.freeRunningBpm = 60.0f;
    source.volume = 0.5f;
    // This peak, taken before any gains are set, is the scale each case multiplies by its expected
    // left and right factors.
    const float reference = onsets(render(blockSize), 0).at(0).peak; // gains 1: volume x 2 on each side
    struct Case
    {
        double pan;
        float left;
        float right;
    };
    for (const Case c : { Case { 0.0, 0.7071f, 0.7071f }, Case { -1.0, 1.0f, 0.0f }, Case { 1.0, 0.0f, 1.0f } })
    {
        SCOPED_TRACE(c.pan);
        // Maps pan -1..1 to an angle 0..π/2; cosine feeds the left, sine the right, so pan 0 gives
        // 0.7071 on both.
        const double theta = (c.pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
        // Values under 0.0001 become exactly 0, since cos(π/2) in double is a tiny nonzero number
        // and the hard-pan cases expect silence on one side.
        source.leftGain = std::cos(theta) < 0.0001 ? 0.0f : static_cast<float>(std::cos(theta));
        source.rightGain = std::sin(theta) < 0.0001 ? 0.0f : static_cast<float>(std::sin(theta));
        // Restarting the phase puts a click at the start of the next block, so each case measures
        // a fresh click.
        source.requestPhaseReset();
        const auto output = render(blockSize);
        EXPECT_NEAR(output.getMagnitude(0, 0, blockSize), reference * c.left, 1e-3f);
        EXPECT_NEAR(output.getMagnitude(1, 0, blockSize), reference * c.right, 1e-3f);
    }
}

TEST_F(MetronomeThroughProcessor, ASeekOntoABarStartAccentsTheNextBlocksFirstSample)
{
    // Bars begin at 0, 2 and 4 seconds; the seek to 2.0 lands on the second bar's start.
    installBars({ 0, 88200, 176400 });
    send(DspCommand::makeParameter(DspCommand::playState, 1.0f));
    render(30000);
    send(DspCommand::makeParameter(DspCommand::seek, 2.0f));
    const auto output = render(blockSize);
    const auto found = onsets(output, 0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].sample, 0);
    EXPECT_GT(found[0].peak, 1.2f);
}

TEST(MetronomeAudioSourceTest, TicksReachTheMessageThreadInOrderStartingWithTheAccent)
{
    MetronomeAudioSource source;
    source.prepareToPlay(blockSize, rate);
    std::vector<int> ticks;
    MetronomeAudioSource::TickCallback callback = [&ticks](int tick) { ticks.push_back(tick); };
    source.setTickCallback(&callback);
    source.enabled = true;
    source.freeRunning = true;
    source.freeRunningBpm = 120.0f;
    juce::AudioBuffer<float> block(2, blockSize);
    // 100 blocks of 512 are 51200 samples, over a second at 120 bpm, so at least two beats fall in
    // them.
    for (int i = 0; i < 100; ++i)
        source.renderBlock(juce::AudioSourceChannelInfo(block), 0, 1.0);
    // Ticks gathered while rendering reach the callback through this call, in order.
    source.deliverTicks();
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], 0);
    EXPECT_EQ(ticks[1], 1);
}

TEST(MetronomeAudioSourceTest, ABlockLongerThanTheClickBufferIsRenderedWhole)
{
    MetronomeAudioSource source;
    // Prepared for 64 samples yet given one 44100-sample block; both beats at 120 bpm, 0 and
    // 22050, must appear.
    source.prepareToPlay(64, rate);
    source.enabled = true;
    source.freeRunning = true;
    source.freeRunningBpm = 120.0f;
    source.accentSound = accent;
    source.beatSound = accent;
    juce::AudioBuffer<float> block(2, 44100);
    block.clear();
    source.renderBlock(juce::AudioSourceChannelInfo(block), 0, 1.0);
    EXPECT_EQ(samplesOf(onsets(block, 0)), (std::vector<int> { 0, 22050 }));
}
