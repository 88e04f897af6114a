/*
 * Turns a mono 11025 Hz signal into the network's frames x bands matrix of compressed magnitudes.
 * compute zeroes non-finite samples, runs a constant-Q Gabor analysis, renders only the lowest
 * bands at a 128-sample hop, then flips them into ascending-frequency columns and stores log10(100
 * m + 1). The double overload narrows to float and forwards.
 */
#include "analysis/BeatNetworkInput.h"

#include "analysis/GaborAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace BeatNetworkInput
{
int32_t frameCount(int64_t numSamples)
{
    // Negative counts give 0 frames; the shift is floor division by 128, so 1000 samples give 7
    // frames.
    return static_cast<int32_t>(std::max<int64_t>(numSamples, 0) >> hopLog2);
}

FloatMatrix compute(std::vector<float> samples)
{
    const auto numSamples = static_cast<int64_t>(samples.size());
    // Checked before the narrowing cast in frameCount, so the count cannot wrap.
    if ((numSamples >> hopLog2) > std::numeric_limits<int32_t>::max())
        throw std::runtime_error("BeatNetworkInput: the signal is too long");
    const int32_t frames = frameCount(numSamples);

    for (auto& v : samples)
        if (!std::isfinite(v))
            v = 0.0f;

    const GaborAnalyzer analyzer(
        { bandsPerOctave, lowestFrequencyHz / sampleRate, referenceFrequencyHz / sampleRate, 0.7, 1e-5 });
    const int bands = analyzer.bandpassBands();
    // Fewer columns than numBands when the analyzer yields fewer bands.
    const int used = std::min(bands, numBands);

    FloatMatrix result;
    result.resize(frames, used);
    if (frames == 0)
        return result;

    // Only the lowest `used` bands reach the network, so only they are rendered:
    // row r of `magnitudes` is band (bands - used + r), i.e. high to low.
    FloatMatrix magnitudes;
    magnitudes.resize(used, frames);
    {
        GaborAnalyzer::Coefficients coefficients;
        analyzer.analyze(samples.data(), numSamples, coefficients);
        samples = {};
        analyzer.renderMagnitudes(coefficients, hopLog2, bands - used, used, frames, magnitudes.data.data(), frames);
    }

    // Column j is band (bands - 1 - j): ascending frequency.
    for (int32_t j = 0; j < used; ++j)
    {
        // j = 0 reads the last row, the lowest band.
        const float* row = &magnitudes.at(used - 1 - j, 0);
        for (int32_t i = 0; i < frames; ++i)
        {
            const float scaled = 100.0f * row[i];
            // For example, m = 0 gives 0 and m = 0.09 gives log10(10) = 1.
            result.at(i, j) = static_cast<float>(std::log10(static_cast<double>(scaled) + 1.0));
        }
    }
    return result;
}

FloatMatrix compute(const std::vector<double>& samples)
{
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(), [](double v) { return static_cast<float>(v); });
    return compute(std::move(floats));
}
} // namespace BeatNetworkInput
