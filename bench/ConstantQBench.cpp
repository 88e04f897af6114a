// The constant-Q analyser against the plain double-precision filters, on the
// plans the analyses use: the beat plan (12 bands per octave, step 128) and
// the chord plan (60 per octave from C1, step 1024) on four minutes at
// 11025 Hz, and the viewer plan (108 per octave, step 512) on ten seconds at
// 44100 Hz; plus the tuning estimate on four minutes. One thread.
//
// Counters: "error" is the largest magnitude difference from the plain
// filters relative to the largest magnitude; "reference_s" the plain
// filters' time for the whole grid, measured on every stride-th column and
// scaled; "speedup" the reference's time over the analyser's.

#include "analysis/GaborAnalyzer.h"
#include "analysis/TuningEstimator.h"
#include "support/GaborReference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Piano-like tones (a few harmonics, decaying) changing every half second over
// a little noise.
std::vector<double> makeSignal(double seconds, double rate)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::uniform_int_distribution<int> note(36, 84);
    const auto count = static_cast<size_t>(seconds * rate);
    std::vector<double> out(count);
    const auto segment = static_cast<size_t>(rate / 2);
    double f1 = 0, f2 = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (i % segment == 0)
        {
            f1 = 440.0 * std::pow(2.0, (note(random) - 69) / 12.0);
            f2 = 440.0 * std::pow(2.0, (note(random) - 69) / 12.0);
        }
        const double t = static_cast<double>(i % segment) / rate;
        double v = noise(random);
        for (int h = 1; h <= 4; ++h)
        {
            if (f1 * h < rate / 2)
                v += 0.2 / h * std::exp(-3.0 * t) * std::sin(2.0 * M_PI * f1 * h * static_cast<double>(i) / rate);
            if (f2 * h < rate / 2)
                v += 0.15 / h * std::exp(-2.0 * t) * std::sin(2.0 * M_PI * f2 * h * static_cast<double>(i) / rate);
        }
        out[i] = v;
    }
    return out;
}

struct Plan
{
    double bandsPerOctave, lowestHz, rate, seconds;
    int stepLog2;
    int referenceStride;
};

void analyse(const GaborAnalyzer& analyzer, const std::vector<float>& samples, int stepLog2, std::vector<float>& grid,
             int64_t& columns)
{
    GaborAnalyzer::Coefficients coefficients;
    analyzer.analyze(samples.data(), static_cast<int64_t>(samples.size()), coefficients);
    columns = static_cast<int64_t>(samples.size()) >> stepLog2;
    const int rows = analyzer.bandpassBands();
    grid.resize(static_cast<size_t>(rows * columns));
    analyzer.renderMagnitudes(coefficients, stepLog2, 0, rows, columns, grid.data(), columns);
}

void runPlan(benchmark::State& state, const Plan& plan)
{
    const auto signal = makeSignal(plan.seconds, plan.rate);
    const std::vector<float> samples(signal.begin(), signal.end());
    const GaborAnalyzer analyzer({ plan.bandsPerOctave, plan.lowestHz / plan.rate, 440.0 / plan.rate, 0.7, 1e-5 });
    std::vector<float> grid;
    int64_t columns = 0;
    analyse(analyzer, samples, plan.stepLog2, grid, columns); // plans and caches warm

    double analyserSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        analyse(analyzer, samples, plan.stepLog2, grid, columns);
        analyserSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(grid.data());
    }

    double largest = 0.0, worst = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int band = 0; band < analyzer.bandpassBands(); ++band)
    {
        const auto kernel
            = gabor_reference::makeKernel(gabor_reference::makeBand(analyzer.bandFrequency(band), plan.bandsPerOctave));
        for (int64_t k = band % plan.referenceStride; k < columns; k += plan.referenceStride)
        {
            const double expected = gabor_reference::magnitudeAt(signal, kernel, k << plan.stepLog2);
            largest = std::max(largest, expected);
            worst = std::max(worst, std::abs(expected - grid[static_cast<size_t>(band * columns + k)]));
        }
    }
    const double referenceSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * plan.referenceStride;
    state.counters["bands"] = analyzer.bandpassBands();
    state.counters["error"] = worst / largest;
    state.counters["reference_s"] = referenceSeconds;
    state.counters["speedup"] = referenceSeconds / analyserSeconds;
    state.counters["per_4min_s"] = analyserSeconds * 240.0 / plan.seconds;
}

void BM_BeatPlan4Minutes(benchmark::State& state)
{
    runPlan(state, { 12, 30.0, 11025, 240.0, 7, 256 });
}

void BM_ChordPlan4Minutes(benchmark::State& state)
{
    runPlan(state, { 60, 32.703, 11025, 240.0, 10, 64 });
}

void BM_ViewerPlan10Seconds(benchmark::State& state)
{
    runPlan(state, { 108, 20.0, 44100, 10.0, 9, 64 });
}

void BM_Tuning4Minutes(benchmark::State& state)
{
    const auto signal = makeSignal(240.0, 11025);
    double result = 0.0;
    for (auto _ : state)
        result = estimate_tuning(signal.data(), static_cast<int32_t>(signal.size()), 11025, PitchTrackParams {});
    state.counters["deviation"] = result;
}
} // namespace

BENCHMARK(BM_BeatPlan4Minutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChordPlan4Minutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewerPlan10Seconds)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tuning4Minutes)->Unit(benchmark::kMillisecond)->Iterations(3);
