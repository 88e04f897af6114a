#pragma once

#include "audio/SpeexResampler.h"

#include <cstdint>
#include <memory>
#include <vector>

// speexdsp's one-channel resampler for an input rate that is a whole multiple
// of the output rate, giving the same samples, bit for bit, several times
// faster. For such a pair speexdsp runs a single filter phase: output j is the
// inner product of its filter with the input window starting at j times the
// ratio (after filter length - 1 zeros of history), summed four lanes at a time
// with SSE. This class reads that filter out of speexdsp itself and sums four
// outputs side by side (eight, two per AVX register, for a ratio of 4), each
// in speexdsp's own order. It checks itself against speexdsp when made and is
// not made when the library sums differently.
class SpeexDecimator
{
public:
    // Null unless inputRate is a whole multiple (2 or more) of outputRate and
    // the library's samples are reproduced exactly.
    static std::unique_ptr<SpeexDecimator> create(uint32_t inputRate, uint32_t outputRate, int quality);

    // As SpeexResampler::process: consumes every input sample (zeros for a null
    // input) and writes up to maxOutput samples; samples it could not write
    // come first in the next call.
    SpeexResampler::Result process(const float* input, uint32_t numInput, float* output, uint32_t maxOutput);

    int getInputLatency() const { return static_cast<int>(m_taps.size() / 2); }

private:
    SpeexDecimator(std::vector<float> taps, uint32_t ratio);

    std::vector<float> m_taps; // multiplies the window from its oldest sample on
    uint32_t m_ratio;
    std::vector<float> m_history; // input from the next output's window on
};
