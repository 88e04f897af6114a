// Beat tracking from file to beat list against aubiotrack on the same file.
//
// The audio is a 4-minute song of the project's song generator (seed 4242424),
// rendered once into $TMPDIR/cadenzo-bench-beats/ (or the file named by
// CADENZO_BENCH_BEAT_AUDIO). Run on one core so both sides get the same:
//   taskset -c 2 build/bench/cadenzo_bench --benchmark_filter=Beat
// BM_BeatsProgram reports each stage (decode and analysis buffer, constant-Q
// input, network, decoding) as a counter in seconds of wall time and, with
// "_cpu" in its name, of the process's processor time; BM_BeatsAubiotrack runs
// `aubiotrack -i <file>` and reports the child's processor time as "cpu_s".
// On a busy machine processor times compare the two sides more steadily than
// wall times do.

#include "GeneratedSong.h"
#include "analysis/AnalysisFileReader.h"
#include "analysis/BeatModelCache.h"
#include "analysis/BeatNetworkInput.h"
#include "analysis/BeatTracker.h"

#include <benchmark/benchmark.h>
#include <xtensor/xadapt.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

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

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double childProcessorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto toSeconds
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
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
    double decodeCpu = 0, inputCpu = 0, networkCpu = 0, decodingCpu = 0;
    size_t beats = 0;
    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        const double c0 = processorSeconds();
        juce::String error;
        const auto buffer = AnalysisFileReader::read(wav, error);
        const auto t1 = Clock::now();
        const double c1 = processorSeconds();
        auto matrix = BeatNetworkInput::compute(*buffer);
        const auto t2 = Clock::now();
        const double c2 = processorSeconds();
        auto activations = models->runNetwork(matrix);
        const auto t3 = Clock::now();
        const double c3 = processorSeconds();
        xt::xarray<float> a = xt::adapt(activations, std::vector<size_t> { activations.size() });
        std::vector<double> times;
        decodeBeatActivations(models->getTracker(), a, times);
        const auto t4 = Clock::now();
        const double c4 = processorSeconds();
        decode += seconds(t0, t1);
        input += seconds(t1, t2);
        network += seconds(t2, t3);
        decoding += seconds(t3, t4);
        decodeCpu += c1 - c0;
        inputCpu += c2 - c1;
        networkCpu += c3 - c2;
        decodingCpu += c4 - c3;
        beats = times.size();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["decode_buffer_s"] = decode / n;
    state.counters["constq_input_s"] = input / n;
    state.counters["network_s"] = network / n;
    state.counters["decoding_s"] = decoding / n;
    state.counters["decode_buffer_cpu_s"] = decodeCpu / n;
    state.counters["constq_input_cpu_s"] = inputCpu / n;
    state.counters["network_cpu_s"] = networkCpu / n;
    state.counters["decoding_cpu_s"] = decodingCpu / n;
    state.counters["cpu_s"] = (decodeCpu + inputCpu + networkCpu + decodingCpu) / n;
    state.counters["beats"] = static_cast<double>(beats);
}
BENCHMARK(BM_BeatsProgram)->Unit(benchmark::kSecond)->Iterations(3);

void BM_BeatsAubiotrack(benchmark::State& state)
{
    const auto wav = benchAudio();
    const auto command = "aubiotrack -i '" + wav.getFullPathName() + "' >/dev/null";
    const double before = childProcessorSeconds();
    for (auto _ : state)
        if (std::system(command.toRawUTF8()) != 0)
            state.SkipWithError("aubiotrack failed");
    state.counters["cpu_s"] = (childProcessorSeconds() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BeatsAubiotrack)->Unit(benchmark::kSecond)->Iterations(3);
} // namespace
