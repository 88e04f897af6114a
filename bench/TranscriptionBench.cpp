// Note transcription on the shared 4-minute bench song (44.1 kHz stereo):
//   BM_TranscriptionJob        the whole job with the general note network
//   BM_PlainPitchModelRuns/0   the converted pitch model alone, window after
//                              window over the song at 22,050 Hz (the job's floor),
//                              all graph optimisations
//   BM_PlainPitchModelRuns/1   the same at the note processor's level (extended)
//   BM_PitchDetectionProcessor the pitch detection processor on the same audio
// Counter "realTime" is seconds of work (wall clock) per second of audio.
#include "GeneratedSong.h"

#include "audio/SpeexResampler.h"
#include "transcription/OVF_Job.h"
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/PitchDetectionModel.h"
#include "transcription/PitchDetectionProcessor.h"
#include "transcription/SharedOrtEnv.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <chrono>

namespace
{
// audio stays null when the song could not be read, and each benchmark checks that before running.
struct BenchSong
{
    ReferenceCountedBuffer::Ptr audio;
    std::vector<float> mono22050;
    double seconds = 0.0;
};

const BenchSong& benchSong()
{
    // Built once on the first call, as a thread-safe static, and shared by all three benchmarks so
    // decoding and resampling are never inside a timed loop.
    static const BenchSong song = []
    {
        BenchSong s;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(generatedBenchSong().createInputStream().release(), true));
        if (reader == nullptr)
            return s;
        const auto n = static_cast<int>(reader->lengthInSamples);
        s.audio = new ReferenceCountedBuffer("bench", reader->sampleRate, static_cast<int>(reader->numChannels), n);
        reader->read(&s.audio->buffer, 0, n, 0, true, true);
        s.audio->setNumSamplesLoaded(n);
        // For example, 10,584,000 samples at 44100 Hz give 240 s.
        s.seconds = n / reader->sampleRate;
        juce::AudioBuffer<float> mono(1, n);
        mono.copyFrom(0, 0, s.audio->buffer, 0, 0, n);
        // Averages the first two channels as (L + R) × 0.5. A one-channel file is used as it is,
        // and any channels past the second are ignored.
        if (s.audio->buffer.getNumChannels() > 1)
        {
            mono.addFrom(0, 0, s.audio->buffer, 1, 0, n);
            mono.applyGain(0.5f);
        }
        // Converts from the file's own rate to 22050 Hz, the rate that both the plain model runs
        // and the processor are given.
        const auto resampled
            = SpeexResampler::resampleBuffer(mono, n, static_cast<uint32_t>(reader->sampleRate), 22050, 4);
        s.mono22050.assign(resampled.getReadPointer(0), resampled.getReadPointer(0) + resampled.getNumSamples());
        return s;
    }();
    return song;
}

void report(benchmark::State& state, double workSeconds, int runs)
{
    // Mean wall seconds per run divided by the audio length; for example, 12 s of work on 240 s of
    // audio gives 0.05.
    state.counters["realTime"] = workSeconds / runs / benchSong().seconds;
    state.counters["audioSeconds"] = benchSong().seconds;
}

void BM_TranscriptionJob(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.audio == nullptr)
        return state.SkipWithError("the bench song could not be made");
    double total = 0.0;
    int notes = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // The job is built inside the timed region, so its construction counts toward realTime.
        OVF_Job job("Notes", "Mix", InstrumentProfile {}, "", 120.0f, 0, song.audio,
                    std::make_shared<OVF_PitchProcessor>(), nullptr);
        const auto [status, results] = job.transcribe();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Keeps the note count from the last iteration only.
        notes = results->notes->size();
        benchmark::DoNotOptimize(status);
    }
    report(state, total, static_cast<int>(state.iterations()));
    state.counters["notes"] = notes;
}

void BM_PlainPitchModelRuns(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.audio == nullptr)
        return state.SkipWithError("the bench song could not be made");
    const auto model = PitchDetectionModel::builtIn();
    Ort::SessionOptions options;
    Ort::RunOptions runOptions;
    // With argument 0 the optimisation level stays whatever configureOrtOptions chose.
    configureOrtOptions(options, runOptions);
    // Argument 1: the note processor's optimisation level (extended) in place of all.
    if (state.range(0) == 1)
        options.SetGraphOptimizationLevel(ORT_ENABLE_EXTENDED);
    Ort::Session session(getSharedOrtEnv(), model.data, model.size, options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    constexpr int window = PitchDetectionProcessor::windowSamples;
    const std::array<int64_t, 3> shape { 1, window, 1 };
    const char* input = "input_2";
    const std::array<const char*, 2> outputs { "note", "onset" };
    // 3840 zeros go in front of the song and one window of zeros after it. Because every start
    // stays below the song length plus 3840, each window ends inside the buffer.
    std::vector<float> padded(3840, 0.0f);
    padded.insert(padded.end(), song.mono22050.begin(), song.mono22050.end());
    padded.resize(padded.size() + window, 0.0f);
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // For a 240 s song, (5,292,000 + 3840) / 36096 rounds up to 147 runs.
        for (size_t at = 0; at < song.mono22050.size() + 3840; at += 36096)
        {
            // The tensor wraps padded's memory without copying it, as {1, window, 1} with rank 3.
            auto tensor = Ort::Value::CreateTensor<float>(memory, padded.data() + at, window, shape.data(), 3);
            // Passing the run's result to DoNotOptimize keeps the call from being discarded. The
            // names are the model's input and output tensor names.
            benchmark::DoNotOptimize(session.Run(runOptions, &input, &tensor, 1, outputs.data(), outputs.size()));
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, total, static_cast<int>(state.iterations()));
}

void BM_PitchDetectionProcessor(benchmark::State& state)
{
    const auto& song = benchSong();
    if (song.audio == nullptr)
        return state.SkipWithError("the bench song could not be made");
    double total = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // Built inside the timed region, so its setup is timed along with process.
        PitchDetectionProcessor processor;
        AAudioToPitch::OutputResults results;
        benchmark::DoNotOptimize(processor.process(song.mono22050.data(), static_cast<int>(song.mono22050.size()),
                                                   nullptr, "", results, 22050.0, 120.0f));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, total, static_cast<int>(state.iterations()));
}
} // namespace

// Each case runs once per repetition; the medians of three repetitions are
// reported. "CPU" is the whole process's processor time (every runtime
// thread), which a loaded machine disturbs less than the wall clock.
BENCHMARK(BM_TranscriptionJob)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Each Arg registers one case, which the function reads through state.range(0).
BENCHMARK(BM_PlainPitchModelRuns)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_PitchDetectionProcessor)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
