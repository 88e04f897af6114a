/*
 * Checks a bank of band-pass filters on a logarithmic frequency grid. It covers the band plan the
 * constructor builds from its parameters, its rejection of out-of-range parameters, the magnitude
 * it reads for a pure tone, and its agreement with direct Gabor kernels from the test support
 * code. Frequencies are passed as fractions of the sample rate, so each case divides hertz by its
 * rate and multiplies band frequencies back by it. analyze fills a Coefficients object, which
 * renderMagnitudes then samples into a grid with one row per band.
 */
#include "analysis/GaborAnalyzer.h"
#include "analysis/AnalysisAudio.h"
#include "support/GaborReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace
{
// One expected plan: the inputs in hertz, the number of band-pass bands, and the frequencies of
// the top and bottom bands.
struct BandPlanCase
{
    double bandsPerOctave, lowestHz, referenceHz, sampleRate;
    int bands;
    double topHz, bottomHz;
};

TEST(GaborAnalyzer, BandPlansRunOnTheReferenceGridFromBelowHalfTheRateToTheLowestFrequency)
{
    // In the first case, 5274.04 Hz is 43 semitones above 440 Hz and 29.135 Hz is 47 below it. So
    // band 0 is the highest, and the 91 bands step down one semitone each.
    const BandPlanCase cases[] = {
        { 12, 30.0, 440.0, 11025, 91, 5274.04, 29.135 },
        { 108, 20.0, 440.0, 44100, 1092, 21924.0, 19.95 },
        { 60, 32.703, 440.0, 11025, 445, 5460.03, 32.33 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bandsPerOctave);
        GaborAnalyzer analyzer(
            { c.bandsPerOctave, c.lowestHz / c.sampleRate, c.referenceHz / c.sampleRate, 0.7, 1e-5 });
        ASSERT_EQ(analyzer.bandpassBands(), c.bands);
        EXPECT_NEAR(analyzer.bandFrequency(0) * c.sampleRate, c.topHz, c.topHz * 1e-3);
        EXPECT_NEAR(analyzer.bandFrequency(c.bands - 1) * c.sampleRate, c.bottomHz, c.bottomHz * 1e-3);
        // The last band may sit at or just under the lowest frequency, while the band before it
        // stays above. The plan therefore stops at the first grid point that is not above the
        // lowest frequency.
        EXPECT_LT(analyzer.bandFrequency(c.bands - 1) * c.sampleRate, c.lowestHz + 1e-9);
        EXPECT_GT(analyzer.bandFrequency(c.bands - 2) * c.sampleRate, c.lowestHz);
        EXPECT_LT(analyzer.bandFrequency(0), 0.5);
        // Grid index -1, one step above band 0, is already at or past half the rate, which is why
        // band 0 is the top band.
        EXPECT_GE(analyzer.gridFrequency(-1), 0.5);
        EXPECT_EQ(analyzer.bandFrequency(c.bands), 0.0); // the low-pass band
        // The low-pass band's grid point still lies one more step down the grid, below the last
        // band-pass band.
        EXPECT_LT(analyzer.gridFrequency(c.bands), analyzer.bandFrequency(c.bands - 1));
    }
    GaborAnalyzer beatPlan({ 12, 30.0 / 11025, 440.0 / 11025, 0.7, 1e-5 });
    // Band 43 is exactly the reference, so the grid passes through 440 Hz rather than merely near
    // it.
    EXPECT_DOUBLE_EQ(beatPlan.bandFrequency(43) * 11025, 440.0);
}

TEST(GaborAnalyzer, RejectsParametersOutsideTheirRange)
{
    // Each entry spoils one field: a zero in each of the five, the lowest frequency at half the
    // rate, and NaN in the first two.
    const GaborAnalyzer::Parameters bad[] = {
        { 0, 0.01, 0.04, 0.7, 1e-5 }, { 12, 0, 0.04, 0.7, 1e-5 },     { 12, 0.5, 0.04, 0.7, 1e-5 },
        { 12, 0.01, 0, 0.7, 1e-5 },   { 12, 0.01, 0.04, 0, 1e-5 },    { 12, 0.01, 0.04, 0.7, 0 },
        { 12, NAN, 0.04, 0.7, 1e-5 }, { NAN, 0.01, 0.04, 0.7, 1e-5 },
    };
    for (const auto& p : bad)
        EXPECT_THROW(GaborAnalyzer { p }, std::invalid_argument);
}

TEST(GaborAnalyzer, ASineAtABandCentreReadsHalfItsAmplitude)
{
    GaborAnalyzer analyzer({ 12, 30.0 / 11025, 440.0 / 11025, 0.7, 1e-5 });
    std::vector<float> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.8f * static_cast<float>(std::cos(2.0 * M_PI * 440.0 / 11025 * static_cast<double>(i)));
    GaborAnalyzer::Coefficients coefficients;
    analyzer.analyze(sine.data(), static_cast<int64_t>(sine.size()), coefficients);
    std::vector<float> grid(3 * 344);
    // Renders three rows for bands 42 to 44, and 344 columns 128 samples apart (step 2^7). Column
    // 170 then sits at sample 21760, near the middle of the 44100-sample tone.
    analyzer.renderMagnitudes(coefficients, 7, 42, 3, 344, grid.data(), 344);
    EXPECT_NEAR(grid[344 + 170], 0.4f, 1e-5); // band 43 in the middle of the tone
    // Here 0.7 acts as a Gaussian width in bands: one band away the falloff is expected to be
    // exp(-1/(2·0.7²)), with 50% slack.
    EXPECT_LT(grid[170], 0.4f * std::exp(-1.0 / (2 * 0.7 * 0.7)) * 1.5); // a semitone off
    EXPECT_LT(grid[2 * 344 + 170], 0.4f * std::exp(-1.0 / (2 * 0.7 * 0.7)) * 1.5);
}

struct AccuracyCase
{
    const char* signal;
    double bandsPerOctave, lowestHz;
    int stepLog2;
    int columnStride; // the reference evaluates every columnStride-th column
};

// The largest difference from the plain filters, relative to the largest magnitude.
double largestRelativeError(const std::vector<double>& signal, double sampleRate, const AccuracyCase& c)
{
    GaborAnalyzer analyzer({ c.bandsPerOctave, c.lowestHz / sampleRate, 440.0 / sampleRate, 0.7, 1e-5 });
    const auto floats = analysis_audio::toFloat(signal);
    GaborAnalyzer::Coefficients coefficients;
    analyzer.analyze(floats.data(), static_cast<int64_t>(floats.size()), coefficients);
    const int rows = analyzer.bandpassBands();
    // There is one column per 2^stepLog2 samples, so column k is compared with the kernel at
    // sample k << stepLog2.
    const int64_t columns = static_cast<int64_t>(signal.size()) >> c.stepLog2;
    std::vector<float> grid(static_cast<size_t>(rows * columns));
    analyzer.renderMagnitudes(coefficients, c.stepLog2, 0, rows, columns, grid.data(), columns);

    double largest = 0.0, worst = 0.0;
    for (int band = 0; band < rows; ++band)
    {
        const auto kernel
            = gabor_reference::makeKernel(gabor_reference::makeBand(analyzer.bandFrequency(band), c.bandsPerOctave));
        // Starting each band at band % columnStride spreads the checked columns across the bands,
        // while cutting the cost of the reference by the stride.
        for (int64_t k = band % c.columnStride; k < columns; k += c.columnStride)
        {
            const double expected = gabor_reference::magnitudeAt(signal, kernel, k << c.stepLog2);
            largest = std::max(largest, expected);
            worst = std::max(worst, std::abs(expected - grid[static_cast<size_t>(band * columns + k)]));
        }
    }
    // Guards against a near-silent signal, for which the ratio returned below would mean nothing.
    EXPECT_GT(largest, 0.01);
    return worst / largest;
}

TEST(GaborAnalyzer, MagnitudesMatchThePlainFiltersOnRealRecordings)
{
    AudioTestFolder folder;
    const auto song = analysis_audio::readMono(analysis_audio::renderSong(folder, "song", 20.0, 11025));
    const auto sweep
        = analysis_audio::readMono(analysis_audio::makeSynth(folder, "sweep", 11025, 20.0, "sine 25:5500", "gain -3"));
    ASSERT_GT(song.size(), 200000u);
    ASSERT_EQ(sweep.size(), 220500u);

    // Hops of 128 samples for the 12-band plan and 1024 for the 60-band plan; both signals run
    // through both plans.
    const AccuracyCase cases[] = {
        { "song", 12, 30.0, 7, 5 },
        { "song", 60, 32.703, 10, 9 },
        { "sweep", 12, 30.0, 7, 5 },
        { "sweep", 60, 32.703, 10, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.signal) + " " + std::to_string(c.bandsPerOctave));
        const auto& signal = std::string(c.signal) == "song" ? song : sweep;
        const double error = largestRelativeError(signal, 11025, c);
        std::printf("largest relative error %s %g: %.3g\n", c.signal, c.bandsPerOctave, error);
        EXPECT_LE(error, 1e-4);
    }
}
} // namespace
