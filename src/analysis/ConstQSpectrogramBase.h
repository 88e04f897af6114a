#pragma once

#include "analysis/FloatMatrix.h"

#include <vector>

// A constant-Q magnitude spectrogram of one signal: one row per band (row 0
// the highest band, the last row the lowest), one column per hop.
class ConstQSpectrogramBase
{
public:
    virtual ~ConstQSpectrogramBase() = default;

    // Fills the magnitudes; shift (semitones) moves the bands against the
    // rows, a positive shift towards the first row.
    virtual void analyse(const std::vector<double>& signal, double shift) = 0;

    virtual double getSampleRate() const = 0;
    virtual int getBinsPerOctave() const = 0;
    virtual int getNumBinsDiv12() const = 0;
    virtual int getNumBins() const = 0;
    virtual int getHopSize() const = 0;
    virtual double getMaxFrequency() const = 0;
    virtual double getMinFrequency() const = 0;

    virtual const FloatMatrix& getMagnitudes() const = 0;
};
