#pragma once

#include "analysis/FftwPlans.h"

#include <cstdint>

// Constant-Q analysis with Gaussian band-pass filters.
//
// The bands lie on the grid referenceFrequency * 2^(k / bandsPerOctave): band 0
// is the last grid frequency below half the sample rate, the numbers grow
// towards low frequencies, and the last band-pass band is the last grid
// frequency at or below lowestFrequency. One further number, bandpassBands(),
// names the low-pass band below them; it reads as 0 Hz and carries no
// coefficients (it renders as zeros).
//
// Band b is the complex filter whose frequency response is the Gaussian
// exp(-(f - fb)^2 / (2 s^2)) with s = overlap * ln 2 / bandsPerOctave * fb: a
// sine of amplitude a at a band centre reads a / 2 there. In the time domain
// it is the Gaussian-windowed complex exponential of unit window sum, applied
// to the signal taken as zero outside the analysed samples.
//
// analyze() keeps the spectrum of the zero-padded signal (one real FFT). The
// padding makes the circular convolution equal the linear one within the
// widest filter's reach. renderMagnitudes() weights each band's own slice of
// that spectrum (the bins where its response exceeds the accuracy bound) and
// folds it onto the bins of the requested time step: folding the spectrum
// samples the band exactly at that step, so one small inverse FFT per band
// gives its coefficients on the output grid. The only approximation is the
// cut of the Gaussian tails, bounded by maxError.
//
// All frequencies are fractions of the sample rate. An analyser is immutable
// after construction and may be used from several threads at once.
class GaborAnalyzer
{
public:
    struct Parameters
    {
        double bandsPerOctave = 12.0;
        double lowestFrequency = 0.0;
        double referenceFrequency = 0.0;
        double overlap = 0.7;
        double maxError = 1e-5;
    };

    // What analyze() makes: the spectrum of one analysed signal.
    class Coefficients
    {
    public:
        int64_t signalLength() const { return m_signalLength; }

    private:
        friend class GaborAnalyzer;
        FftwBuffer<fftwf_complex> m_spectrum; // bins 0 ... m_paddedLength / 2
        int64_t m_signalLength = 0;
        int64_t m_paddedLength = 0;
    };

    // Throws std::invalid_argument for parameters outside 0 < lowestFrequency
    // < 0.5, 0 < referenceFrequency, bandsPerOctave > 0, overlap > 0 and
    // 0 < maxError < 1.
    explicit GaborAnalyzer(const Parameters& parameters);

    const Parameters& getParameters() const { return m_parameters; }

    // Number of band-pass bands.
    int bandpassBands() const { return m_numBands; }

    // Centre of a band-pass band; 0 for the low-pass band and beyond.
    double bandFrequency(int band) const;

    // The grid frequency of a band number, also past the band-pass bands (the
    // frequencies the grid would continue with below the lowest band).
    double gridFrequency(int band) const;

    // Standard deviation of a band's frequency response.
    double bandSpread(int band) const;

    // Analyses samples 0 ... count - 1 into coefficients (replacing their
    // contents). A count of 0 gives coefficients of an empty signal.
    void analyze(const float* samples, int64_t count, Coefficients& coefficients) const;

    // Magnitudes of bands bandOrigin ... bandOrigin + numRows - 1 at samples
    // k * 2^timeStepLog2 (k = 0 ... numColumns - 1) into out[row * rowStride +
    // k]. Band numbers outside the band-pass bands and times past the analysed
    // samples' padding give 0.
    void renderMagnitudes(const Coefficients& coefficients, int timeStepLog2, int bandOrigin, int numRows,
                          int64_t numColumns, float* out, int64_t rowStride) const;

private:
    // The padded length for a signal: at least count plus the widest filter's
    // reach, a multiple of 2^alignmentLog2 times a 7-smooth number.
    int64_t paddedLength(int64_t count) const;

    static constexpr int alignmentLog2 = 13;

    Parameters m_parameters;
    int m_topIndex = 0; // grid index of band 0
    int m_numBands = 0;
    double m_cutoff = 0.0; // tail cut in standard deviations
};
