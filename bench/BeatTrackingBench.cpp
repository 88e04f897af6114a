// Beat tracking from file to beat list against aubiotrack on the same file.
//
// The audio is a 4-minute song of the project's song generator (seed 4242424),
// rendered once into $TMPDIR/cadenzo-bench-beats/ (or the file named by
// CADENZO_BENCH_BEAT_AUDIO). Run on one core so both sides get the same:
//   taskset -c 2 build/bench/cadenzo_bench --benchmark_filter=Beat
// BM_BeatsProgram reports each stage (decode and analysis buffer, constant-Q
// input, network, decoding) as a counter in seconds; BM_BeatsAubiotrack runs
// `aubiotrack -i <file>`.

#include "GeneratedSong.h"
#include "analysis/AnalysisFileReader.h"
#include "analysis/BeatModelCache.h"
#include "analysis/BeatNetworkInput.h"
#include "analysis/BeatTracker.h"

#include <benchmark/benchmark.h>
#include <xtensor/xadapt.hpp>

#include <chrono>
#include <cstdlib>

namespace
{
juce::File benchAudio()
{
    if (const char* given = std::getenv("CADENZO_BENCH_BEAT_AUDIO"))
        return juce::File(given);
    return generatedBenchSong();
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_BeatsProgram(benchmark::State& state)
{
    const auto wav = benchAudio();
    if (!wav.existsAsFile())
    {
        state.SkipWithError("no benchmark audio");
        return;
    }
    auto models = BeatModelCache::builtIn();
    models->ensureLoaded();
    double decode = 0, input = 0, network = 0, decoding = 0;
    size_t beats = 0;
    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        juce::String error;
        const auto buffer = AnalysisFileReader::read(wav, error);
        const auto t1 = Clock::now();
        auto matrix = BeatNetworkInput::compute(*buffer);
        const auto t2 = Clock::now();
        auto activations = models->runNetwork(matrix);
        const auto t3 = Clock::now();
        xt::xarray<float> a = xt::adapt(activations, std::vector<size_t> { activations.size() });
        std::vector<double> times;
        decodeBeatActivations(models->getTracker(), a, times);
        const auto t4 = Clock::now();
        decode += seconds(t0, t1);
        input += seconds(t1, t2);
        network += seconds(t2, t3);
        decoding += seconds(t3, t4);
        beats = times.size();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_buffer_s"] = decode / n;
    state.counters["constq_input_s"] = input / n;
    state.counters["network_s"] = network / n;
    state.counters["decoding_s"] = decoding / n;
    state.counters["beats"] = static_cast<double>(beats);
}
BENCHMARK(BM_BeatsProgram)->Unit(benchmark::kSecond)->Iterations(3);

void BM_BeatsAubiotrack(benchmark::State& state)
{
    const auto wav = benchAudio();
    const auto command = "aubiotrack -i '" + wav.getFullPathName() + "' >/dev/null";
    for (auto _ : state)
        if (std::system(command.toRawUTF8()) != 0)
            state.SkipWithError("aubiotrack failed");
}
BENCHMARK(BM_BeatsAubiotrack)->Unit(benchmark::kSecond)->Iterations(3);
} // namespace
