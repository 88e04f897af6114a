#pragma once

#include <string>
#include <vector>

// Mel-frequency cepstral coefficients of a mono signal, one row per frame:
// centred frames padded by padMode ("reflect", "symmetric", "edge", anything
// else zeros), periodic Hann window, power spectrum, Slaney mel bank with
// area normalisation up to maxFrequency, decibels floored 80 dB below the
// peak, orthonormal DCT-II; the first coefficientCount coefficients. A signal
// shorter than the mode's padding needs is extended by mirroring again, as
// often as needed, and never read out of bounds.
std::vector<std::vector<float>> computeMfcc(const float* begin, const float* end, int sampleRate, int fftSize,
                                            int hopSize, const std::string& padMode, int melBandCount, int maxFrequency,
                                            int coefficientCount);

// The mel filter bank: melBandCount rows of fftSize / 2 + 1 bin weights.
std::vector<std::vector<float>> melFilterBank(int sampleRate, int fftSize, int melBandCount, int maxFrequency);
