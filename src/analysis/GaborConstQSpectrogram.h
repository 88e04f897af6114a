#pragma once

#include "analysis/ConstQSpectrogramBase.h"
#include "analysis/GaborAnalyzer.h"

#include <cstdint>

// The constant-Q spectrogram made with GaborAnalyzer on the grid through the
// tuning frequency. Built for one signal length, analysed once, then read.
// One thread at a time.
class GaborConstQSpectrogram : public ConstQSpectrogramBase
{
public:
    // bandsPerOctave bands from the last grid frequency at or below
    // minFrequencyHz; frames every 2^floor(log2 hop) samples over numSamples.
    // Throws std::invalid_argument for settings the analyser refuses.
    GaborConstQSpectrogram(int bandsPerOctave, double minFrequencyHz, double tuningFrequencyHz, int hop,
                           int64_t numSamples, double sampleRate = 11025.0);

    void analyse(const std::vector<double>& signal, double shift) override;

    double getSampleRate() const override { return m_sampleRate; }
    int getBinsPerOctave() const override { return m_bandsPerOctave; }
    int getNumBinsDiv12() const override { return m_magnitudes.rows / 12; }
    int getNumBins() const override { return m_magnitudes.rows; }
    int getHopSize() const override { return m_step; }
    double getMaxFrequency() const override { return m_sampleRate / 2.0; }
    double getMinFrequency() const override { return m_analyzer.getParameters().lowestFrequency; }

    const FloatMatrix& getMagnitudes() const override { return m_magnitudes; }

    // The row shift of a tuning shift: the nearest integer of shift *
    // bandsPerOctave / 12, halves away from zero.
    static int rowShift(double shift, int bandsPerOctave);

private:
    FloatMatrix m_magnitudes; // bands x frames
    GaborAnalyzer m_analyzer;
    double m_sampleRate;
    int m_bandsPerOctave;
    int m_stepLog2 = 0;
    int m_step = 1;
};
