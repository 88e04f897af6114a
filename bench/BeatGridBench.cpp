// Look-ups by time on the bar grid: snapping and time -> bar/beat. They run for
// every mouse move, grid line and playhead tick, so they must be binary searches
// over the shared snapshot and must not allocate.

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace
{
// Counted with relaxed ordering, because only the running total is read, before and after a run.
std::atomic<long> allocations { 0 };
}

// Counts every allocation of the process, so a look-up that allocates shows up in
// the "allocs/lookup" counter.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request is raised to one byte, so a null result from malloc always means failure
    // and ends in std::bad_alloc.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Array allocations go through the scalar operator, so each is counted exactly once.
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
// Every replaced new gets its memory from malloc, so each delete form, sized or not, hands it back
// with free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

// A song of `bars` bars of 2 s at 120 BPM, 4/4 with a 3/4 section in the middle.
struct BenchSong
{
    juce::ValueTree beatsTree { IDs::Beats };
    juce::ValueTree timeSigsTree { IDs::TimeSigs };
    TimeSignatureDataModel timeSignatures;
    BeatsDataModel beats;
    std::vector<double> probes;

    explicit BenchSong(int bars)
    {
        beats.SetTimeSignatureModel(&timeSignatures);
        timeSignatures.SetTree(timeSigsTree, nullptr);
        beats.SetTree(beatsTree, nullptr);
        // The audio ends one second into the last bar; e.g. 150 bars give 299 s, with the last bar
        // starting at 298 s.
        const double length = 2.0 * bars - 1.0;
        beats.SetAudioLength(length);
        auto list = std::make_shared<BeatTimings>();
        for (int i = 0; i < bars; ++i)
            list->push_back({ 2.0f * static_cast<float>(i), i, 1, 0 });
        beats.SetBeatTimings(list, true, nullptr, true);
        timeSigsTree.appendChild(TimeSignatureDataModel::CreateMarkerTree({ 0.0, 4, 4, 0, false }), nullptr);
        // The 3/4 marker sits at bar bars / 2, and its time is 2 * (bars / 2), so it lands on a
        // bar start even for an odd count; e.g. 151 bars put it at bar 75 and 150 s.
        timeSigsTree.appendChild(TimeSignatureDataModel::CreateMarkerTree({ 2.0 * (bars / 2), 3, 4, bars / 2, false }),
                                 nullptr);
        timeSignatures.NotifyTimeSignaturesChanged();

        std::mt19937 random(3);
        // Probes run from 1 s before the start to 3 s past the end, so look-ups outside the song
        // are measured too.
        std::uniform_real_distribution<double> anywhere(-1.0, length + 3.0);
        // The count must stay a power of two, because runLookups picks probes with a bit mask.
        probes.resize(4096);
        for (auto& t : probes)
            t = anywhere(random);
        // Build the caches once, as the first look-up after a change does.
        benchmark::DoNotOptimize(beats.SnapTime(SnappingValue::Beat, 1.0, 0.0));
    }

    ~BenchSong() { beats.SetTimeSignatureModel(nullptr); }
};

template <typename Lookup> void runLookups(benchmark::State& state, Lookup lookup)
{
    BenchSong song(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    long lookups = 0;
    // Taken after the song is built, so its setup allocations are left out of the counter.
    const long before = allocations.load();
    for (auto _ : state)
    {
        // The mask wraps the index over the 4096 probes; e.g. i = 4097 picks probe 1.
        lookup(song, song.probes[i++ & (song.probes.size() - 1)]);
        ++lookups;
    }
    state.counters["allocs/lookup"] = static_cast<double>(allocations.load() - before) / static_cast<double>(lookups);
    // Complexity is reported against the bar count.
    state.SetComplexityN(state.range(0));
}

void SnapTimeBeat(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t) { benchmark::DoNotOptimize(s.beats.SnapTime(SnappingValue::Beat, t, 0)); });
}

void SnapTimeSixteenthTriplet(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t)
               { benchmark::DoNotOptimize(s.beats.SnapTime(SnappingValue::SixteenthTriplet, t, 0)); });
}

void SnapTimeBar(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t) { benchmark::DoNotOptimize(s.beats.SnapTime(SnappingValue::Bar, t, 0)); });
}

void SnapToBarIfClose(benchmark::State& state)
{
    runLookups(state, [](BenchSong& s, double t) { benchmark::DoNotOptimize(s.beats.SnapToBarIfClose(t, 0.1)); });
}

void GridStepAt(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t)
               { benchmark::DoNotOptimize(s.beats.GetGridStepAt(SnappingValue::Sixteenth, t)); });
}

void BarAndBeatAtTime(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t)
               {
                   int bar = 0;
                   int beat = 0;
                   float bpm = 0.0f;
                   s.beats.GetBarAndBeatAtTime(t, bar, beat, bpm);
                   benchmark::DoNotOptimize(bar);
                   benchmark::DoNotOptimize(beat);
                   benchmark::DoNotOptimize(bpm);
               });
}

void BarStartAtOrBefore(benchmark::State& state)
{
    runLookups(state,
               [](BenchSong& s, double t)
               {
                   const auto& bars = *s.beats.GetBeatTimings();
                   benchmark::DoNotOptimize(findBarStartAtOrBefore(bars.begin(), bars.end(), t));
               });
}

// Range with multiplier 4 runs 150, 256, 1024, 4096, 16384 and 38400 bars, and Arg adds 600.
#define CADENZO_GRID_BENCH(name) BENCHMARK(name)->RangeMultiplier(4)->Range(150, 38400)->Arg(600)->Complexity()

CADENZO_GRID_BENCH(SnapTimeBeat);
CADENZO_GRID_BENCH(SnapTimeSixteenthTriplet);
CADENZO_GRID_BENCH(SnapTimeBar);
CADENZO_GRID_BENCH(SnapToBarIfClose);
CADENZO_GRID_BENCH(GridStepAt);
CADENZO_GRID_BENCH(BarAndBeatAtTime);
CADENZO_GRID_BENCH(BarStartAtOrBefore);

} // namespace
