// Both section analyses on a 4-minute song of the project's song generator
// (seed 4242424, 4 min), rendered once into $TMPDIR/cadenzo-bench-beats/ and
// read as the analysis buffer, with the generator's own beats. Run on one core:
//   taskset -c 2 build/bench/cadenzo_bench --benchmark_filter=Section
// BM_SectionMultiLevel reports each stage (constant-Q, masks, MFCC, affinity,
// eigen, k-means x 12, levels) in seconds; BM_SectionChromaPass is one chroma
// pass of the chord front end over the same song, the yardstick of the ratio.

#include "GeneratedSong.h"
#include "analysis/AnalysisFileReader.h"
#include "analysis/ChromaExtractor.h"
#include "analysis/sections/SectionDetectJob.h"
#include "analysis/sections/SongSections_LSD.h"
#include "analysis/sections/VTraSegment.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace
{
struct BenchSong
{
    std::shared_ptr<const std::vector<double>> buffer;
    std::shared_ptr<const std::vector<double>> beats;
    float tempo = 120.0f;
};

const BenchSong& benchSong()
{
    static const BenchSong song = []
    {
        BenchSong s;
        const auto wav = generatedBenchSong();
        if (wav == juce::File())
            return s;
        const auto labels = wav.withFileExtension("json");
        juce::String error;
        s.buffer = AnalysisFileReader::read(wav, error);
        std::ifstream in(labels.getFullPathName().toStdString());
        const auto json = nlohmann::json::parse(in, nullptr, false);
        auto beats = std::make_shared<std::vector<double>>();
        if (!json.is_discarded())
            for (const auto& t : json["beats"])
                beats->push_back(t.get<double>());
        if (beats->size() > 1)
            s.tempo = static_cast<float>(60.0 * (beats->size() - 1) / (beats->back() - beats->front()));
        s.beats = beats;
        return s;
    }();
    return song;
}

void BM_SectionMultiLevel(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.buffer == nullptr)
    {
        state.SkipWithError("no song");
        return;
    }
    const std::vector<float> samples(song.buffer->begin(), song.buffer->end());
    std::vector<std::pair<std::string, double>> stages;
    for (auto _ : state)
    {
        SongSections_LSD analysis;
        benchmark::DoNotOptimize(
            analysis.process(samples, 11025, song.beats.get(), 4, 2, 13, nullptr, song.tempo, {}, "", false));
        stages = analysis.stageSeconds;
    }
    for (const auto& [name, seconds] : stages)
        state.counters[name] = seconds;
}
BENCHMARK(BM_SectionMultiLevel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SectionSelfSimilarity(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.buffer == nullptr)
    {
        state.SkipWithError("no song");
        return;
    }
    for (auto _ : state)
    {
        ChromaExtractor extractor(SectionDetectTask::frontEndParameters(), 440.0, 0.0f);
        extractor.computeFeatures(*song.buffer, "sectionAlgo", song.beats, {}, 440.0f, 0.0f);
        VTraSegment segmenter;
        segmenter.computeSegments(*extractor.m_beatChroma.front(), {},
                                  static_cast<double>(song.buffer->size()) / 11025.0);
        benchmark::DoNotOptimize(segmenter.m_names.size());
    }
}
BENCHMARK(BM_SectionSelfSimilarity)->Unit(benchmark::kMillisecond)->Iterations(3);

// One chroma pass of the chord front end's settings (60 bands per octave,
// C1 to C9 capped at 5512.5 Hz, hop 1024, five register bands).
void BM_SectionChromaPass(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.buffer == nullptr)
    {
        state.SkipWithError("no song");
        return;
    }
    ChromaParams p;
    p.useTuning = 1;
    p.sampleRate = 11025;
    p.hop = 1024;
    p.minFrequency = 32.703197f;
    p.maxFrequency = 8372.018f;
    p.binsPerOctave = 60;
    p.gamma = 1000;
    p.normMode = 2;
    p.numBands = 5;
    for (int i = 0; i < 5; ++i)
        p.bandWeights[i] = 1.0;
    p.segmentMean = 1;
    p.segmentFraction = 0.7f;
    for (auto _ : state)
    {
        ChromaExtractor extractor(p, 440.0, 0.0f);
        benchmark::DoNotOptimize(extractor.computeFeatures(*song.buffer, "chords", song.beats, {}, 440.0f, 0.0f));
    }
}
BENCHMARK(BM_SectionChromaPass)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
