/*
 * Checks the waveform renderer against a real tone file and against synthetic suppliers. It covers
 * which mode the renderer reports for a given span and supplier, and whether each column equals a
 * brute-force minimum and maximum of its samples or stored pairs. It also checks that a second
 * draw of the same span calls no supplier, and how a silent column and three channel bands
 * rasterise. The fixture loads the audio through the rig, then decodes the same file again with
 * its own JUCE reader, so expected values never come from the code under test.
 */
#include "TimelineRig.h"

#include "audio/ProgressableMemoryAudioSource.h"
#include "ui/timeline/JuceWaveformRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using PeakPair = WaveformDisplayData::PeakPair;
using Mode = JuceWaveformRenderer::Mode;

// Forwards to another supplier and counts the calls.
struct CountingSupplier : AudioMinMaxSupplier<float>
{
    // The inner supplier is dereferenced on every call, so it must be non-null and must outlive
    // this wrapper.
    explicit CountingSupplier(const AudioMinMaxSupplier<float>* inner)
        : inner(inner)
    {
    }
    int64_t getNumSamples() const override { return inner->getNumSamples(); }
    std::pair<float, float> getMinMax(int channel, int64_t start, int64_t n) const override
    {
        // The member is mutable because getMinMax is const; it counts queries, not samples read.
        ++calls;
        return inner->getMinMax(channel, start, n);
    }
    const AudioMinMaxSupplier<float>* inner;
    mutable int calls = 0;
};

// Silence of a given length: every exact column is (0, 0).
struct SilentSupplier : AudioMinMaxSupplier<float>
{
    // The length matches the 441000-sample display built in the silent-column test.
    int64_t getNumSamples() const override { return 441000; }
    // Every channel and range gives (0, 0), so every exact column is the zero line.
    std::pair<float, float> getMinMax(int, int64_t, int64_t) const override { return { 0.0f, 0.0f }; }
};

// std::nearbyint follows the current rounding mode, by default round-half-to-even, so 2.5 gives 2
// and 3.5 gives 4.
int64_t roundEven(double v)
{
    return static_cast<int64_t>(std::nearbyint(v));
}

class RendererOnRealAudio : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto wav = rig.folder.makeTone("renderer.wav", 44100, 2, 3.0);
        ASSERT_TRUE(rig.loadAudio(wav));
        display = rig.models().m_audioDataModel.getLargeDisplay();
        ASSERT_NE(display, nullptr);
        ASSERT_NE(display->getMinMaxSupplier(), nullptr);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(wav));
        ASSERT_NE(reader, nullptr);
        // The buffer is sized from the reader's length, and the read fills both channels from
        // sample 0, so indices here are absolute sample positions.
        decoded.setSize(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&decoded, 0, decoded.getNumSamples(), 0, true, true);
    }

    TimelineRig rig;
    std::shared_ptr<WaveformDisplay> display;
    juce::AudioBuffer<float> decoded;
};

// At 100 columns a 1 s span is 44100 / 100 = 441 samples per column, exact only with a supplier. A
// 100 s span is 44100 per column and is summary even with one.
TEST_F(RendererOnRealAudio, ModeFollowsSamplesPerColumnAndTheSupplier)
{
    CountingSupplier counting(display->getMinMaxSupplier());
    JuceWaveformRenderer renderer(display);
    const struct
    {
        double start, end;
        bool withSupplier;
        Mode mode;
    } cases[] = {
        { 0.5, 1.5, true, Mode::exact }, // 441 samples per column
        { 0.5, 1.5, false, Mode::summary },
        { 0.0, 100.0, true, Mode::summary },
        { 0.0, 100.0, false, Mode::summary },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.end - c.start) + " s, supplier " + juce::String(int(c.withSupplier)));
        renderer.setMinMaxSupplier(c.withSupplier ? &counting : nullptr);
        // Without this, a repeated span would report the reused mode instead of recomputing.
        renderer.invalidate();
        ASSERT_TRUE(renderer.preparePixelPeaks(100, c.start, c.end));
        EXPECT_EQ(renderer.getLastMode(), c.mode);
    }
}

TEST_F(RendererOnRealAudio, EveryColumnIsTheBruteForceExtremeOfItsSamplesOrPairs)
{
    JuceWaveformRenderer renderer(display);
    const auto& data = *display->getData();
    const double sr = data.getSampleRate();
    const double start = 0.37;
    const double end = 1.37;
    ASSERT_TRUE(renderer.preparePixelPeaks(100, start, end));
    ASSERT_EQ(renderer.getLastMode(), Mode::exact);
    // This step is in seconds per column: 1 s / 100 = 0.01 s, that is 441 samples at 44100 Hz.
    const double spp = (end - start) / 100;
    for (int ch = 0; ch < 2; ++ch)
    {
        // This is the first sample of the current column, for example 0.37 × 44100 = 16317.
        int64_t s = roundEven(start * sr);
        double t = start;
        for (int x = 0; x < 100; ++x)
        {
            t += spp;
            // Each edge comes from the accumulated time, rounded and clamped to the decoded
            // length.
            const int64_t e = std::min<int64_t>(decoded.getNumSamples(), roundEven(t * sr));
            const auto range = juce::FloatVectorOperations::findMinAndMax(
                decoded.getReadPointer(ch, static_cast<int>(s)), static_cast<int>(std::max<int64_t>(1, e - s)));
            // The expected pair is quantised the same way as stored pairs, so the comparison can
            // be exact.
            const PeakPair expected { WaveformDisplayData::quantise(range.getStart()),
                                      WaveformDisplayData::quantise(range.getEnd()) };
            ASSERT_EQ(renderer.getColumnPair(ch, x), expected) << "channel " << ch << " column " << x;
            // The next column starts where this one ended, so exact columns split the samples with
            // no gap or overlap.
            s = e;
        }
    }

    // Zoomed out: each column spans the stored pairs between its edges.
    renderer.setMinMaxSupplier(nullptr);
    // Fifty columns over the whole 3 s without a supplier must fall back to the stored pairs.
    ASSERT_TRUE(renderer.preparePixelPeaks(50, 0.0, 3.0));
    ASSERT_EQ(renderer.getLastMode(), Mode::summary);
    // Multiplying a time by this gives an index into the stored pairs.
    const double blocksPerSecond = sr / data.getBlockSize();
    for (int ch = 0; ch < 2; ++ch)
    {
        int64_t b = 0;
        double t = 0.0;
        for (int x = 0; x < 50; ++x)
        {
            t += 3.0 / 50;
            // The edge is clamped to the last stored pair, not one past it.
            const int64_t e = std::min<int64_t>(data.getNumBlocks() - 1, roundEven(t * blocksPerSecond));
            PeakPair expected = data.getPair(ch, b);
            // The loop includes both b and e, and b takes the old e below, so neighbouring summary
            // columns share their edge pair, unlike exact columns.
            for (int64_t k = b; k <= e; ++k)
            {
                expected.min = std::min(expected.min, data.getPair(ch, k).min);
                expected.max = std::max(expected.max, data.getPair(ch, k).max);
            }
            ASSERT_EQ(renderer.getColumnPair(ch, x), expected) << "channel " << ch << " column " << x;
            b = e;
        }
    }
}

// The second draw is of channel 1, so the test relies on the first draw having prepared columns
// for both channels.
TEST_F(RendererOnRealAudio, SecondDrawOfTheSameSpanReadsNoSamples)
{
    CountingSupplier counting(display->getMinMaxSupplier());
    JuceWaveformRenderer renderer(display);
    renderer.setMinMaxSupplier(&counting);
    // Here 0.5 s over 200 px is about 110 samples per column, well inside exact mode.
    juce::Image image(juce::Image::ARGB, 200, 80, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    renderer.drawChannel(g, { 0, 0, 200, 80 }, 0, 1.0, 1.5, 1.0f);
    EXPECT_GT(counting.calls, 0);
    const int first = counting.calls;
    renderer.drawChannel(g, { 0, 0, 200, 80 }, 1, 1.0, 1.5, 1.0f);
    EXPECT_EQ(counting.calls, first);
    EXPECT_EQ(renderer.getLastMode(), Mode::reused);
}

// Alpha of one pixel of a white fill.
int alphaAt(const juce::Image& image, int x, int y)
{
    // Alpha runs from 0 to 255; only the fill colour is white, so alpha alone shows coverage.
    return image.getPixelAt(x, y).getAlpha();
}

TEST(JuceWaveformRendererTest, ZeroColumnFillsTheCentreLineOnly)
{
    auto display = std::make_shared<WaveformDisplay>(1024, 441000, 44100.0, 1, false);
    SilentSupplier silence;
    display->setMinMaxSupplier(&silence);
    JuceWaveformRenderer renderer(display);
    juce::Image image(juce::Image::ARGB, 100, 100, true);
    {
        // The Graphics is scoped so it is destroyed before any pixel is read.
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        // Here 0.5 s over 100 px is 220.5 samples per column, and the supplier set on the display
        // makes this exact.
        renderer.drawChannel(g, { 0, 0, 100, 100 }, 0, 0.0, 0.5, 1.0f);
    }
    ASSERT_EQ(renderer.getLastMode(), Mode::exact);
    // The outline runs from 49.7 to 50.3: 0.3 of rows 49 and 50, nothing beyond.
    for (int x : { 0, 50, 99 })
    {
        // The tolerance of 8 levels leaves room for anti-aliasing around 0.3 × 255 ≈ 76.
        EXPECT_NEAR(alphaAt(image, x, 49), 0.3 * 255, 8);
        EXPECT_NEAR(alphaAt(image, x, 50), 0.3 * 255, 8);
        // Empty rows 48 and 51 show that the outline is 0.6 px thick, centred on y = 50.
        EXPECT_EQ(alphaAt(image, x, 48), 0);
        EXPECT_EQ(alphaAt(image, x, 51), 0);
    }
}

TEST(JuceWaveformRendererTest, ThreeChannelsInOneHundredPixelsGetBandsOf33_33_34)
{
    // Channels 0 and 2 at full scale, channel 1 silent: the bands show as filled or not.
    auto display = std::make_shared<WaveformDisplay>(1024, 44100, 44100.0, 3, false);
    // Alternating +1 and −1 puts full scale in every column of channels 0 and 2.
    juce::AudioBuffer<float> buffer(3, 44100);
    buffer.clear();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample(0, i, i % 2 == 0 ? 1.0f : -1.0f);
        buffer.setSample(2, i, i % 2 == 0 ? 1.0f : -1.0f);
    }
    // Samples are fed straight into the display's stored pairs, with no supplier attached.
    display->addBlock(buffer, 0, buffer.getNumSamples());
    JuceWaveformRenderer renderer(display);
    juce::Image image(juce::Image::ARGB, 50, 100, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        renderer.drawAllChannels(g, { 0, 0, 50, 100 }, 0.0, 1.0, 1.0f);
    }
    // For 100 px the bands are rows 0–32, 33–65 and 66–99, so rows 0, 32, 66 and 99 fall in filled
    // bands and 33 to 65 in the silent one.
    for (int y : { 0, 32, 66, 99 })
        EXPECT_EQ(alphaAt(image, 20, y), 255) << y;
    for (int y : { 33, 40, 60, 65 })
        EXPECT_LT(alphaAt(image, 20, y), 255) << y;
}
} // namespace
