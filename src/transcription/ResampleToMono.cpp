#include "transcription/ResampleToMono.h"

#include "audio/SpeexResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void resampleToMono(const juce::AudioBuffer<float>& source, std::vector<float>& destination, int leadIn,
                    double sourceRate, double targetRate)
{
    leadIn = std::max(0, leadIn);
    const int n = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    const auto inRate = static_cast<uint32_t>(std::max(0.0, sourceRate));
    const auto outRate = static_cast<uint32_t>(std::max(0.0, targetRate));
    const auto m = n > 0 && inRate > 0 && outRate > 0
        ? static_cast<int64_t>(std::nearbyint(static_cast<double>(n) * targetRate / sourceRate))
        : int64_t { 0 };
    destination.assign(static_cast<size_t>(leadIn + m), 0.0f);
    if (m == 0)
        return;

    std::vector<float> mono(source.getReadPointer(0), source.getReadPointer(0) + n);
    if (source.getNumChannels() > 1)
    {
        const float* right = source.getReadPointer(1);
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] = (mono[static_cast<size_t>(i)] + right[i]) * 0.5f;
    }

    SpeexResampler resampler(inRate, outRate, 4);
    resampler.skipZeros();
    const float* in = mono.data();
    float* out = destination.data() + leadIn;
    auto remainingIn = static_cast<uint32_t>(n);
    auto remainingOut = static_cast<uint32_t>(m);
    constexpr uint32_t chunk = 32768;
    while (remainingIn > 0 && remainingOut > 0)
    {
        const auto r = resampler.process(in, std::min(chunk, remainingIn), out, remainingOut);
        if (r.consumed == 0 && r.produced == 0)
            break;
        in += r.consumed;
        remainingIn -= r.consumed;
        out += r.produced;
        remainingOut -= r.produced;
    }
    // Skipping the delay leaves the last samples in the filter: push zeros through.
    for (int guard = 0; remainingOut > 0 && guard < 4; ++guard)
    {
        const auto r
            = resampler.process(nullptr, static_cast<uint32_t>(resampler.getInputLatency()) + 1, out, remainingOut);
        out += r.produced;
        remainingOut -= r.produced;
    }
}
