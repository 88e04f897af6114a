/*
 * Computes mel-frequency cepstral coefficients from a float signal. computeMfcc pads the signal,
 * frames it with a Hann window and takes each frame's power spectrum with Eigen's FFT. It then
 * projects the spectra onto the triangular filters from melFilterBank, converts them to decibels
 * with a floor 80 dB below the peak, and applies an orthonormal DCT-II, keeping the first
 * coefficients. hzToMel and melToHz give a scale that is linear below 1000 Hz and logarithmic
 * above. paddedSource maps padded positions back into the signal.
 */
#include "analysis/sections/Mfcc.h"

#include <Eigen/Core>
#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// hzToMel(1000) = 1000 * 0.015 = 15, so this is where the linear and logarithmic branches meet.
constexpr float melBreak = 15.000001f;

float hzToMel(float f)
{
    if (f < 1000.0f)
        return f * 0.015f;
    return melBreak + std::log(f * 0.001f) * 14.545079f;
}

float melToHz(float m)
{
    if (m <= melBreak)
        return m * 66.666664f;
    return 1000.0f * std::exp(0.068751775f * (m - melBreak));
}

// Index into x (length n >= 1) of padded position p, mirrored about the edges
// as the mode says; -1 for a zero.
long paddedSource(long p, long n, int mode)
{
    if (p >= 0 && p < n)
        return p;
    switch (mode)
    {
    case 0: // reflect: edge not repeated
    {
        if (n == 1)
            return 0;
        // Reflect with n = 4 has period 6, so p = -1 gives 1 and p = 4 gives 2; the edge samples
        // are not repeated.
        const long period = 2 * (n - 1);
        long m = p % period;
        if (m < 0)
            m += period;
        return m < n ? m : period - m;
    }
    case 1: // symmetric: edge repeated
    {
        // Symmetric with n = 4 has period 8, so p = -1 gives 0 and p = 4 gives 3.
        const long period = 2 * n;
        long m = p % period;
        if (m < 0)
            m += period;
        return m < n ? m : period - 1 - m;
    }
    case 2:
        // Edge mode repeats the nearest end sample; any other mode gives -1, which the caller pads
        // as 0.
        return p < 0 ? 0 : n - 1;
    default:
        return -1;
    }
}
} // namespace

std::vector<std::vector<float>> melFilterBank(int sampleRate, int fftSize, int melBandCount, int maxFrequency)
{
    // Example: fftSize 2048 at 22050 Hz gives 1025 bins spaced about 10.77 Hz apart.
    const int bins = fftSize / 2 + 1;
    const float binWidth = static_cast<float>(sampleRate) / static_cast<float>(fftSize);
    const float upper = hzToMel(static_cast<float>(maxFrequency));
    std::vector<float> points(static_cast<size_t>(melBandCount + 2));
    // melBandCount + 2 edge points are evenly spaced in mel from 0 to the mel of maxFrequency;
    // band i uses points i, i + 1 and i + 2.
    const float step = upper / static_cast<float>(melBandCount + 1);
    for (int j = 0; j < melBandCount + 1; ++j)
        points[static_cast<size_t>(j)] = melToHz(static_cast<float>(j) * step);
    // The last point comes straight from upper rather than from j * step.
    points.back() = melToHz(upper);
    std::vector<std::vector<float>> bank(static_cast<size_t>(melBandCount),
                                         std::vector<float>(static_cast<size_t>(bins)));
    for (int i = 0; i < melBandCount; ++i)
    {
        const float f0 = points[static_cast<size_t>(i)], f1 = points[static_cast<size_t>(i + 1)],
                    f2 = points[static_cast<size_t>(i + 2)];
        const float lowerScale = 1.0f / (f1 - f0), upperScale = 1.0f / (f2 - f1);
        // A height of 2 / (f2 - f0) gives each triangle unit area over frequency.
        const float area = 2.0f / (f2 - f0);
        for (int k = 0; k < bins; ++k)
        {
            const float f = static_cast<float>(k) * binWidth;
            const float lower = (f - f0) * lowerScale;
            const float up = (f2 - f) * upperScale;
            // The smaller of the rising and falling slopes, clipped at 0, forms a triangle that
            // peaks at f1.
            bank[static_cast<size_t>(i)][static_cast<size_t>(k)] = std::max(0.0f, std::min(lower, up)) * area;
        }
    }
    return bank;
}

std::vector<std::vector<float>> computeMfcc(const float* begin, const float* end, int sampleRate, int fftSize,
                                            int hopSize, const std::string& padMode, int melBandCount, int maxFrequency,
                                            int coefficientCount)
{
    const long length = std::max<long>(0, end - begin);
    if (length == 0 || fftSize <= 0 || hopSize <= 0 || melBandCount <= 0)
        return {};
    const int n = fftSize;
    const int bins = n / 2 + 1;
    // The count is clamped to the number of mel bands; a count of 0 gives empty rows.
    coefficientCount = std::clamp(coefficientCount, 0, melBandCount);

    std::vector<float> window(static_cast<size_t>(n));
    const float angle = 6.2831855f / static_cast<float>(n);
    for (int i = 0; i < n; ++i)
        window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * angle);

    // Unknown pad modes map to 3, which pads with zeros.
    const int mode = padMode == "reflect" ? 0 : padMode == "symmetric" ? 1 : padMode == "edge" ? 2 : 3;
    // n / 2 samples on each side centre frame t on sample t * hopSize.
    const long pad = n / 2;
    std::vector<float> padded(static_cast<size_t>(length + 2 * pad));
    for (long p = -pad; p < length + pad; ++p)
    {
        const long source = paddedSource(p, length, mode);
        padded[static_cast<size_t>(p + pad)] = source < 0 ? 0.0f : begin[source];
    }

    // Example: 10000 samples, fftSize 2048 and hop 512 give a padded length of 12048 and 1 + 10000
    // / 512 = 20 frames.
    const long frames = 1 + (length + 2 * pad - n) / hopSize;
    RowMatrix power(frames, bins);
    Eigen::FFT<float> fft;
    std::vector<float> frame(static_cast<size_t>(n));
    std::vector<std::complex<float>> spectrum;
    for (long t = 0; t < frames; ++t)
    {
        const float* x = padded.data() + t * hopSize;
        for (int i = 0; i < n; ++i)
            frame[static_cast<size_t>(i)] = x[i] * window[static_cast<size_t>(i)];
        // Only bins 0 to n / 2 of the spectrum are read.
        fft.fwd(spectrum, frame);
        for (int k = 0; k < bins; ++k)
        {
            const float magnitude
                = std::hypot(spectrum[static_cast<size_t>(k)].real(), spectrum[static_cast<size_t>(k)].imag());
            power(t, k) = magnitude * magnitude;
        }
    }
    // Frees the padded copy, which is not read again.
    padded = {};

    const auto bankRows = melFilterBank(sampleRate, n, melBandCount, maxFrequency);
    RowMatrix bank(melBandCount, bins);
    for (int i = 0; i < melBandCount; ++i)
        for (int k = 0; k < bins; ++k)
            bank(i, k) = bankRows[static_cast<size_t>(i)][static_cast<size_t>(k)];
    // Multiplying frames by bins with bins by bands gives one row of mel energies per frame.
    RowMatrix mel = power * bank.transpose();
    power.resize(0, 0);

    float peak = -std::numeric_limits<float>::infinity();
    for (Eigen::Index i = 0; i < mel.size(); ++i)
    {
        float& v = mel.data()[i];
        // Converts power to decibels, treating energies below 1e-10 as 1e-10 so the logarithm
        // stays finite.
        v = 10.0f * std::log10(std::max(v, 1e-10f));
        peak = std::max(peak, v);
    }
    // Values more than 80 dB below the loudest cell anywhere in the signal are raised to that
    // floor.
    const float floor = peak - 80.0f;
    for (Eigen::Index i = 0; i < mel.size(); ++i)
        mel.data()[i] = std::max(mel.data()[i], floor);

    RowMatrix dct(melBandCount, melBandCount);
    const float inverseBands = 1.0f / static_cast<float>(melBandCount);
    const float pi = 3.14159265f;
    for (int j = 0; j < melBandCount; ++j)
        for (int i = 0; i < melBandCount; ++i)
            dct(j, i) = 2.0f * std::cos((pi * static_cast<float>(j)) * (static_cast<float>(i) + 0.5f) * inverseBands);
    Eigen::VectorXf scale(melBandCount);
    scale.setConstant(std::sqrt(1.0f / (2.0f * static_cast<float>(melBandCount))));
    scale(0) = std::sqrt(1.0f / (4.0f * static_cast<float>(melBandCount)));
    // Only the first coefficientCount DCT rows are applied, giving a frames by coefficientCount
    // result.
    RowMatrix cepstrum = mel * dct.topRows(coefficientCount).transpose();

    std::vector<std::vector<float>> result(static_cast<size_t>(frames),
                                           std::vector<float>(static_cast<size_t>(coefficientCount)));
    for (long t = 0; t < frames; ++t)
        for (int j = 0; j < coefficientCount; ++j)
            result[static_cast<size_t>(t)][static_cast<size_t>(j)] = scale(j) * cepstrum(t, j);
    return result;
}
