/*
 * Analyses a signal with Gaussian band filters on a logarithmic grid, with frequencies given as
 * fractions of the sample rate. The constructor checks the parameters and finds the grid indices
 * from the last one below half the rate down to the lowest frequency; band 0 is the highest.
 * analyze zero-pads the samples and keeps one real FFT in Coefficients. renderMagnitudes then
 * weights that spectrum around each band centre, folds it to the output time grid and inverse
 * transforms it, writing magnitudes. analyze must run before renderMagnitudes.
 */
#include "analysis/GaborAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

bool isSevenSmooth(int64_t n)
{
    // A value of 1 counts as smooth. For example, 1000 = 2^3 * 5^3 is smooth, and
    // nextSevenSmooth(11) is 12.
    for (int64_t p : { 2, 3, 5, 7 })
        while (n % p == 0)
            n /= p;
    return n == 1;
}

int64_t nextSevenSmooth(int64_t n)
{
    n = std::max<int64_t>(n, 1);
    while (!isSevenSmooth(n))
        ++n;
    return n;
}
} // namespace

GaborAnalyzer::GaborAnalyzer(const Parameters& parameters)
    : m_parameters(parameters)
{
    const auto& p = m_parameters;
    if (!(p.bandsPerOctave > 0.0) || !(p.lowestFrequency > 0.0) || !(p.lowestFrequency < 0.5)
        || !(p.referenceFrequency > 0.0) || !(p.overlap > 0.0) || !(p.maxError > 0.0) || !(p.maxError < 1.0)
        || !std::isfinite(p.bandsPerOctave) || !std::isfinite(p.referenceFrequency) || !std::isfinite(p.overlap))
        throw std::invalid_argument("GaborAnalyzer: parameters out of range");

    // Grid index k sits k / bandsPerOctave octaves above the reference; negative indices lie below
    // it.
    const auto frequencyOf = [&](double k) { return p.referenceFrequency * std::exp2(k / p.bandsPerOctave); };

    // Last grid frequency below half the rate.
    auto top = static_cast<int64_t>(std::ceil(p.bandsPerOctave * std::log2(0.5 / p.referenceFrequency))) - 1;
    // The log estimate is corrected both ways against floating rounding. Example: reference 440 /
    // 11025 and 12 bands per octave give an estimate of 43; f(44) is about 0.507 and f(43) about
    // 0.478, so top stays 43.
    while (frequencyOf(static_cast<double>(top + 1)) < 0.5)
        ++top;
    while (frequencyOf(static_cast<double>(top)) >= 0.5)
        --top;
    // Last grid frequency at or below the lowest frequency.
    auto bottom
        = static_cast<int64_t>(std::floor(p.bandsPerOctave * std::log2(p.lowestFrequency / p.referenceFrequency)));
    // bottom ends as the largest index whose frequency is at or below lowestFrequency.
    while (frequencyOf(static_cast<double>(bottom + 1)) <= p.lowestFrequency)
        ++bottom;
    while (frequencyOf(static_cast<double>(bottom)) > p.lowestFrequency)
        --bottom;

    // There is at least one band even when bottom lies above top. Band b is grid index top - b.
    const int64_t count = std::max<int64_t>(1, top - bottom + 1);
    // These limits keep the int casts below, and the grid arithmetic, in range.
    if (count > 1000000 || top > 1000000000 || top < -1000000000)
        throw std::invalid_argument("GaborAnalyzer: too many bands");
    m_topIndex = static_cast<int>(top);
    m_numBands = static_cast<int>(count);

    // Cut the tails where the response falls a tenth of the error bound
    // below its peak; the mass beyond is far smaller still.
    m_cutoff = std::sqrt(-2.0 * std::log(p.maxError * 0.1));
}

double GaborAnalyzer::gridFrequency(int band) const
{
    return m_parameters.referenceFrequency
        * std::exp2(static_cast<double>(m_topIndex - band) / m_parameters.bandsPerOctave);
}

double GaborAnalyzer::bandFrequency(int band) const
{
    // A band outside the range gets frequency 0, and therefore spread 0.
    if (band < 0 || band >= m_numBands)
        return 0.0;
    return gridFrequency(band);
}

double GaborAnalyzer::bandSpread(int band) const
{
    // The spread grows in proportion to the frequency, so every band has the same width in
    // octaves, scaled by overlap.
    return m_parameters.overlap * std::log(2.0) / m_parameters.bandsPerOctave * bandFrequency(band);
}

int64_t GaborAnalyzer::paddedLength(int64_t count) const
{
    // The widest filter in time is the lowest band's.
    const double spread = bandSpread(m_numBands - 1);
    // A frequency spread s gives a time-domain Gaussian with deviation 1 / (2 pi s) samples. The
    // widest filter therefore reaches m_cutoff of those deviations plus 2 samples, and the signal
    // is padded with zeros for that reach.
    const double reach = std::ceil(m_cutoff / (twoPi * spread)) + 2.0;
    const auto needed = count + static_cast<int64_t>(std::min(reach, 1e15));
    const int64_t unit = int64_t { 1 } << alignmentLog2;
    // The length is rounded up to whole units, and the unit count is raised to a 7-smooth number.
    // For example, 11.5 units becomes 12, and 13 units becomes 14.
    return unit * nextSevenSmooth((needed + unit - 1) / unit);
}

void GaborAnalyzer::analyze(const float* samples, int64_t count, Coefficients& coefficients) const
{
    // A negative count is treated as an empty signal of zeros.
    count = std::max<int64_t>(count, 0);
    const int64_t length = paddedLength(count);
    // FFTW plan sizes are ints, so longer padded lengths are refused.
    if (length > int64_t { 2147483647 })
        throw std::length_error("GaborAnalyzer: signal too long");

    FftwBuffer<float> padded(static_cast<std::size_t>(length));
    if (count > 0)
        std::memcpy(padded.data(), samples, static_cast<std::size_t>(count) * sizeof(float));
    std::fill(padded.data() + count, padded.data() + length, 0.0f);

    // A real input needs only the first length / 2 + 1 bins; renderMagnitudes rebuilds the rest by
    // conjugate symmetry.
    coefficients.m_spectrum.allocate(static_cast<std::size_t>(length / 2 + 1));
    fftwf_execute_dft_r2c(FftwPlans::realForward(static_cast<int>(length)), padded.data(),
                          coefficients.m_spectrum.data());
    coefficients.m_signalLength = count;
    coefficients.m_paddedLength = length;
}

void GaborAnalyzer::renderMagnitudes(const Coefficients& coefficients, int timeStepLog2, int bandOrigin, int numRows,
                                     int64_t numColumns, float* out, int64_t rowStride) const
{
    if (numRows <= 0 || numColumns <= 0)
        return;
    // Every output row is cleared first, so skipped bands and columns beyond the signal read 0.
    for (int row = 0; row < numRows; ++row)
        std::fill(out + row * rowStride, out + row * rowStride + numColumns, 0.0f);

    const int64_t length = coefficients.m_paddedLength;
    if (length == 0 || coefficients.m_spectrum.size() == 0)
        return;

    // The grid is evaluated at the finest power-of-two step that divides the
    // padded length and the requested step; columns then pick every
    // `stride`-th value.
    timeStepLog2 = std::max(timeStepLog2, 0);
    // Example: with length 3 * 2^10 and gridLog2 starting at 12, the loop drops to 10, which gives
    // folded = 3 and stride = 4.
    int gridLog2 = std::min(timeStepLog2, alignmentLog2);
    while (gridLog2 > 0 && (length % (int64_t { 1 } << gridLog2)) != 0)
        --gridLog2;
    // Summing the bins modulo folded and inverse transforming gives the band-filtered signal at
    // every 2^gridLog2-th sample, which avoids a full-length inverse FFT per band.
    const int64_t folded = length >> gridLog2;
    // At 62 or more the shift is not made, and only column 0 is produced.
    const int64_t stride = timeStepLog2 >= 62 ? folded : (int64_t { 1 } << (timeStepLog2 - gridLog2));
    // Columns beyond the padded signal are not computed and stay 0.
    const int64_t usable = std::min(numColumns, (folded + stride - 1) / stride);

    FftwBuffer<fftwf_complex> bins(static_cast<std::size_t>(folded));
    FftwBuffer<fftwf_complex> times(static_cast<std::size_t>(folded));
    const fftwf_plan plan = FftwPlans::complexBackward(static_cast<int>(folded));
    const fftwf_complex* spectrum = coefficients.m_spectrum.data();
    const int64_t half = length / 2;
    const auto scale = 1.0f / static_cast<float>(length);

    for (int row = 0; row < numRows; ++row)
    {
        const int band = bandOrigin + row;
        if (band < 0 || band >= m_numBands)
            continue;
        std::memset(bins.data(), 0, static_cast<std::size_t>(folded) * sizeof(fftwf_complex));

        const double centre = bandFrequency(band) * static_cast<double>(length);
        const double spread = bandSpread(band) * static_cast<double>(length);
        // With maxError 0.01, m_cutoff is about 3.72, so bins within 3.72 spreads of the centre
        // are used. first and last may fall below 0 or beyond length and are wrapped below.
        const auto first = static_cast<int64_t>(std::ceil(centre - m_cutoff * spread));
        const auto last = static_cast<int64_t>(std::floor(centre + m_cutoff * spread));

        // Gaussian weights by recurrence: w(j + 1) = w(j) r(j), r(j + 1) = r(j) c.
        const double a = 0.5 / (spread * spread);
        const double offset = static_cast<double>(first) - centre;
        // The recurrence replaces one exp per bin with two multiplications.
        double weight = std::exp(-a * offset * offset);
        double ratio = std::exp(-a * (2.0 * offset + 1.0));
        const double step = std::exp(-2.0 * a);

        // Bins above half are read as the conjugates of their mirror bins, so a Gaussian that
        // crosses 0 or half the rate takes in the negative frequencies.
        int64_t bin = ((first % length) + length) % length; // the DFT bin of j
        int64_t slot = ((first % folded) + folded) % folded; // where it folds to
        for (int64_t j = first; j <= last; ++j)
        {
            const auto w = static_cast<float>(weight);
            float re, im;
            if (bin <= half)
            {
                re = spectrum[bin][0];
                im = spectrum[bin][1];
            }
            else
            {
                re = spectrum[length - bin][0];
                im = -spectrum[length - bin][1];
            }
            bins[static_cast<std::size_t>(slot)][0] += re * w;
            bins[static_cast<std::size_t>(slot)][1] += im * w;

            weight *= ratio;
            ratio *= step;
            if (++bin == length)
                bin = 0;
            if (++slot == folded)
                slot = 0;
        }

        // The unnormalised inverse FFT times 1 / length yields the filtered signal's value at each
        // grid sample.
        fftwf_execute_dft(plan, bins.data(), times.data());
        float* target = out + row * rowStride;
        for (int64_t k = 0; k < usable; ++k)
        {
            // Columns take every stride-th grid sample, which gives the requested 2^timeStepLog2
            // step.
            const auto& c = times[static_cast<std::size_t>(k * stride)];
            target[k] = std::sqrt(c[0] * c[0] + c[1] * c[1]) * scale;
        }
    }
}
