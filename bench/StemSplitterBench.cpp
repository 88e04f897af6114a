// Stem separation: a 4-minute stereo song through the generated 4-stem filter-bank model with a
// dynamic chunk length, in one run: one plain ONNX Runtime run over the whole song, against the
// separation back end's chunked run (N = 352,800) at 0.1 s overlap and at half-chunk overlap.
//
// Counters: the wall times, the chunked runs over the whole run (goals: at most 1.2 at 0.1 s,
// at most 2.3 at half-chunk, where every sample runs twice), and, for the chunked runs, the peak
// resident memory above the song (VmHWM after resetting it through /proc/self/clear_refs, less
// the resident size before the run) over the bytes of the returned stems (goal: at most 1.5
// plus a fixed amount).
//
// For reference, "pieces_s" is the same session run plainly over the song cut into its 30
// consecutive 352,800-sample pieces (no overlap, no padding, no overlap-add): what the runtime
// itself costs at the chunk length, apart from the splitter. "cpu_*" are the process's CPU
// seconds of each part.
//
// The model is written by tools/make_stem_test_models.py into $CADENZO_SCRATCH (default /tmp).

#include "separation/Quillon_Backend.h"
#include "transcription/SharedOrtEnv.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr int songSamples = 240 * 44100;

juce::File scratchFolder()
{
    const auto* env = std::getenv("CADENZO_SCRATCH");
    auto folder = juce::File(env != nullptr ? env : "/tmp").getChildFile("cadenzo-stem-splitter-bench");
    folder.createDirectory();
    return folder;
}

// The 4-stem filter bank with an open chunk length, as "assets4.dat".
juce::File writeModel()
{
    const auto folder = scratchFolder().getChildFile("models");
    const auto command = juce::String("/usr/bin/python3 ") + CADENZO_SOURCE_DIR + "/tools/make_stem_test_models.py '"
        + folder.getFullPathName() + "'";
    if (std::system(command.toRawUTF8()) != 0)
        return {};
    const auto model = folder.getChildFile("assets4.dat");
    folder.getChildFile("bank4_dyn.onnx").copyFileTo(model);
    return model;
}

// kB from a line of /proc/self/status.
long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double processCpu()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_StemSplitterAgainstOneWholeRun(benchmark::State& state)
{
    const auto modelFile = writeModel();
    if (!modelFile.existsAsFile())
    {
        state.SkipWithError("the model could not be written");
        return;
    }
    std::vector<float> song(2 * static_cast<size_t>(songSamples));
    std::mt19937 random(240);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (auto& x : song)
        x = uniform(random);
    const float* channels[2] = { song.data(), song.data() + songSamples };
    const double stemBytes = 4.0 * 2 * songSamples * sizeof(float);

    for (auto _ : state)
    {
        double chunked[2] = {};
        double peakOver[2] = {};
        for (int quality = 0; quality < 2; ++quality)
        {
            Quillon_Backend backend;
            backend.SetHighestQuality(quality);
            backend.SetModelPath(modelFile.getFullPathName().toWideCharPointer());
            StemBufferMap warm;
            backend.Process(channels, 44100, warm, {}, false); // loads the model
            warm.clear();
            const long before = statusKb("VmRSS");
            resetPeak();
            StemBufferMap stems;
            const double cpuBefore = processCpu();
            const auto started = std::chrono::steady_clock::now();
            if (!backend.Process(channels, songSamples, stems, {}, false))
            {
                state.SkipWithError("the chunked run failed");
                return;
            }
            chunked[quality] = seconds(started);
            state.counters[quality == 0 ? "cpu_chunked_0.1s" : "cpu_chunked_half"] = processCpu() - cpuBefore;
            peakOver[quality] = (statusKb("VmHWM") - before) * 1024.0 / stemBytes;
        }

        // One plain run over the whole song.
        Ort::SessionOptions options;
        options.SetExecutionMode(ORT_SEQUENTIAL);
        options.SetInterOpNumThreads(1);
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
        Ort::Session session(getSharedOrtEnv(), modelFile.getFullPathName().toRawUTF8(), options);
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::vector<int64_t> inShape { 1, 2, songSamples };
        const std::vector<int64_t> outShape { 1, 3, 2, songSamples };
        const char* inName = "input";
        const char* outName = "stems";
        // Timed from the output's allocation, as the chunked runs allocate their stems too.
        const double cpuBefore = processCpu();
        const auto started = std::chrono::steady_clock::now();
        std::vector<float> output(3 * 2 * static_cast<size_t>(songSamples));
        auto input = Ort::Value::CreateTensor<float>(memory, song.data(), song.size(), inShape.data(), 3);
        auto out = Ort::Value::CreateTensor<float>(memory, output.data(), output.size(), outShape.data(), 4);
        session.Run(Ort::RunOptions {}, &inName, &input, 1, &outName, &out, 1);
        const double whole = seconds(started);
        state.counters["cpu_whole"] = processCpu() - cpuBefore;

        {
            // The song in its 30 pieces of 352,800 samples, run one after another.
            const std::vector<int64_t> pin { 1, 2, 352800 };
            const std::vector<int64_t> pout { 1, 3, 2, 352800 };
            std::vector<float> pi(2 * 352800), po(6 * 352800);
            auto ti = Ort::Value::CreateTensor<float>(memory, pi.data(), pi.size(), pin.data(), 3);
            auto to = Ort::Value::CreateTensor<float>(memory, po.data(), po.size(), pout.data(), 4);
            const double c0 = processCpu();
            const auto s0 = std::chrono::steady_clock::now();
            for (int k = 0; k < 30; ++k)
            {
                std::copy_n(song.data() + k * 352800, 352800, pi.data());
                std::copy_n(song.data() + songSamples + k * 352800, 352800, pi.data() + 352800);
                session.Run(Ort::RunOptions {}, &inName, &ti, 1, &outName, &to, 1);
            }
            state.counters["pieces_s"] = seconds(s0);
            state.counters["cpu_pieces"] = processCpu() - c0;
        }
        state.SetIterationTime(whole + chunked[0] + chunked[1]);
        state.counters["whole_s"] = whole;
        state.counters["chunked_0.1s_s"] = chunked[0];
        state.counters["chunked_half_s"] = chunked[1];
        state.counters["ratio_0.1s"] = chunked[0] / whole;
        state.counters["ratio_half"] = chunked[1] / whole;
        state.counters["peak_over_stems_0.1s"] = peakOver[0];
        state.counters["peak_over_stems_half"] = peakOver[1];
    }
    scratchFolder().deleteRecursively();
}
} // namespace

BENCHMARK(BM_StemSplitterAgainstOneWholeRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
