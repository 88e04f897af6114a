// A song's whole automatic analysis, from opening its audio file to the end of
// the chain (tuning, beats and bars, chords, sections), on a 4-minute song of
// the project's song generator (seed 4242424) rendered into
// $TMPDIR/cadenzo-bench-beats/, beside aubiotrack's beat tracking of the same
// file. Run on two cores:
//   taskset -c 2,3 build/bench/cadenzo_bench --benchmark_filter=AnalysisChain
// Counters: chain_s and aubiotrack_s in seconds, ratio = chain_s / aubiotrack_s.

#include "GeneratedSong.h"
#include "analysis/AlgoController.h"
#include "analysis/Analyzers.h"
#include "app/AppAnalysis.h"
#include "support/AppPieces.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
struct FinishWatcher : AudioDataModel::Listener
{
    bool finished = false;
    void onAudioFileFinishedLoading(int, const AudioDataModel::SourcePtr&, double) override { finished = true; }
};

bool pumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (!condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    return condition();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AnalysisChain(benchmark::State& state)
{
    const auto wav = generatedBenchSong();
    if (!wav.existsAsFile())
    {
        state.SkipWithError("no song");
        return;
    }
    juce::MessageManager::getInstance();
    double chainSeconds = 0.0;
    double aubioSeconds = 0.0;
    for (auto _ : state)
    {
        AppPieces app;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto& audio = app.models.m_audioDataModel;
        audio.setLoaderServices(app.getJobPool(), formats);
        FinishWatcher watcher;
        audio.addListener(&watcher);
        const auto services = makeAppAnalysisServices(app.models, *app.getAppSettings(), app.getJobPool());

        const auto start = std::chrono::steady_clock::now();
        audio.LoadPrimaryAudio(wav.getFullPathName());
        const bool loaded = pumpUntil([&] { return watcher.finished; });
        AlgoController chain(nullptr, AlgoController::allSteps, services, {});
        Analyzers::setAnalysisRunning(true);
        chain.setRunning(true);
        chain.computeNext();
        const bool done = loaded && pumpUntil([&] { return !chain.isRunning(); });
        chainSeconds = secondsSince(start);
        audio.removeListener(&watcher);
        audio.clearAudio();
        if (!done)
        {
            state.SkipWithError("the chain did not finish");
            return;
        }

        const auto aubioStart = std::chrono::steady_clock::now();
        const auto command = "aubiotrack -i '" + wav.getFullPathName() + "' > /dev/null";
        if (std::system(command.toRawUTF8()) != 0)
        {
            state.SkipWithError("aubiotrack failed");
            return;
        }
        aubioSeconds = secondsSince(aubioStart);
    }
    state.counters["chain_s"] = chainSeconds;
    state.counters["aubiotrack_s"] = aubioSeconds;
    state.counters["ratio"] = aubioSeconds > 0.0 ? chainSeconds / aubioSeconds : 0.0;
}
} // namespace

BENCHMARK(BM_AnalysisChain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
