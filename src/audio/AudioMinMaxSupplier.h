#pragma once

#include <cstdint>
#include <utility>

// Answers lowest/highest sample queries for waveform drawing.
template <typename SampleType> class AudioMinMaxSupplier
{
public:
    virtual ~AudioMinMaxSupplier() = default;

    virtual int64_t getNumSamples() const = 0;
    // (lowest, highest) of numSamples samples of one channel from startSample on.
    virtual std::pair<SampleType, SampleType> getMinMax(int channel, int64_t startSample, int64_t numSamples) const = 0;
};
