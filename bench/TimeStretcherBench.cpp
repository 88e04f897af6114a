// CPU time of our playback time-stretcher against the rubberband command-line tool, both with
// the same engine options (finer engine, real-time mode, formants preserved, high-quality pitch,
// channels together, standard window) on the same 60 s stereo 44.1 kHz file.
//
// Each benchmark line is one case; its time is our CPU time and its counters hold both CPU
// times and their ratio. Ours renders from memory block by block as playback does, including
// its preparation; the tool's time (its whole process, from wait4) also covers reading and
// writing the WAV files.
//
// Beside them, the whole playback processor renders the same song the way the device callback
// pulls it (commands, stretcher, gains, levels), from an in-memory song source: its CPU time
// without and with its preparation, and the share of one core it takes to keep up in real time
// (CPU time over the length of the audio it rendered).

#include "audio/DspCommand.h"
#include "audio/DspProcessor.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/TimeStretcher_RubberBand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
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
constexpr int blockSize = 512;

// A minute of stereo "music" made with sox in a temporary folder, once per run, and its samples.
class SixtySecondSong
{
public:
    static const SixtySecondSong& get()
    {
        static SixtySecondSong instance;
        return instance;
    }

    ~SixtySecondSong() { m_folder.deleteRecursively(); }

    bool ok() const { return m_samples.getNumSamples() > 0; }
    const juce::File& file() const { return m_wav; }
    const juce::File& folder() const { return m_folder; }
    const juce::AudioBuffer<float>& samples() const { return m_samples; }

private:
    SixtySecondSong()
        : m_folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getNonexistentChildFile("cadenzo-stretch-bench", ""))
    {
        m_folder.createDirectory();
        m_wav = m_folder.getChildFile("song.wav");
        const auto makeWav = "sox -n -r 44100 -c 2 -b 16 '" + m_wav.getFullPathName()
            + "' synth 60 sine 220 sine 277 synth 60 pinknoise mix synth 60 sine mix 330 tremolo 5 40 gain -9";
        if (std::system((makeWav + " >/dev/null 2>&1").toRawUTF8()) != 0)
            return;

        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wavFormat.createReaderFor(m_wav.createInputStream().release(), true));
        if (reader == nullptr)
            return;
        m_samples.setSize(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&m_samples, 0, m_samples.getNumSamples(), 0, true, true);
    }

    juce::File m_folder;
    juce::File m_wav;
    juce::AudioBuffer<float> m_samples;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Plays the whole song through our stretcher as the playback processor does: per block, feed
// what the speed needs until a block's worth is ready, then take it out. Returns CPU seconds.
double renderWithOurStretcher(const juce::AudioBuffer<float>& song, float speed, float pitchScale)
{
    const double start = threadCpuSeconds();
    TimeStretcher_RubberBand stretcher;
    stretcher.setParameter(TimeStretcher_RubberBand::pitchScaleParameter, pitchScale);
    stretcher.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
    stretcher.setSpeed(speed);

    juce::AudioBuffer<float> output(2, blockSize);
    const int perBlock = std::min(2 * blockSize, static_cast<int>(std::ceil(speed * blockSize)));
    int position = 0;
    long produced = 0;
    while (position < song.getNumSamples())
    {
        while (stretcher.available() < blockSize && position < song.getNumSamples())
        {
            const int count = std::min(perBlock, song.getNumSamples() - position);
            const float* in[] = { song.getReadPointer(0, position), song.getReadPointer(1, position) };
            stretcher.process(in, count);
            position += count;
        }
        produced += stretcher.retrieve(output.getArrayOfWritePointers(), std::min(blockSize, stretcher.available()));
    }
    benchmark::DoNotOptimize(produced);
    return threadCpuSeconds() - start;
}

struct ProcessorTimes
{
    double prepareSeconds = 0.0;
    double renderSeconds = 0.0;
    double outputSeconds = 0.0;
};

// Plays the whole song through the playback processor, block by block as the device callback
// pulls it, until its read position has passed the end of the song.
ProcessorTimes renderWithProcessor(const juce::AudioBuffer<float>& song, float speed, float pitchScale)
{
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("bench", sampleRate, 2, song.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        buffer->buffer.copyFrom(channel, 0, song, channel, 0, song.getNumSamples());
    buffer->setNumSamplesLoaded(song.getNumSamples());
    auto source = std::make_shared<ProgressableMemoryAudioSource>(buffer);

    ProcessorTimes times;
    double start = threadCpuSeconds();
    DspProcessor processor(nullptr);
    processor.prepareToPlay(blockSize, sampleRate);
    times.prepareSeconds = threadCpuSeconds() - start;

    auto& channel = processor.getCommandChannel();
    channel.trySend(DspCommand::makeSetSource(source));
    channel.trySend(DspCommand::makeParameter(DspCommand::speed, speed));
    channel.trySend(DspCommand::makeParameter(DspCommand::pitch_scale, pitchScale));
    channel.trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));

    juce::AudioBuffer<float> output(2, blockSize);
    const juce::AudioSourceChannelInfo info(output);
    long blocks = 0;
    start = threadCpuSeconds();
    while (processor.getReadPosition() < song.getNumSamples())
    {
        processor.getNextAudioBlock(info);
        ++blocks;
    }
    times.renderSeconds = threadCpuSeconds() - start;
    times.outputSeconds = static_cast<double>(blocks * blockSize) / sampleRate;
    channel.releaseReturned();
    return times;
}

// Runs the rubberband tool on the song with our engine options; returns its CPU seconds, or a
// negative number when it could not run.
double renderWithTool(const SixtySecondSong& song, const std::string& ratioOption)
{
    const std::string input = song.file().getFullPathName().toStdString();
    const std::string output = song.folder().getChildFile("stretched.wav").getFullPathName().toStdString();
    std::vector<std::string> arguments
        = { "rubberband",        "-q",        "-3",  "-R",  "-F", "--pitch-hq", "--centre-focus",
            "--ignore-clipping", ratioOption, input, output };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The tool reports its ratios even when asked to be quiet: keep that out of the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "rubberband", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    auto seconds
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void stretchSixtySeconds(benchmark::State& state, float speed, double semitones, const std::string& toolRatioOption)
{
    const auto& song = SixtySecondSong::get();
    if (!song.ok())
    {
        state.SkipWithError("could not make the test song (is sox installed?)");
        return;
    }
    const auto pitchScale = static_cast<float>(std::pow(2.0, semitones / 12.0));
    double ours = 0.0;
    double tool = 0.0;
    ProcessorTimes processor;
    for (auto _ : state)
    {
        const double oursNow = renderWithOurStretcher(song.samples(), speed, pitchScale);
        const auto processorNow = renderWithProcessor(song.samples(), speed, pitchScale);
        processor.prepareSeconds += processorNow.prepareSeconds;
        processor.renderSeconds += processorNow.renderSeconds;
        processor.outputSeconds += processorNow.outputSeconds;
        const double toolNow = renderWithTool(song, toolRatioOption);
        if (toolNow < 0.0)
        {
            state.SkipWithError("the rubberband tool did not run (install rubberband-cli)");
            return;
        }
        state.SetIterationTime(oursNow);
        ours += oursNow;
        tool += toolNow;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = ours / iterations;
    state.counters["tool_cpu_s"] = tool / iterations;
    state.counters["tool_over_ours"] = tool / ours;
    state.counters["processor_cpu_s"] = processor.renderSeconds / iterations;
    state.counters["processor_with_prepare_s"] = (processor.prepareSeconds + processor.renderSeconds) / iterations;
    state.counters["processor_core_pct"] = 100.0 * processor.renderSeconds / processor.outputSeconds;
    state.counters["output_s"] = processor.outputSeconds / iterations;
}

void BM_Stretch60sHalfSpeed(benchmark::State& state)
{
    stretchSixtySeconds(state, 0.5f, 0.0, "-T0.5");
}

void BM_Stretch60sPitchUp3(benchmark::State& state)
{
    stretchSixtySeconds(state, 1.0f, 3.0, "-p3");
}

BENCHMARK(BM_Stretch60sHalfSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Stretch60sPitchUp3)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
