/*
 * Wraps GaborAnalyzer as a fixed-size constant-Q spectrogram. The constructor turns hertz into
 * fractions of the sample rate, rounds the hop down to a power of two and sizes the
 * bands-by-frames matrix. analyse() then feeds one signal through analyze() and renderMagnitudes()
 * into that matrix, shifted by whole rows.
 */
#include "analysis/GaborConstQSpectrogram.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest p with 2^p <= value, and 0 for values below 2. Example: 100 halves to 50, 25, 12, 6, 3
// and 1, so p = 6.
int floorLog2(int value)
{
    int p = 0;
    while (value >= 2)
    {
        value >>= 1;
        ++p;
    }
    return p;
}
} // namespace

GaborConstQSpectrogram::GaborConstQSpectrogram(int bandsPerOctave, double minFrequencyHz, double tuningFrequencyHz,
                                               int hop, int64_t numSamples, double sampleRate)
    : m_analyzer(
        { static_cast<double>(bandsPerOctave), minFrequencyHz / sampleRate, tuningFrequencyHz / sampleRate, 0.7, 1e-5 })
    , m_sampleRate(sampleRate)
    , m_bandsPerOctave(bandsPerOctave)
    , m_stepLog2(floorLog2(std::max(hop, 1)))
    , m_step(1 << m_stepLog2)
{
    // Columns are whole steps within the signal: 10000 samples at step 64 give 156, and a negative
    // length gives none.
    m_magnitudes.resize(m_analyzer.bandpassBands(),
                        static_cast<int32_t>(std::max<int64_t>(numSamples, 0) >> m_stepLog2));
}

int GaborConstQSpectrogram::rowShift(double shift, int bandsPerOctave)
{
    return static_cast<int>(std::round(bandsPerOctave / 12.0 * std::abs(shift)));
}

void GaborConstQSpectrogram::analyse(const std::vector<double>& signal, double shift)
{
    std::vector<float> samples(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        samples[i] = std::isfinite(signal[i]) ? static_cast<float>(signal[i]) : 0.0f;
    GaborAnalyzer::Coefficients coefficients;
    m_analyzer.analyze(samples.data(), static_cast<int64_t>(samples.size()), coefficients);

    std::fill(m_magnitudes.data.begin(), m_magnitudes.data.end(), 0.0f);
    const int rows = m_magnitudes.rows;
    const int columns = m_magnitudes.cols;
    // Example: 36 bands per octave and a shift of 0.5 give m = round(1.5) = 2. The m uncovered
    // rows keep the zeros written above, and m equal to rows leaves the whole matrix zero.
    const int m = std::min(rowShift(std::isfinite(shift) ? shift : 0.0, m_bandsPerOctave), rows);
    if (columns == 0 || m == rows)
        return;
    // shift > 0: rows 0 ... rows - m - 1 take bands m ...; shift < 0: rows m ... take bands 0 ...
    const int firstRow = shift < 0.0 ? m : 0;
    const int firstBand = shift > 0.0 ? m : 0;
    m_analyzer.renderMagnitudes(coefficients, m_stepLog2, firstBand, rows - m, columns,
                                m_magnitudes.data.data() + static_cast<size_t>(firstRow) * static_cast<size_t>(columns),
                                columns);
}
