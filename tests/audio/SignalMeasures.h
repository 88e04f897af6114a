#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// RMS of consecutive 10 ms windows (at 44.1 kHz).
inline std::vector<double> envelope(const std::vector<float>& signal)
{
    constexpr size_t window = 441;
    std::vector<double> levels;
    for (size_t start = 0; start + window <= signal.size(); start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += signal[i] * signal[i];
        levels.push_back(std::sqrt(sum / window));
    }
    return levels;
}

// Where a tone starts and ends, in seconds: the first and last 10 ms windows
// louder than half the level at `steadyWindow`. Both are -1 when nothing sounds.
struct SoundingSpan
{
    double onset = -1.0;
    double end = -1.0;
};

inline SoundingSpan soundingSpan(const std::vector<double>& levels, size_t steadyWindow)
{
    const double steady = levels.at(steadyWindow);
    auto isSounding = [&](double level) { return level > 0.5 * steady; };
    const auto first = std::find_if(levels.begin(), levels.end(), isSounding);
    if (first == levels.end())
        return {};
    const auto last = std::find_if(levels.rbegin(), levels.rend(), isSounding);
    return { static_cast<double>(first - levels.begin()) * 0.01, static_cast<double>(levels.rend() - last) * 0.01 };
}

// Frequency of the strongest peak of 2^14 samples of a signal from `start`: a
// Hann-windowed FFT with parabolic interpolation between bins.
inline double peakFrequency(const std::vector<float>& signal, int start, double sampleRate = 44100.0)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> data(2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1));
        data[static_cast<size_t>(i)] = static_cast<float>(signal.at(static_cast<size_t>(start + i)) * window);
    }
    fft.performFrequencyOnlyForwardTransform(data.data());
    const auto peak = std::max_element(data.begin() + 1, data.begin() + size / 2 - 1);
    const auto bin = static_cast<int>(peak - data.begin());
    const double below = std::log(data[static_cast<size_t>(bin - 1)] + 1e-12);
    const double at = std::log(data[static_cast<size_t>(bin)] + 1e-12);
    const double above = std::log(data[static_cast<size_t>(bin + 1)] + 1e-12);
    return (bin + 0.5 * (below - above) / (below - 2.0 * at + above)) * sampleRate / size;
}
