// The chord analysis of a four-minute song on one thread: one chroma pass
// (the front end alone) against the whole chord job (tuning, chroma, scoring
// of the five pitch bands with the built-in models, decoding, segments).
//
// Input: the WAV named by CADENZO_BENCH_SONG (loaded as the program loads a
// song), else four minutes of piano-like chords made here. Counters: the
// seconds spent scoring and decoding within the job, and the process's peak
// resident memory; compare the two benchmarks' times for the job's cost
// over the chroma pass.

#include "analysis/ChromaExtractor.h"
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordEstimatorJob.h"
#include "document/MonoAnalysisBuffer.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
constexpr double rate = 11025.0;

std::vector<double> makeSong(double seconds)
{
    const int chords[4][4] = { { 48, 60, 64, 67 }, { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 43, 55, 59, 62 } };
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.005);
    const auto count = static_cast<size_t>(seconds * rate);
    const auto bar = static_cast<size_t>(2.0 * rate);
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& chord = chords[(i / bar) % 4];
        const double t = static_cast<double>(i % bar) / rate;
        double v = noise(random);
        for (int note : chord)
        {
            const double f = 440.0 * std::exp2((note - 69) / 12.0);
            for (int h = 1; h <= 5 && f * h < rate / 2; ++h)
                v += 0.1 / h * std::exp(-1.5 * t) * std::sin(2.0 * M_PI * f * h * static_cast<double>(i) / rate);
        }
        out[i] = v;
    }
    return out;
}

const std::vector<double>& song()
{
    static const std::vector<double> audio = []
    {
        if (const char* path = std::getenv("CADENZO_BENCH_SONG"))
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
            if (reader != nullptr)
            {
                const auto length = static_cast<int>(reader->lengthInSamples);
                juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), length);
                reader->read(&buffer, 0, length, 0, true, true);
                return *MonoAnalysisBuffer::build(buffer, length, reader->sampleRate);
            }
        }
        return makeSong(240.0);
    }();
    return audio;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ChromaPass(benchmark::State& state)
{
    const auto models = loadBuiltInChordModels();
    for (auto _ : state)
    {
        ChromaExtractor extractor(models->parameters, 440.0, 0.0f);
        benchmark::DoNotOptimize(extractor.computeFeatures(song(), "bench", nullptr, {}, 440.0f, 0.0f));
    }
    state.counters["song_s"] = static_cast<double>(song().size()) / rate;
}
BENCHMARK(BM_ChromaPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChordJob(benchmark::State& state)
{
    double scoring = 0.0;
    double decoding = 0.0;
    size_t segments = 0;
    for (auto _ : state)
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point scored {};
        Clock::time_point decoded {};
        bool scoringStarted = false;
        Clock::time_point scoringStart {};
        const auto progress = [&](int percent)
        {
            const auto now = Clock::now();
            if (percent == 40 && !scoringStarted)
            {
                scoringStarted = true;
                scoringStart = now;
            }
            if (percent == 70 && scored == Clock::time_point {})
                scored = now;
            if (percent == 95)
                decoded = now;
            return false;
        };
        float tuning = 0.0f;
        float deviation = 0.0f;
        const auto outcome
            = ChordEstimatorJob::computeChords(song(), nullptr, loadBuiltInChordModels(), tuning, deviation, progress);
        segments = outcome.segments.size();
        scoring = std::chrono::duration<double>(scored - scoringStart).count();
        decoding = std::chrono::duration<double>(decoded - scored).count();
    }
    state.counters["scoring_s"] = scoring;
    state.counters["decoding_s"] = decoding;
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_ChordJob)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
