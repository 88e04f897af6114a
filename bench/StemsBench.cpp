// Stems: writing six 4-minute stereo stems to FLAC the way the stems model saves them, against the
// flac command-line encoder at -5 on the same six WAV files; and the CPU the stem mixer takes to
// play the six with gains and pans in real time.
//
// Ours writes through SaveAudioFilesJob::writeFile (the framework's FLAC writer at quality 5,
// 16-bit, then the TagLib tags), on this thread; its time is the thread's CPU time. flac's time is
// its whole process (from wait4), encoding the six WAVs one after another. Counters: both CPU
// times and ours over flac's (goal at most 1.2).
//
// The mixer renders the six stems in 512-sample blocks as the audio thread does; the counter is
// its CPU time over the length of the audio, as a share of one core (goal at most 1 %).
//
// Scratch files go to $CADENZO_SCRATCH (default /tmp) and are deleted afterwards.

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "export/SaveAudioFilesJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int numStems = 6;
constexpr double stemSeconds = 240.0;
constexpr int blockSize = 512;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

juce::File scratchFolder()
{
    const auto* env = std::getenv("CADENZO_SCRATCH");
    auto folder = juce::File(env != nullptr ? env : "/tmp").getChildFile("cadenzo-stems-bench");
    folder.createDirectory();
    return folder;
}

// Six stems of music-like content: a few partials with a slow vibrato and a little noise, each
// stem its own pitch, so that the encoders have real work.
const std::vector<ReferenceCountedBuffer::Ptr>& stems()
{
    static const auto made = []
    {
        std::vector<ReferenceCountedBuffer::Ptr> result;
        const int length = static_cast<int>(stemSeconds * sampleRate);
        juce::Random random(42);
        for (int s = 0; s < numStems; ++s)
        {
            ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("stem", sampleRate, 2, length);
            const double f0 = 55.0 * std::pow(2.0, s * 7.0 / 12.0);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* out = buffer->buffer.getWritePointer(ch);
                double phase = 0.0;
                for (int i = 0; i < length; ++i)
                {
                    const double t = i / sampleRate;
                    phase
                        += 2.0 * juce::MathConstants<double>::pi * f0 * (1.0 + 0.003 * std::sin(5.0 * t)) / sampleRate;
                    const double value = 0.2 * std::sin(phase) + 0.1 * std::sin(2.0 * phase + ch)
                        + 0.05 * std::sin(3.0 * phase) + 0.01 * (random.nextDouble() - 0.5);
                    out[i] = static_cast<float>(value * (0.6 + 0.4 * std::sin(0.5 * t + s)));
                }
            }
            buffer->setNumSamplesLoaded(length);
            result.push_back(buffer);
        }
        return result;
    }();
    return made;
}

juce::StringPairArray tags()
{
    juce::StringPairArray metadata(false);
    metadata.set("id3title", "Bench Song");
    metadata.set("id3artist", "Bench Artist");
    metadata.set("id3album", "Bench Album");
    return metadata;
}

// flac -5 on the files, one after another; the CPU seconds of all its processes, or -1.
double flacCpuSeconds(const juce::Array<juce::File>& wavs, const juce::File& folder)
{
    double total = 0.0;
    for (const auto& wav : wavs)
    {
        const auto out = folder.getChildFile(wav.getFileNameWithoutExtension() + "-tool.flac").getFullPathName();
        std::vector<std::string> args {
            "flac", "-5", "-s", "-f", "-o", out.toStdString(), wav.getFullPathName().toStdString()
        };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, "flac", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1.0;
        int status = 0;
        rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1.0;
        const auto seconds
            = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return total;
}

void BM_SaveSixStemsToFlac(benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto folder = scratchFolder();
    const auto& buffers = stems();

    // The same audio as 16-bit WAVs for the command-line encoder.
    juce::Array<juce::File> wavs;
    for (int s = 0; s < numStems; ++s)
    {
        const auto wav = folder.getChildFile("stem" + juce::String(s) + ".wav");
        ProgressableMemoryAudioSource source(buffers[static_cast<size_t>(s)], sampleRate);
        juce::String error;
        if (!SaveAudioFilesJob::writeFile(source, sampleRate, sampleRate, wav, formats, {}, 0, nullptr, error))
        {
            state.SkipWithError(error.toRawUTF8());
            return;
        }
        wavs.add(wav);
    }

    double ours = 0.0;
    double tool = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        for (int s = 0; s < numStems; ++s)
        {
            ProgressableMemoryAudioSource source(buffers[static_cast<size_t>(s)], sampleRate);
            juce::String error;
            SaveAudioFilesJob::writeFile(source, sampleRate, sampleRate,
                                         folder.getChildFile("stem" + juce::String(s) + ".flac"), formats, tags(), 5,
                                         nullptr, error);
        }
        const double elapsed = threadCpuSeconds() - start;
        ours += elapsed;
        const double flac = flacCpuSeconds(wavs, folder);
        if (flac < 0.0)
        {
            state.SkipWithError("flac could not be run");
            break;
        }
        tool += flac;
        state.SetIterationTime(elapsed);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = ours / iterations;
    state.counters["flac_cpu_s"] = tool / iterations;
    state.counters["ours_over_flac"] = tool > 0.0 ? ours / tool : 0.0;
    folder.deleteRecursively();
}
BENCHMARK(BM_SaveSixStemsToFlac)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

void BM_MixerPlaysSixStems(benchmark::State& state)
{
    MultiMixer mixer(sampleRate);
    MultiMixer::TrackList tracks;
    for (const auto& buffer : stems())
        tracks.push_back(std::make_shared<ProgressableMemoryAudioSource>(buffer, sampleRate));
    mixer.setTracks(tracks, std::vector<int>(numStems, 2));
    for (int s = 0; s < numStems; ++s)
    {
        mixer.setTrackGain(s, 0.5f + 0.1f * static_cast<float>(s));
        mixer.setTrackPan(s, -0.75f + 0.3f * static_cast<float>(s));
    }
    mixer.prepareToPlay(blockSize, sampleRate);
    juce::AudioBuffer<float> out(2, blockSize);
    const auto length = mixer.getTotalLength();

    double cpu = 0.0;
    for (auto _ : state)
    {
        mixer.setNextReadPosition(0);
        const double start = threadCpuSeconds();
        for (juce::int64 done = 0; done < length; done += blockSize)
        {
            out.clear();
            mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, blockSize));
        }
        const double elapsed = threadCpuSeconds() - start;
        benchmark::DoNotOptimize(out.getReadPointer(0)[0]);
        cpu += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double perRun = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_s"] = perRun;
    state.counters["core_pct"] = 100.0 * perRun / stemSeconds;
}
BENCHMARK(BM_MixerPlaysSixStems)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
