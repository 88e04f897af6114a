/*
 * Tests computeMfcc and melFilterBank with the arguments used throughout: 11025 Hz, 1024-sample
 * frames, a 256-sample hop, 128 mel bands up to 5512 Hz and 13 coefficients. The checks cover
 * frame count and row width, the exact weights of the first mel band, the result for silence, and
 * short signals under each padding mode. The last test renders a tone with sox and compares every
 * coefficient against a numpy/scipy script written out and run from the test.
 */
#include "analysis/sections/Mfcc.h"

#include "audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

TEST(Mfcc, TenSecondsGive431FramesOf13)
{
    // 110250 samples. Padding adds 512 at each end, so frames = 1 + 110250 / 256 = 1 + 430 = 431.
    std::vector<float> signal(10 * 11025);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.05f * static_cast<float>(i));
    const auto rows
        = computeMfcc(signal.data(), signal.data() + signal.size(), 11025, 1024, 256, "reflect", 128, 5512, 13);
    ASSERT_EQ(rows.size(), 431u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 13u);
}

TEST(Mfcc, FirstMelBandWeights)
{
    const auto bank = melFilterBank(11025, 1024, 128, 5512);
    ASSERT_EQ(bank.size(), 128u);
    // 513 bins is 1024 / 2 + 1, the rfft size for a 1024-sample frame.
    ASSERT_EQ(bank[0].size(), 513u);
    // Bin 0 lies at 0 Hz, the lower edge of the first triangle, so its weight is exactly zero;
    // only bins 1 to 3 fall inside the band.
    EXPECT_EQ(bank[0][0], 0.0f);
    EXPECT_NEAR(bank[0][1], 0.025414f, 1e-6);
    EXPECT_NEAR(bank[0][2], 0.046341f, 1e-6);
    EXPECT_NEAR(bank[0][3], 0.020927f, 1e-6);
    for (size_t k = 4; k < bank[0].size(); ++k)
        EXPECT_EQ(bank[0][k], 0.0f) << k;
}

TEST(Mfcc, SilenceGivesTheFloorInTheFirstCoefficientOnly)
{
    std::vector<float> zeros(11025);
    const auto rows
        = computeMfcc(zeros.data(), zeros.data() + zeros.size(), 11025, 1024, 256, "reflect", 128, 5512, 13);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows)
    {
        // Under the reference formulas, silent bands floor at 10·log10(1e-10) = -100 dB, and the
        // 80 dB clamp leaves them unchanged. The orthonormal DCT of 128 equal values puts
        // -100·128/√128 = -100·√128 ≈ -1131.37 into coefficient 0 and zero everywhere else.
        EXPECT_NEAR(row[0], -1131.3708f, 1e-2);
        for (size_t j = 1; j < row.size(); ++j)
            EXPECT_NEAR(row[j], 0.0f, 1e-3);
    }
}

TEST(Mfcc, SignalsShorterThanThePaddingStayInBounds)
{
    for (const char* mode : { "reflect", "symmetric", "edge", "zeros" })
        for (size_t length : { 1u, 2u, 100u, 600u })
        {
            std::vector<float> signal(length, 0.5f);
            const auto rows
                = computeMfcc(signal.data(), signal.data() + signal.size(), 11025, 1024, 256, mode, 128, 5512, 13);
            // The padded length is length + 1024, so the row count is 1 + length / 256; length 1
            // gives 1 row and 600 gives 3. Lengths below 512 are shorter than the padding on each
            // side.
            EXPECT_EQ(rows.size(), 1 + length / 256) << mode << " " << length;
            for (const auto& row : rows)
                for (float v : row)
                    EXPECT_TRUE(std::isfinite(v));
        }
}

// An independent reference written with numpy and scipy from the same
// formulas, fed the samples of a WAV that sox made.
TEST(Mfcc, AgreesWithANumpyReferenceOnASoxSignal)
{
    AudioTestFolder folder;
    const auto wav = folder.file("chirp.wav");
    // A three-second mono 16-bit file at 11025 Hz, matching the sample rate passed to computeMfcc
    // below.
    ASSERT_TRUE(AudioTestFolder::run("sox -R -n -r 11025 -c 1 -b 16 " + AudioTestFolder::quoted(wav)
                                     + " synth 3 sine 200-3000 synth 3 sine amod 3 gain -6"));
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::WavAudioFormat format;
    // The reader takes ownership of the released stream because the second argument is true.
    reader.reset(format.createReaderFor(wav.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    const float* samples = buffer.getReadPointer(0);
    const auto rows
        = computeMfcc(samples, samples + buffer.getNumSamples(), 11025, 1024, 256, "reflect", 128, 5512, 13);

    // The script repeats the formulas independently: a periodic Hann window, reflect padding,
    // power spectra, a mel scale that is linear below 1000 Hz and logarithmic above it,
    // area-normalised triangles, dB with an 80 dB floor below the peak, then an orthonormal
    // DCT-II.
    const auto script = folder.file("ref.py");
    script.replaceWithText(R"PY(
import sys, numpy as np, scipy.io.wavfile as wf
from scipy.fft import rfft, dct
sr, x = wf.read(sys.argv[1]); x = x.astype(np.float64) / 32768.0
N, H, M, C, fmax = 1024, 256, 128, 13, 5512
w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)
p = np.pad(x, N // 2, mode='reflect')
frames = 1 + (len(p) - N) // H
spec = np.abs(np.array([rfft(p[t*H:t*H+N] * w) for t in range(frames)])) ** 2
def mel(f): return np.where(f < 1000, f * 3 / 200, 15 + np.log(np.maximum(f, 1e-9) / 1000) * 27 / np.log(6.4))
def hz(m): return np.where(m <= 15, m * 200 / 3, 1000 * np.exp(np.log(6.4) / 27 * (m - 15)))
pts = hz(np.linspace(0, mel(np.array(float(fmax))), M + 2))
fk = np.arange(N // 2 + 1) * sr / N
bank = np.zeros((M, N // 2 + 1))
for i in range(M):
    lo = (fk - pts[i]) / (pts[i+1] - pts[i]); up = (pts[i+2] - fk) / (pts[i+2] - pts[i+1])
    bank[i] = np.maximum(0, np.minimum(lo, up)) * 2 / (pts[i+2] - pts[i])
S = 10 * np.log10(np.maximum(spec @ bank.T, 1e-10)); S = np.maximum(S, S.max() - 80)
c = dct(S, type=2, norm='ortho', axis=1)[:, :C]
np.savetxt(sys.argv[2], c)
)PY");
    const auto out = folder.file("ref.txt");
    ASSERT_TRUE(AudioTestFolder::run("/usr/bin/python3 " + AudioTestFolder::quoted(script) + " "
                                     + AudioTestFolder::quoted(wav) + " " + AudioTestFolder::quoted(out)));
    std::ifstream in(out.getFullPathName().toStdString());
    std::string line;
    size_t t = 0;
    while (std::getline(in, line))
    {
        // The reference must not have more frames than computeMfcc produced.
        ASSERT_LT(t, rows.size());
        std::istringstream values(line);
        std::vector<double> expected(13);
        double largest = 0.0;
        for (auto& v : expected)
        {
            values >> v;
            largest = std::max(largest, std::abs(v));
        }
        for (size_t j = 0; j < 13; ++j)
            ASSERT_NEAR(rows[t][j], expected[j], 1e-3 * largest) << "frame " << t << " coefficient " << j;
        ++t;
    }
    // Frame counts must match exactly in both directions.
    EXPECT_EQ(t, rows.size());
}
