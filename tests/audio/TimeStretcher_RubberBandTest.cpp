/*
 * Tests the Rubber Band stretcher wrapper by driving it the way playback does and measuring what
 * comes out. Before each test the fixture prepares a stereo 44.1 kHz stretcher with 512-sample
 * blocks. The stretch helper primes it, drops its start delay and collects whole blocks from the
 * left channel. The tests check alignment at normal speed, duration and pitch at half speed, and
 * pitch scaling across speeds. They also check which pitch setting survives prepare, how
 * parameters and speed are stored, and that processAndRetrieve writes only what is ready.
 */
#include "audio/TimeStretcher_RubberBand.h"

#include "audio/SignalMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Every signal length and every measurement window given in seconds is converted with this rate.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

using Signal = std::vector<float>;

// Sample i is level * sin(2π · frequency · i / sampleRate), so the phase starts at zero and length
// counts samples, not seconds.
Signal makeSine(double frequency, int length, float level = 0.5f)
{
    Signal signal(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t>(i)]
            = level * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return signal;
}

// Plays a mono signal on both channels through the stretcher the way the playback processor
// does: prime with the start pad, drop the start delay, then per block feed what the speed needs
// until a block's worth is ready and take it out. Input past the signal's end is silence.
Signal stretch(TimeStretcher_RubberBand& stretcher, const Signal& input, float speed, int outputLength)
{
    stretcher.setSpeed(speed);
    // Silence for priming; each pad piece reads at most blockSize samples of it, on both channels.
    Signal zeros(static_cast<size_t>(2 * blockSize), 0.0f);
    // Retrieved blocks land in these two buffers; only the left one is collected, since both
    // channels carry the same signal.
    Signal left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    float* out[] = { left.data(), right.data() };

    // The preferred start pad is fed as silence in pieces of at most a block, before any real
    // input; with a pad of zero the loop does nothing.
    for (int pad = stretcher.getPreferredStartPad(); pad > 0;)
    {
        const int piece = std::min(pad, blockSize);
        const float* in[] = { zeros.data(), zeros.data() };
        stretcher.process(in, piece);
        pad -= piece;
    }

    size_t position = 0;
    // Copies the next count input samples, filling with zeros past the end, and advances position
    // by the full count even there, so later feeds keep supplying silence.
    auto feed = [&](int count)
    {
        Signal piece(static_cast<size_t>(count), 0.0f);
        for (int i = 0; i < count && position + static_cast<size_t>(i) < input.size(); ++i)
            piece[static_cast<size_t>(i)] = input[position + static_cast<size_t>(i)];
        position += static_cast<size_t>(count);
        const float* in[] = { piece.data(), piece.data() };
        stretcher.process(in, count);
    };
    // Input per output block is speed times the block size, rounded up and capped at two blocks:
    // speed 0.5 feeds 256, speed 1.5 feeds 768, speed 2 reaches the cap of 1024 exactly.
    const int perBlock = std::min(2 * blockSize, static_cast<int>(std::ceil(speed * blockSize)));

    // The first getStartDelay output samples are thrown away in pieces no larger than a block or
    // what is available, so that output sample 0 lines up with input sample 0.
    for (int delay = stretcher.getStartDelay(); delay > 0;)
    {
        // Feed more input until the engine has at least one sample to give back.
        while (stretcher.available() <= 0)
            feed(perBlock);
        const int piece = std::min({ delay, blockSize, stretcher.available() });
        stretcher.retrieve(out, piece);
        delay -= piece;
    }

    Signal output;
    while (static_cast<int>(output.size()) < outputLength)
    {
        // Each block waits until a whole block is ready; only the got samples actually returned
        // are appended.
        while (stretcher.available() < blockSize)
            feed(perBlock);
        const int got = stretcher.retrieve(out, blockSize);
        output.insert(output.end(), left.begin(), left.begin() + got);
    }
    // The last block can overshoot the requested length, so the output is cut back to it.
    output.resize(static_cast<size_t>(outputLength));
    return output;
}

class TimeStretcher_RubberBandTest : public ::testing::Test
{
protected:
    // The spec is the sample rate, the maximum block size and two channels.
    void SetUp() override { stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 }); }

    TimeStretcher_RubberBand stretcher;
};

// Converts a semitone count to a frequency ratio: 12 gives 2, and 7 gives about 1.498.
double semitones(double count)
{
    return std::pow(2.0, count / 12.0);
}

TEST_F(TimeStretcher_RubberBandTest, NormalSpeedAndPitchPassTheSignalThroughAfterTheLatency)
{
    // A second, unrelated tone at a lower level is mixed in, so the waveform repeats less
    // regularly than a single sine and the correlation peak stands out.
    Signal input = makeSine(440.0, 2 * 44100);
    const Signal other = makeSine(1234.5, 2 * 44100, 0.2f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += other[i];

    const Signal output = stretch(stretcher, input, 1.0f, 44100);

    // With the start pad fed and the start delay dropped, output sample i is input sample i.
    int bestLag = 0;
    double bestCorrelation = -1.0;
    // Lags from -64 to 64 are tried over samples 4096 to 39999; starting at 4096 keeps i + lag
    // inside the input and skips the start of the output.
    for (int lag = -64; lag <= 64; ++lag)
    {
        double correlation = 0.0;
        for (size_t i = 4096; i < 40000; ++i)
            correlation += output[i] * input[static_cast<size_t>(static_cast<int>(i) + lag)];
        if (correlation > bestCorrelation)
        {
            bestCorrelation = correlation;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0);

    double error = 0.0;
    double level = 0.0;
    for (size_t i = 4096; i < 40000; ++i)
    {
        error += (output[i] - input[i]) * (output[i] - input[i]);
        level += input[i] * input[i];
    }
    // The RMS of the difference must stay below 3% of the input's RMS over the same window.
    EXPECT_LT(std::sqrt(error / level), 0.03);
}

TEST_F(TimeStretcher_RubberBandTest, HalfSpeedLastsTwiceAsLongAtTheSamePitch)
{
    // A second of 440 Hz after a quarter second of silence.
    Signal input(static_cast<size_t>(0.25 * sampleRate), 0.0f);
    const Signal tone = makeSine(440.0, static_cast<int>(sampleRate));
    input.insert(input.end(), tone.begin(), tone.end());

    // Three seconds of output hold the stretched half second of silence and the two seconds of
    // stretched tone.
    const Signal output = stretch(stretcher, input, 0.5f, static_cast<int>(3.0 * sampleRate));

    // 1.5 s is the middle of the stretched tone.
    const auto [onset, end] = soundingSpan(envelope(output), 150);
    // A negative onset stops the test before the timing checks run.
    ASSERT_GE(onset, 0.0);
    EXPECT_NEAR(onset, 0.5, 0.03);
    EXPECT_NEAR(end - onset, 2.0, 0.05) << "one second of tone lasts two";
    EXPECT_NEAR(peakFrequency(output, static_cast<int>(1.0 * sampleRate)), 440.0, 1.0);
}

// A playback speed paired with a pitch shift in semitones.
struct PitchCase
{
    float speed;
    double semitoneShift;
};

TEST_F(TimeStretcher_RubberBandTest, PitchScaleMovesThePeakWhateverTheSpeed)
{
    // A fifth up at normal and half speed, a fourth down at 1.5×, and no shift as a control.
    const PitchCase cases[] = { { 1.0f, 7.0 }, { 0.5f, 7.0 }, { 1.5f, -5.0 }, { 1.0f, 0.0 } };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << testCase.speed << ", " << testCase.semitoneShift
                                        << " semitones");
        // prepare comes before setPitchScale because, as the next test shows, prepare drops a
        // pitch that was set directly.
        stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
        stretcher.setPitchScale(static_cast<float>(semitones(testCase.semitoneShift)));
        const Signal output = stretch(stretcher, makeSine(440.0, 3 * 44100), testCase.speed, 44100);
        // For +7 semitones the expected peak is 440 · 1.498 ≈ 659.3 Hz, and it must fall within 1
        // Hz of that.
        EXPECT_NEAR(peakFrequency(output, 20000), 440.0 * semitones(testCase.semitoneShift), 1.0);
    }
}

TEST_F(TimeStretcher_RubberBandTest, PrepareRestoresThePitchSetAsParameterOnly)
{
    const auto fifthUp = static_cast<float>(semitones(7.0));
    const Signal input = makeSine(440.0, 2 * 44100);

    // Set directly, the pitch lasts until the next prepare.
    stretcher.setPitchScale(fifthUp);
    // This prepare drops the fifth set just before it, so the peak stays at 440 Hz.
    stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
    EXPECT_NEAR(peakFrequency(stretch(stretcher, input, 1.0f, 44100), 20000), 440.0, 1.0);

    // Set as parameter 5, it is kept and comes back with every prepare.
    stretcher.setParameter(TimeStretcher_RubberBand::pitchScaleParameter, fifthUp);
    stretcher.setPitchScale(1.0f);
    stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
    EXPECT_NEAR(peakFrequency(stretch(stretcher, input, 1.0f, 44100), 20000), 440.0 * semitones(7.0), 1.0);
    EXPECT_FLOAT_EQ(stretcher.getParameter(TimeStretcher_RubberBand::pitchScaleParameter), fifthUp);
}

TEST_F(TimeStretcher_RubberBandTest, ParametersAndSpeed)
{
    // parameter4 starts at 1.0 and keeps the value it is given.
    EXPECT_EQ(stretcher.getParameter(TimeStretcher_RubberBand::parameter4), 1.0f);
    stretcher.setParameter(TimeStretcher_RubberBand::parameter4, 0.25f);
    EXPECT_EQ(stretcher.getParameter(TimeStretcher_RubberBand::parameter4), 0.25f);
    // For each of these ids, setting 7.0 changes nothing visible, and reading it back gives 1.0.
    for (int other : { 0, 3, 6, -1 })
    {
        stretcher.setParameter(other, 7.0f);
        EXPECT_EQ(stretcher.getParameter(other), 1.0f) << other;
    }
    // The pitch parameter is unaffected by the writes to the other ids.
    EXPECT_EQ(stretcher.getParameter(TimeStretcher_RubberBand::pitchScaleParameter), 1.0f);

    stretcher.setSpeed(2.0f);
    EXPECT_DOUBLE_EQ(stretcher.getSpeed(), 2.0);
    stretcher.setSpeed(0.8f);
    // 2.0 is exact in float, but 0.8 is not, so the second speed is compared with a tolerance.
    EXPECT_NEAR(stretcher.getSpeed(), 0.8, 1e-6);
}

TEST_F(TimeStretcher_RubberBandTest, ProcessAndRetrieveFillsOnlyWhatIsReady)
{
    constexpr int length = 4096; // longer than one call may feed, and than a fresh engine returns
    const Signal tone = makeSine(440.0, length);
    juce::AudioBuffer<float> input(2, length);
    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom(channel, 0, tone.data(), length);
    // No sine sample reaches 7.0, so any sample that still holds this marker was never written.
    constexpr float untouched = 7.0f;
    juce::AudioBuffer<float> output(2, length);

    auto run = [&](bool active, bool bypassed)
    {
        stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
        stretcher.setActive(active);
        output.clear();
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(output.getWritePointer(channel), untouched, length);
        juce::dsp::AudioBlock<const float> in(input);
        juce::dsp::AudioBlock<float> out(output);
        juce::dsp::ProcessContextNonReplacing<float> context(in, out);
        context.isBypassed = bypassed;
        stretcher.processAndRetrieve(context);
        // Samples written before the first untouched one.
        const float* samples = output.getReadPointer(1);
        // The number of samples written is the index of the first marker in channel 1.
        return static_cast<int>(std::find(samples, samples + length, untouched) - samples);
    };

    const int written = run(true, false);
    EXPECT_GT(written, 0);
    // A fresh engine gives back fewer samples than one call feeds it.
    EXPECT_LT(written, length);
    // Past the written count, both channels still hold the marker, so nothing was written beyond
    // what was ready.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = written; i < length; ++i)
            ASSERT_EQ(output.getSample(channel, i), untouched) << "channel " << channel << ", sample " << i;

    EXPECT_EQ(run(false, false), 0) << "an inactive stretcher does nothing";
    EXPECT_EQ(run(true, true), 0) << "a bypassed context is left alone";
}

} // namespace
