/*
 * Tests DspProcessor offline by sending commands through its command channel and pulling blocks
 * from getNextAudioBlock on the test thread, then comparing the output with synthetic or sox-made
 * songs. The helpers build stereo sine pieces, wrap them in a fully loaded memory source, and
 * measure tone level, largest step and, through SignalMeasures, envelope and peak frequency. The
 * fixture prepares one processor per test, records the read position after each rendered block,
 * and releases returned commands in TearDown. Tests that build their own processor must call
 * releaseReturned themselves. The tests expect a command to take effect in the first block
 * rendered after it is sent. The last test renders on a separate thread and counts heap and lock
 * use while commands keep arriving.
 */
#include "audio/DspProcessor.h"

#include "audio/AudioTestFiles.h"
#include "audio/DspCommunicator.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "models/StubAudioDevice.h"

#include "core/MessageLoopTestUtils.h"

#include "audio/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Every length in seconds is turned into samples with this rate, so changing it moves every
// expected sample index in the tests.
constexpr double sampleRate = 44100.0;
// Every render rounds up to whole blocks of this size, and the read position is recorded once per
// block.
constexpr int blockSize = 512;
// Used for the expected slope of a sampled sine in the speed and pitch fade test.
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// What a block holds before the processor writes it: any sample left like this was not rendered.
constexpr float untouched = 7.0f;

using Samples = juce::AudioBuffer<float>;

// Rounds to the nearest sample, for example 1.75 s gives 77175 samples.
int seconds(double s)
{
    return static_cast<int>(std::lround(s * sampleRate));
}

// Equal-tempered frequency ratio: 7 gives about 1.498, and -12 gives exactly 0.5.
double semitones(double count)
{
    return std::pow(2.0, count / 12.0);
}

// A stereo signal made of pieces of sine (frequency 0 for silence), the same on both channels.
struct Piece
{
    // Length of the piece, rounded to samples on its own by seconds().
    double seconds;
    // In Hz; 0 or less writes silence.
    double frequency;
};

// The first pass sums the rounded piece lengths so the buffer is sized once. For example, {0.25,
// 0}, {1, 440}, {1, 0} gives 11025 + 44100 + 44100 = 99225 samples.
Samples makeTones(std::initializer_list<Piece> pieces, float level = 0.5f)
{
    int length = 0;
    for (const auto& piece : pieces)
        length += seconds(piece.seconds);
    Samples samples(2, length);
    int start = 0;
    for (const auto& piece : pieces)
    {
        // Uses the absolute index start + i, so a tone following silence starts at the phase it
        // would have had from sample 0.
        for (int i = 0; i < seconds(piece.seconds); ++i)
        {
            // The phase runs on from the start of the signal, as in one long tone.
            const float value = piece.frequency > 0.0 ? level
                    * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * piece.frequency * (start + i)
                                                  / sampleRate))
                                                      : 0.0f;
            samples.setSample(0, start + i, value);
            samples.setSample(1, start + i, value);
        }
        start += seconds(piece.seconds);
    }
    return samples;
}

// Copies every channel into a buffer named "song" and marks all samples as loaded, so the source
// sees the whole song as available from the first block.
std::shared_ptr<ProgressableMemoryAudioSource> makeSource(const Samples& samples)
{
    ReferenceCountedBuffer::Ptr buffer
        = new ReferenceCountedBuffer("song", sampleRate, samples.getNumChannels(), samples.getNumSamples());
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        buffer->buffer.copyFrom(channel, 0, samples, channel, 0, samples.getNumSamples());
    buffer->setNumSamplesLoaded(samples.getNumSamples());
    return std::make_shared<ProgressableMemoryAudioSource>(buffer);
}

// A negative length means "to the end". It returns a copy, so ASSERT_EQ on two vectors reports the
// first sample that differs.
std::vector<float> channelOf(const Samples& samples, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = samples.getNumSamples() - start;
    const float* data = samples.getReadPointer(channel, start);
    return { data, data + length };
}

// Level of one frequency in a stretch of signal (Goertzel), as the amplitude of a sine.
double toneLevel(const std::vector<float>& signal, size_t start, size_t length, double frequency)
{
    // Angular step per sample for the probed frequency.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        // Hann window, so that a strong neighbouring tone does not leak in.
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (length - 1));
        re += window * signal[start + i] * std::cos(w * static_cast<double>(i));
        im += window * signal[start + i] * std::sin(w * static_cast<double>(i));
    }
    // A sine of amplitude A correlates to about A/2 per sample, and the Hann window averages 0.5,
    // so the sum is about A * length / 4. Scaling by 4 / length returns A. The window divides by
    // length - 1, so length must be at least 2.
    return 4.0 * std::sqrt(re * re + im * im) / static_cast<double>(length);
}

// Largest step from one sample to the next in [start, end).
float largestStep(const std::vector<float>& signal, size_t start, size_t end)
{
    // Returns 0 when the range holds fewer than two samples.
    float largest = 0.0f;
    for (size_t i = start + 1; i < end; ++i)
        largest = std::max(largest, std::abs(signal[i] - signal[i - 1]));
    return largest;
}

// Plays the processor offline as the device callback would, block by block, on this thread,
// which stands in for both the message thread (sending) and the audio thread (rendering).
class DspProcessorTest : public ::testing::Test
{
protected:
    // Each test starts from a freshly prepared processor at the fixed rate and block size.
    void SetUp() override { processor.prepareToPlay(blockSize, sampleRate); }
    // Commands handed back by the audio side are let go only here on the test thread; without this
    // their payloads would outlive the test.
    void TearDown() override { processor.getCommandChannel().releaseReturned(); }

    // A fatal assertion inside a helper returns only from the helper, so a failed send does not
    // stop the calling test.
    void send(const DspCommand::Ptr& command) { ASSERT_TRUE(processor.getCommandChannel().trySend(command)); }
    // Wraps a parameter code and up to two values in a command.
    void send(int32_t code, float value1, float value2 = 0.0f)
    {
        send(DspCommand::makeParameter(code, value1, value2));
    }

    // The source is sent before the play state, so playback never starts without a song.
    void play(const Samples& song)
    {
        send(DspCommand::makeSetSource(makeSource(song)));
        send(DspCommand::playState, 1.0f);
    }

    // A negative inner bound means "same as the outer one". Looping is switched on last, after
    // both regions are in place.
    void loop(double start, double end, double innerStart = -1.0, double innerEnd = -1.0)
    {
        send(DspCommand::loopRegion, static_cast<float>(start), static_cast<float>(end));
        send(DspCommand::loopInnerRegion, static_cast<float>(innerStart < 0.0 ? start : innerStart),
             static_cast<float>(innerEnd < 0.0 ? end : innerEnd));
        send(DspCommand::isLooping, 1.0f);
    }

    // Renders whole blocks (at least numSamples) into buffers that start out untouched; records
    // the read position after every block.
    Samples render(int numSamples, int numChannels = 2)
    {
        // Rounds up to whole blocks: seconds(1.0) = 44100 gives 87 blocks, or 44544 samples.
        const int blocks = (numSamples + blockSize - 1) / blockSize;
        Samples output(numChannels, blocks * blockSize);
        Samples block(numChannels, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::fill(block.getWritePointer(channel), untouched, blockSize);
            processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            for (int channel = 0; channel < numChannels; ++channel)
                output.copyFrom(channel, b * blockSize, block, channel, 0, blockSize);
            // Appended across every render of a test and never cleared, so positions[b] is the
            // position after the b-th block since the test began.
            positions.push_back(processor.getReadPosition());
        }
        return output;
    }

    // The processor is built with a null constructor argument.
    DspProcessor processor { nullptr };
    // Read position after each block rendered through render().
    std::vector<int64_t> positions;
};

// ---- what the listener hears ------------------------------------------------------------------

TEST_F(DspProcessorTest, NormalSpeedAndPitchPlayAWavSampleForSampleAlsoAfterASeek)
{
    // A temporary folder to hold the generated WAV file.
    AudioTestFolder folder;
    const auto wav = folder.file("song.wav");
    // Needs the sox tool: three seconds of two mixed sines, then three seconds of pink noise,
    // 16-bit stereo.
    ASSERT_TRUE(AudioTestFolder::run("sox -n -r 44100 -c 2 -b 16 " + AudioTestFolder::quoted(wav)
                                     + " synth 3 sine 220 sine 277 synth 3 pinknoise mix gain -6"));
    const auto song = readWithFramework(wav);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->getNumChannels(), 2);

    play(*song);
    // render rounds 1 s up to 44544 samples, so 44544 samples of the decoded WAV are compared
    // exactly.
    const Samples first = render(seconds(1.0));
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ(channelOf(first, channel), channelOf(*song, channel, 0, first.getNumSamples()))
            << "channel " << channel;
    // At normal speed the read position advances by exactly the number of samples rendered.
    EXPECT_EQ(processor.getReadPosition(), first.getNumSamples());

    // The seek value is in seconds.
    send(DspCommand::seek, 1.75f);
    const Samples afterSeek = render(seconds(0.5));
    for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ(channelOf(afterSeek, channel), channelOf(*song, channel, seconds(1.75), afterSeek.getNumSamples()))
            << "channel " << channel;
}

TEST_F(DspProcessorTest, HalfSpeedLastsTwiceAsLongAtTheSamePitch)
{
    // At half speed the 0.25 s lead-in becomes 0.5 s, so the tone should start at 0.5 s and last 2
    // s.
    play(makeTones({ { 0.25, 0.0 }, { 1.0, 440.0 }, { 1.0, 0.0 } }));
    send(DspCommand::speed, 0.5f);
    const auto output = channelOf(render(seconds(3.0)), 0);

    // 1.5 s is the middle of the stretched tone.
    const auto [onset, end] = soundingSpan(envelope(output), 150);
    ASSERT_GE(onset, 0.0);
    EXPECT_NEAR(onset, 0.5, 0.02) << "the stretched audio is in step with the read position";
    EXPECT_NEAR(end - onset, 2.0, 0.04) << "one second of tone lasts two";
    // Pitch must stay at 440 Hz even though the tone is stretched.
    EXPECT_NEAR(peakFrequency(output, seconds(1.0)), 440.0, 1.0);
    // Three seconds round up to 259 blocks, or 132608 output samples. At half speed the song is
    // read half as far: 66304 samples.
    EXPECT_EQ(processor.getReadPosition(), static_cast<int64_t>(output.size() / 2));
}

struct PitchCase
{
    // Playback speed factor sent to the processor.
    float speed;
    // Converted to a pitch_scale ratio with semitones().
    double semitoneShift;
    // Allowed error of the heard tone middle; the octave-down case needs more, as the comment
    // above the table explains.
    double timingTolerance; // seconds
};

TEST_F(DspProcessorTest, PitchShiftMovesThePeakAndKeepsTheToneInStep)
{
    // Up and down: the stretcher's start delay differs from its start pad either way. An octave
    // down, the stretcher reports a start delay some 900 samples longer than its real one, so the
    // tone comes about 20 ms early there.
    const PitchCase cases[] = {
        { 1.0f, 7.0, 0.01 }, { 1.0f, 3.0, 0.01 }, { 1.0f, -5.0, 0.01 }, { 0.5f, 7.0, 0.01 }, { 1.5f, -12.0, 0.04 }
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << testCase.speed << ", " << testCase.semitoneShift
                                        << " semitones");
        // A fresh processor per case, so the stretcher state of one case cannot leak into the
        // next.
        DspProcessor fresh(nullptr);
        fresh.prepareToPlay(blockSize, sampleRate);
        auto& channel = fresh.getCommandChannel();
        channel.trySend(
            DspCommand::makeSetSource(makeSource(makeTones({ { 0.5, 0.0 }, { 1.0, 440.0 }, { 1.0, 0.0 } }))));
        channel.trySend(DspCommand::makeParameter(DspCommand::speed, testCase.speed));
        channel.trySend(
            DspCommand::makeParameter(DspCommand::pitch_scale, static_cast<float>(semitones(testCase.semitoneShift))));
        channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));

        std::vector<float> output;
        Samples block(2, blockSize);
        // Renders 2 / speed seconds of output, for example 176400 samples at half speed.
        while (output.size() < static_cast<size_t>(2.0 / testCase.speed * sampleRate))
        {
            fresh.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
        }
        // No fixture TearDown covers this processor, so its returned commands are released here.
        channel.releaseReturned();

        // The middle of the tone comes when the read position passes the middle of the song's
        // tone (the stretcher smears its edges alike).
        const double middle = 1.0 / testCase.speed;
        // Expected frequency is 440 times the ratio: +7 semitones gives about 659.3 Hz, within 1.5
        // Hz.
        EXPECT_NEAR(peakFrequency(output, seconds(middle) - 8192), 440.0 * semitones(testCase.semitoneShift), 1.5);
        const auto levels = envelope(output);
        // Indexes the envelope at 100 entries per second, taking the steady level at the tone's
        // middle.
        const double steady = levels[static_cast<size_t>(middle * 100.0)];
        const auto isSounding = [&](double level) { return level > 0.5 * steady; };
        const auto first = std::find_if(levels.begin(), levels.end(), isSounding);
        const auto last = std::find_if(levels.rbegin(), levels.rend(), isSounding);
        // The first sounding index and one past the last, averaged and scaled to seconds. For
        // example, first 50 and last 149 give 0.005 * (50 + 150) = 1.0 s.
        const double heardMiddle = 0.005 * static_cast<double>((first - levels.begin()) + (levels.rend() - last));
        EXPECT_NEAR(heardMiddle, middle, testCase.timingTolerance);
    }
}

struct LoopCase
{
    // Shown through SCOPED_TRACE when a case fails.
    const char* name;
    // Playback speed factor sent to the processor.
    float speed;
    // Converted to a pitch_scale ratio with semitones().
    double semitoneShift;
    // Frequency of the single 3 s tone that makes up the song.
    double frequency; // 440 Hz has whole periods in the loop; 440.25 Hz does not
    // Multiplier on the tone's own steepest step that every step in the output may reach.
    float slopeTolerance; // the fade between unrelated phases bends the tone a little
};

TEST_F(DspProcessorTest, LoopWrapsWithoutAClick)
{
    const LoopCase cases[] = {
        { "as it is", 1.0f, 0.0, 440.0, 1.0f },    { "as it is, mismatched phase", 1.0f, 0.0, 440.25, 1.1f },
        { "half speed", 0.5f, 0.0, 440.0, 1.05f }, { "half speed, mismatched phase", 0.5f, 0.0, 440.25, 1.25f },
        { "fifth up", 1.0f, 7.0, 440.0, 1.05f },
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        DspProcessor fresh(nullptr);
        fresh.prepareToPlay(blockSize, sampleRate);
        auto& channel = fresh.getCommandChannel();
        // One steady tone over the whole 3 s song, so any discontinuity in the output comes from
        // the loop.
        channel.trySend(DspCommand::makeSetSource(makeSource(makeTones({ { 3.0, testCase.frequency } }))));
        channel.trySend(DspCommand::makeParameter(DspCommand::speed, testCase.speed));
        channel.trySend(
            DspCommand::makeParameter(DspCommand::pitch_scale, static_cast<float>(semitones(testCase.semitoneShift))));
        // Outer and inner regions are equal, so nothing inside the loop is silenced.
        channel.trySend(DspCommand::makeParameter(DspCommand::loopRegion, 1.0f, 2.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::loopInnerRegion, 1.0f, 2.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::isLooping, 1.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));

        // Three passes through the loop after the lead-in.
        std::vector<float> output;
        std::vector<size_t> wrapsAt;
        int64_t previous = 0;
        Samples block(2, blockSize);
        // One second of lead-in before the loop start plus three one-second passes, stretched by 1
        // / speed.
        while (output.size() < static_cast<size_t>((1.0 + 3.0) / testCase.speed * sampleRate))
        {
            fresh.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
            const int64_t position = fresh.getReadPosition();
            // A backward jump of the read position marks a wrap; the output length at that block
            // is recorded.
            if (position < previous)
                wrapsAt.push_back(output.size());
            previous = position;
            // Once the first wrap has happened, the read position must stay inside the 1 s to 2 s
            // loop.
            if (!wrapsAt.empty())
            {
                ASSERT_GE(position, seconds(1.0));
                ASSERT_LE(position, seconds(2.0));
            }
        }
        channel.releaseReturned();
        // Exactly three wraps, one per pass.
        EXPECT_EQ(wrapsAt.size(), 3u);

        // The tone's own steepest step, taken before the first wrap, bounds every step. (A pitch
        // shift of a lone sine changes its level: the stretcher keeps the formants in place.)
        const size_t settled = static_cast<size_t>(0.3 * sampleRate);
        // Stops at 0.9 / speed s of output, before the read position reaches the loop end. For a
        // 0.5 sine at 440 Hz the slope is about 0.0313 per sample.
        const float ownSlope = largestStep(output, settled, static_cast<size_t>(0.9 / testCase.speed * sampleRate));
        EXPECT_LE(largestStep(output, settled, output.size()), testCase.slopeTolerance * ownSlope);
        // And no hole: the level does not drop at the wraps.
        const auto levels = envelope({ output.begin() + static_cast<long>(settled), output.end() });
        // The lowest envelope level after settling must stay above 80 % of the first one.
        EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.8 * levels.front());
    }
}

TEST_F(DspProcessorTest, LoopNeverPlaysPastItsEnd)
{
    // 440 Hz inside the loop, 880 Hz right after its end: the loop must never let the 880 through,
    // even though the stretcher reads ahead of what is heard.
    for (float speed : { 1.0f, 0.75f, 1.25f })
    {
        SCOPED_TRACE(testing::Message() << "speed " << speed);
        DspProcessor fresh(nullptr);
        fresh.prepareToPlay(blockSize, sampleRate);
        auto& channel = fresh.getCommandChannel();
        // Two seconds of 440 Hz then one second of 880 Hz; the loop end at 2 s sits exactly on the
        // change.
        channel.trySend(DspCommand::makeSetSource(makeSource(makeTones({ { 2.0, 440.0 }, { 1.0, 880.0 } }))));
        channel.trySend(DspCommand::makeParameter(DspCommand::speed, speed));
        channel.trySend(DspCommand::makeParameter(DspCommand::loopRegion, 1.0f, 2.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::loopInnerRegion, 1.0f, 2.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::isLooping, 1.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));

        std::vector<float> output;
        Samples block(2, blockSize);
        // Four seconds of song time: one second of lead-in and three passes.
        while (output.size() < static_cast<size_t>(4.0 / speed * sampleRate))
        {
            fresh.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + blockSize);
        }
        channel.releaseReturned();

        // How long the 880 Hz sounded, counted at full level: the fade at each wrap lets a few
        // milliseconds of it through, fading out.
        constexpr size_t window = 441;
        double heard = 0.0;
        // Each 10 ms window's 880 Hz level is divided by the full amplitude 0.5 and multiplied by
        // 0.01 s, adding up seconds heard at full level.
        for (size_t start = static_cast<size_t>(0.5 * sampleRate); start + window <= output.size(); start += window)
            heard += toneLevel(output, start, window, 880.0) / 0.5 * 0.01;
        // Divided by the three wraps the render holds, the allowance is 30 ms per wrap.
        EXPECT_LT(heard / 3.0, 0.03) << "seconds of the 880 Hz after the loop end per wrap";
    }
}

TEST_F(DspProcessorTest, InsideALoopOnlyTheInnerRegionSounds)
{
    const Samples song = makeTones({ { 3.0, 440.0 } });
    play(song);
    // Outer loop 1 s to 2 s, with only 1.25 s to 1.75 s audible inside it.
    loop(1.0, 2.0, 1.25, 1.75);
    // 3.5 s rounds up to 302 blocks, or 154624 samples.
    const Samples output = render(seconds(3.5));

    // At normal speed sample i of a block plays the song at the block's read position + i, so
    // every sample is either the song or silence.
    int64_t position = 0;
    int checked = 0;
    for (size_t b = 0; b < positions.size(); ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            // Models the wrap as an exact jump from seconds(2.0) to seconds(1.0).
            if (position == seconds(2.0))
                position = seconds(1.0);
            // Before the first arrival at 1 s the whole song plays. Inside the loop, only the
            // inner region sounds.
            const bool silent = position >= seconds(1.0) && (position < seconds(1.25) || position >= seconds(1.75));
            const float expected = silent ? 0.0f : song.getSample(0, static_cast<int>(position));
            ASSERT_EQ(output.getSample(0, static_cast<int>(b) * blockSize + i), expected)
                << "song position " << position;
            ++checked;
        }
        // The processor's reported position must match the modelled one at every block end.
        ASSERT_EQ(positions[b], position);
    }
    // More than 132300 samples checked, so several passes through the loop are covered.
    EXPECT_GT(checked, seconds(3.0));
}

TEST_F(DspProcessorTest, LoopRegionsAreAtLeastOneSampleLong)
{
    struct Case
    {
        float start, end;
    };
    // An empty region and a reversed one.
    for (const auto& region : { Case { 1.0f, 1.0f }, Case { 1.0f, 0.5f } })
    {
        SCOPED_TRACE(testing::Message() << region.start << " ... " << region.end);
        DspProcessor fresh(nullptr);
        fresh.prepareToPlay(blockSize, sampleRate);
        auto& channel = fresh.getCommandChannel();
        channel.trySend(DspCommand::makeSetSource(makeSource(makeTones({ { 2.0, 440.0 } }))));
        // Starts 0.9 s in, 4410 samples before the region.
        channel.trySend(DspCommand::makeParameter(DspCommand::seek, 0.9f));
        channel.trySend(DspCommand::makeParameter(DspCommand::loopRegion, region.start, region.end));
        channel.trySend(DspCommand::makeParameter(DspCommand::loopInnerRegion, region.start, region.end));
        channel.trySend(DspCommand::makeParameter(DspCommand::isLooping, 1.0f));
        channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));
        Samples block(2, blockSize);
        // 20 blocks (10240 samples) are enough to reach the region and keep playing.
        for (int b = 0; b < 20; ++b)
            fresh.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        channel.releaseReturned();
        // The position is held within one sample of 1.0 s, so a degenerate region acts as one
        // sample long.
        EXPECT_GE(fresh.getReadPosition(), seconds(1.0));
        EXPECT_LE(fresh.getReadPosition(), seconds(1.0) + 1);
    }
}

TEST_F(DspProcessorTest, ALoopBehindTheReadPositionStartsAtOnceAndOneAheadIsPlayedInto)
{
    const Samples song = makeTones({ { 4.0, 440.0 } });
    play(song);
    // Seeks past the loop that is about to be set.
    send(DspCommand::seek, 2.5f);
    render(blockSize);
    loop(1.0, 2.0);
    const Samples output = render(blockSize);
    // The first block after the loop command starts exactly at the loop start.
    EXPECT_EQ(channelOf(output, 0), channelOf(song, 0, seconds(1.0), blockSize));
    // That is 44100 + 512 = 44612.
    EXPECT_EQ(processor.getReadPosition(), seconds(1.0) + blockSize);

    // Before the loop start, playback runs into the loop and wraps at its end.
    send(DspCommand::seek, 0.5f);
    render(seconds(1.6));
    EXPECT_GE(processor.getReadPosition(), seconds(1.0));
    EXPECT_LT(processor.getReadPosition(), seconds(1.2));
}

TEST_F(DspProcessorTest, SpeedAndPitchChangesFadeBetweenTheStretcherAndTheSongItself)
{
    const Samples song = makeTones({ { 8.0, 440.0 } });
    play(song);
    std::vector<float> output;
    // Appends channel 0 of each rendered stretch, so the whole run can be checked as one signal.
    auto renderSeconds = [&](double s)
    {
        const auto part = channelOf(render(seconds(s)), 0);
        output.insert(output.end(), part.begin(), part.end());
    };
    renderSeconds(0.5);
    send(DspCommand::speed, 0.8f);
    renderSeconds(0.5);
    send(DspCommand::speed, 1.0f);
    renderSeconds(0.5);
    send(DspCommand::pitch_scale, 1.0001f); // a tuning correction: the tone stays at 440 Hz
    renderSeconds(0.5);
    send(DspCommand::speed, 0.5f);
    renderSeconds(0.5);
    send(DspCommand::pitch_scale, 1.0f);
    send(DspCommand::speed, 1.0f);
    renderSeconds(0.5);

    // The steepest step of a 0.5 sine at 440 Hz: 0.5 * 2π * 440 / 44100 ≈ 0.0313.
    const float ownSlope = 0.5f * twoPi * 440.0f / static_cast<float>(sampleRate);
    EXPECT_LE(largestStep(output, 0, output.size()), 1.1f * ownSlope);
    const auto levels = envelope(output);
    // 0.5 / √2 ≈ 0.354 is the RMS of the 0.5 sine; the lowest envelope entry must exceed 80 % of
    // it.
    EXPECT_GT(*std::min_element(levels.begin(), levels.end()), 0.8 * 0.5 / std::sqrt(2.0))
        << "both paths are in step, so the fades do not cancel";

    // Back at normal speed and pitch, the song plays as it is again, at the read position.
    const Samples block = render(blockSize);
    // positions records the position after each block, so the second-to-last entry is where the
    // last block started.
    const auto start = static_cast<int>(positions[positions.size() - 2]);
    EXPECT_EQ(channelOf(block, 0), channelOf(song, 0, start, blockSize));
}

// ---- gains, meters and silence ----------------------------------------------------------------

struct GainCase
{
    // Shown through SCOPED_TRACE when a case fails.
    const char* name;
    // Parameter code sent to the processor.
    int32_t code;
    // Value sent with that code.
    float value;
    // Exact gain expected on each channel of every output sample.
    float left, right; // expected factors
};

TEST_F(DspProcessorTest, SongGainMuteAndBalance)
{
    // Balance lowers only the far side, by the size of the value. For example, 0.5 leaves the
    // right at 1 and scales the left by 0.5.
    const GainCase cases[] = {
        { "song volume", DspCommand::songVolume, 0.5f, 0.5f, 0.5f },
        { "balance right", DspCommand::isoPan, 0.5f, 0.5f, 1.0f },
        { "balance left", DspCommand::isoPan, -0.25f, 1.0f, 0.75f },
        { "balance too small to count", DspCommand::isoPan, 0.005f, 1.0f, 1.0f },
        { "muted", DspCommand::songMuted, 1.0f, 0.0f, 0.0f },
    };
    // Seeded random noise, so every sample differs and a gain error on any one sample shows.
    Samples song(2, seconds(1.0));
    juce::Random random(7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < song.getNumSamples(); ++i)
            song.setSample(channel, i, random.nextFloat() - 0.5f);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        DspProcessor fresh(nullptr);
        fresh.prepareToPlay(blockSize, sampleRate);
        auto& channel = fresh.getCommandChannel();
        channel.trySend(DspCommand::makeSetSource(makeSource(song)));
        channel.trySend(DspCommand::makeParameter(testCase.code, testCase.value));
        channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));
        Samples block(2, blockSize);
        for (int b = 0; b < 4; ++b)
        {
            fresh.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            for (int i = 0; i < blockSize; ++i)
            {
                // Each output sample must equal its song sample times the expected factor.
                ASSERT_FLOAT_EQ(block.getSample(0, i), testCase.left * song.getSample(0, b * blockSize + i));
                ASSERT_FLOAT_EQ(block.getSample(1, i), testCase.right * song.getSample(1, b * blockSize + i));
            }
        }
        // Four blocks read means 2048 samples even when nothing is heard.
        EXPECT_EQ(fresh.getReadPosition(), 4 * blockSize) << "a muted song plays on";
        channel.releaseReturned();
    }
}

TEST_F(DspProcessorTest, MasterVolumeRampsOverExactlyOneBlock)
{
    const Samples song = makeTones({ { 1.0, 440.0 } });
    play(song);
    // One block at full gain first, so the ramp falls in the second block of the song.
    render(blockSize);
    send(DspCommand::masterVolume, 0.5f);
    const Samples output = render(2 * blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // Linear from 1 down toward 0.5 across the block: i = 256 gives 0.75.
        const float gain = 1.0f - 0.5f * static_cast<float>(i) / blockSize;
        ASSERT_NEAR(output.getSample(1, i), gain * song.getSample(1, blockSize + i), 1e-6f) << i;
        // From the next block on, the gain is exactly 0.5.
        ASSERT_FLOAT_EQ(output.getSample(1, blockSize + i), 0.5f * song.getSample(1, 2 * blockSize + i));
    }
}

TEST_F(DspProcessorTest, LevelsAreMeasuredAndClippingIsCounted)
{
    play(makeTones({ { 2.0, 441.0 } })); // 441 Hz: whole periods in every 100 samples
    render(4 * blockSize);
    EXPECT_EQ(processor.getClipCount(), 0);
    // A 0.5 sine peaks at 0.5 and has RMS of about 0.354.
    EXPECT_NEAR(processor.getPeakLevel(0), 0.5f, 0.01f);
    EXPECT_NEAR(processor.getRmsLevel(1), 0.5f / std::sqrt(2.0f), 0.01f);

    send(DspCommand::songVolume, 2.2f); // peaks at 1.1
    render(5 * blockSize);
    // Five clipping blocks give a count of 5, one per block.
    EXPECT_EQ(processor.getClipCount(), 5);
    EXPECT_NEAR(processor.getPeakLevel(1), 1.1f, 0.01f);

    send(DspCommand::songVolume, 2.0f); // peaks at 1.0: loud, but below the clip level
    render(3 * blockSize);
    // Peaks of 1.0 do not add to the count.
    EXPECT_EQ(processor.getClipCount(), 5);
}

TEST_F(DspProcessorTest, StoppedOrWithoutASourceTheBlockIsSilentAndThePositionStays)
{
    // No source yet: the block is cleared, not left as it was.
    send(DspCommand::playState, 1.0f);
    Samples output = render(blockSize);
    // Output must be zero, not left holding the untouched fill.
    EXPECT_EQ(output.getMagnitude(0, output.getNumSamples()), 0.0f);
    EXPECT_EQ(processor.getPeakLevel(0), 0.0f);

    play(makeTones({ { 1.0, 440.0 } }));
    render(2 * blockSize);
    const int64_t position = processor.getReadPosition();
    // Both play-state values other than 1 that are tested here stop output and hold the position.
    for (float state : { 0.0f, 2.0f })
    {
        send(DspCommand::playState, state);
        output = render(2 * blockSize);
        EXPECT_EQ(output.getMagnitude(0, output.getNumSamples()), 0.0f);
        EXPECT_EQ(processor.getReadPosition(), position);
    }

    // Past the end of a song that does not loop.
    send(DspCommand::playState, 1.0f);
    // 0.99 s into a 1 s song leaves 441 samples to play.
    send(DspCommand::seek, 0.99f);
    output = render(seconds(0.1));
    EXPECT_GT(output.getMagnitude(0, 0, blockSize), 0.0f);
    // Everything after 0.02 s (882 samples) must be silent.
    EXPECT_EQ(output.getMagnitude(0, seconds(0.02), output.getNumSamples() - seconds(0.02)), 0.0f);
}

TEST_F(DspProcessorTest, OnlyTheMainPairCarriesTheSong)
{
    const Samples song = makeTones({ { 1.0, 440.0 } });

    // Four channels: the song on the pair 2, 3; the metronome's own channel 0 is cleared.
    processor.setChannelIndices({ 2, 3 }, { 0 });
    processor.prepareToPlay(blockSize, sampleRate);
    play(song);
    Samples output = render(blockSize, 4);
    EXPECT_EQ(channelOf(output, 2), channelOf(song, 0, 0, blockSize));
    EXPECT_EQ(channelOf(output, 3), channelOf(song, 1, 0, blockSize));
    // The metronome channel 0 and the unused channel 1 both stay silent.
    EXPECT_EQ(output.getMagnitude(0, 0, blockSize), 0.0f);
    EXPECT_EQ(output.getMagnitude(1, 0, blockSize), 0.0f);

    // A single main channel cannot carry the stereo song: silence.
    processor.setChannelIndices({ 0 }, {});
    processor.prepareToPlay(blockSize, sampleRate);
    // Stereo output into a single main channel renders nothing.
    output = render(blockSize);
    EXPECT_EQ(output.getMagnitude(0, output.getNumSamples()), 0.0f);
}

// ---- position and commands --------------------------------------------------------------------

TEST_F(DspProcessorTest, TheReportedPositionIsTheReadPositionLessTheOutputLatency)
{
    // Before anything plays, the read position is 0, so only the latency shows.
    EXPECT_EQ(processor.getNextReadPosition(), -DspProcessor::defaultOutputLatency);
    play(makeTones({ { 1.0, 440.0 } }));
    render(blockSize);
    EXPECT_EQ(processor.getNextReadPosition(), blockSize - DspProcessor::defaultOutputLatency);

    struct LatentDevice : StubAudioDevice
    {
        // A device reporting 256 samples of output latency.
        int getOutputLatencyInSamples() override { return 256; }
    } device;
    processor.OnAudioDeviceChanged(&device);
    EXPECT_EQ(processor.getNextReadPosition(), blockSize - 256);
    // A null device keeps 256 rather than returning to the default.
    processor.OnAudioDeviceChanged(nullptr); // no device: the last latency is kept
    EXPECT_EQ(processor.getOutputLatency(), 256);
}

TEST_F(DspProcessorTest, ASeekToTheReadPositionLeavesTheStretcherAlone)
{
    // Two processors play the same; one is sent a seek to where it already is.
    const Samples song = makeTones({ { 2.0, 440.0 } });
    DspProcessor other(nullptr);
    other.prepareToPlay(blockSize, sampleRate);
    // Both processors get the same source, half speed and play state.
    for (auto* p : { &processor, &other })
    {
        p->getCommandChannel().trySend(DspCommand::makeSetSource(makeSource(song)));
        p->getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::speed, 0.5f));
        p->getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));
    }
    Samples mine(2, blockSize), theirs(2, blockSize);
    for (int b = 0; b < 40; ++b)
    {
        if (b == 20)
        {
            // The current read position in seconds; the conversion goes through float.
            const float here = static_cast<float>(static_cast<double>(processor.getReadPosition()) / sampleRate);
            processor.getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::seek, here));
        }
        processor.getNextAudioBlock(juce::AudioSourceChannelInfo(mine));
        other.getNextAudioBlock(juce::AudioSourceChannelInfo(theirs));
        // Output must stay identical after the seek, so a seek to the current position may not
        // reset the stretcher.
        ASSERT_EQ(channelOf(mine, 0), channelOf(theirs, 0)) << "block " << b;
    }
    // Only the second processor needs this here; the fixture releases its own processor in
    // TearDown.
    other.getCommandChannel().releaseReturned();
}

TEST_F(DspProcessorTest, ReplacedSourcesAndPayloadsAreReleasedOnTheMessageThread)
{
    auto first = makeSource(makeTones({ { 1.0, 440.0 } }));
    // Weak pointers show whether the payloads are still alive without keeping them alive.
    std::weak_ptr<ProgressableMemoryAudioSource> firstWatch = first;
    send(DspCommand::makeSetSource(std::move(first)));
    send(DspCommand::playState, 1.0f);
    render(blockSize);

    auto signatures = std::make_unique<std::vector<TimeSignature>>(2);
    auto bars = std::make_shared<const BeatTimings>(4);
    std::weak_ptr<const BeatTimings> barsWatch = bars;
    send(DspCommand::makeBarList(std::move(bars)));
    send(DspCommand::makeTimeSignatures(std::move(signatures)));
    send(DspCommand::makeSetSource(makeSource(makeTones({ { 1.0, 220.0 } }))));
    render(blockSize);

    // The audio thread handed them back; only the release on this thread lets them go.
    EXPECT_FALSE(firstWatch.expired());
    EXPECT_FALSE(barsWatch.expired());
    // Five commands were sent (two sources, play state, bar list, time signatures), and all five
    // come back.
    EXPECT_EQ(processor.getCommandChannel().releaseReturned(), 5);
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_TRUE(barsWatch.expired());
}

TEST_F(DspProcessorTest, UnusableValuesAreIgnored)
{
    const Samples song = makeTones({ { 1.0, 440.0 } });
    play(song);
    // A zero speed, a negative pitch and a NaN volume are all expected to leave playback
    // unchanged.
    send(DspCommand::speed, 0.0f);
    send(DspCommand::pitch_scale, -1.0f);
    send(DspCommand::songVolume, std::numeric_limits<float>::quiet_NaN());
    send(DspCommand::makeParameter(5, 3.0f)); // an unused code
    send(DspCommand::makeParameter(99, 3.0f));
    send(new DspCommand(7, 0, 1.0f)); // an unknown kind
    const Samples output = render(2 * blockSize);
    // Output still matches the song sample for sample, at normal speed.
    EXPECT_EQ(channelOf(output, 0), channelOf(song, 0, 0, 2 * blockSize));
    EXPECT_EQ(processor.getReadPosition(), 2 * blockSize);
}

// ---- real time ---------------------------------------------------------------------------------

TEST(DspProcessorRealtimeTest, PlayingLoopingAndTakingCommandsNeitherAllocateNorFreeNorLock)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    DspProcessor processor(nullptr);
    processor.prepareToPlay(blockSize, sampleRate);
    // Commands in this test go through the communicator instead of straight to the channel.
    DspCommunicator communicator(processor.getCommandChannel());
    const Samples song = makeTones({ { 1.0, 440.0 }, { 1.0, 660.0 }, { 2.0, 550.0 } });
    communicator.sendCommand(DspCommand::makeSetSource(makeSource(song)));
    communicator.send(DspCommand::setParameter, DspCommand::playState, 1.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    HeapAndLockCounter::Counts counts;
    std::thread audio(
        [&]
        {
            // The block is allocated before the counter exists, and getCounts is read before it is
            // freed, so neither appears in the counts.
            Samples block(2, blockSize); // allocated before counting starts
            HeapAndLockCounter counter;
            while (!stop.load())
            {
                processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
                ++blocks;
                // Lets the sending thread run between blocks.
                std::this_thread::yield();
            }
            counts = counter.getCounts();
        });

    // Each step is a change the user makes while the song plays; the audio thread renders a few
    // blocks after each one.
    const std::vector<std::function<void()>> steps = {
        [&] { communicator.send(DspCommand::setParameter, DspCommand::playState, 1.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::songMuted, 0.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::speed, 0.5f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::loopRegion, 0.5f, 1.5f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::loopInnerRegion, 0.6f, 1.4f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::isLooping, 1.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::pitch_scale, 1.5f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::seek, 1.2f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::speed, 1.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::pitch_scale, 1.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::masterVolume, 0.7f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::isoPan, -0.3f); },
        [&] { communicator.sendCommand(DspCommand::makeSetSource(makeSource(song))); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::pitch_scale, 0.7f); },
        [&] { communicator.sendCommand(DspCommand::makeReset()); },
        [&] { communicator.sendCommand(DspCommand::makeBarList(std::make_shared<const BeatTimings>(8))); },
        [&]
        { communicator.sendCommand(DspCommand::makeTimeSignatures(std::make_unique<std::vector<TimeSignature>>(3))); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::loopRegion, 3.0f, 3.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::speed, 1.7f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::isLooping, 0.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::songMuted, 1.0f); },
        [&] { communicator.send(DspCommand::setParameter, DspCommand::playState, 2.0f); },
    };
    // Three rounds, so each command also meets the state the previous round left behind.
    for (int round = 0; round < 3; ++round)
        for (const auto& step : steps)
        {
            step();
            const int before = blocks.load();
            // Waits, for up to 5000 ms, until at least nine more blocks have rendered after each
            // step.
            ASSERT_TRUE(pumpUntil([&] { return blocks.load() > before + 8; }, 5000));
        }
    // Both queues must drain before the audio thread stops, so every command has been taken and
    // handed back.
    ASSERT_TRUE(pumpUntil([&] { return processor.getCommandChannel().getNumWaitingApprox() == 0; }));
    ASSERT_TRUE(pumpUntil([&] { return processor.getCommandChannel().getNumReturnedApprox() == 0; }));
    stop = true;
    audio.join();

    // No allocation, free or lock happened on the audio thread while counting.
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
}

} // namespace
