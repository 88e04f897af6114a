// CPU time of our sampled piano against fluidsynth on the same dense part: ten minutes of piano
// with a new note every 125 ms, each held three seconds, so that all 24 voices stay busy.
//
// Ours renders offline block by block as playback does: the note-track player feeds the
// 24-voice sampler from the note list. fluidsynth renders the same notes from a MIDI file with
// the FluidR3 General MIDI soundfont, 24 voices of polyphony, reverb and chorus off, to a WAV
// file; its time (its whole process, from wait4) also covers loading the soundfont and writing.
//
// Counters: both CPU times, ours over fluidsynth's, and the share of one core ours takes to keep
// up in real time (CPU time over the length of the audio rendered).

#include "audio/CzSynth.h"
#include "audio/MultiMidiTrackPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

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
constexpr double partSeconds = 600.0;
constexpr double noteStep = 0.125;
constexpr double noteLength = 3.0;
const char* const soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct PartNote
{
    int pitch;
    double start;
    double end;
};

std::vector<PartNote> densePart()
{
    std::vector<PartNote> notes;
    for (int i = 0; i * noteStep < partSeconds - noteLength; ++i)
        notes.push_back({ 36 + (i * 7) % 60, i * noteStep, i * noteStep + noteLength });
    return notes;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

// Renders the part through the note-track player and our sampler; returns CPU seconds.
double renderWithOurSampler(const std::vector<PartNote>& part)
{
    MultiMidiTrackPlayer player;
    player.prepareToPlay(blockSize, sampleRate);
    player.setProcessorPosition([] { return 0.0; });
    auto synth = std::make_unique<CzSynth>(nullptr, &formats());
    loadSamplerSoundFromResource(*synth, "piano", samplerZonesFor("piano"));
    auto track = player.addTrack("piano", std::move(synth));
    auto notes = std::make_shared<NoteEventList>();
    for (const auto& p : part)
    {
        auto note = std::make_unique<NoteEvent>();
        note->pitch = p.pitch;
        note->volume = 0.7f;
        note->startTime = static_cast<float>(p.start);
        note->endTime = static_cast<float>(p.end);
        notes->append(std::move(note));
    }
    notes->sortAll();
    player.setTrackNotes(*track, notes);
    player.setTrackEnabled("piano", true);
    track->state = MidiTrack::playing;

    juce::AudioBuffer<float> block(2, blockSize);
    const int blocks = static_cast<int>(partSeconds * sampleRate / blockSize);
    const double start = threadCpuSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        block.clear();
        player.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        benchmark::DoNotOptimize(block.getReadPointer(0)[blockSize - 1]);
    }
    return threadCpuSeconds() - start;
}

juce::File writeMidiFile(const std::vector<PartNote>& part)
{
    // 960 ticks per quarter note at the default 120 BPM: 1920 ticks per second.
    juce::MidiMessageSequence sequence;
    for (const auto& p : part)
    {
        sequence.addEvent(juce::MidiMessage::noteOn(1, p.pitch, static_cast<juce::uint8>(89)), p.start * 1920.0);
        sequence.addEvent(juce::MidiMessage::noteOff(1, p.pitch), p.end * 1920.0);
    }
    sequence.sort();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(sequence);
    const auto path = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("sampler_bench.mid");
    path.deleteFile();
    juce::FileOutputStream out(path);
    file.writeTo(out);
    return path;
}

// Renders the MIDI file with fluidsynth; returns its CPU seconds, or -1 when it did not run.
double renderWithFluidsynth(const juce::File& midi)
{
    const auto wav = midi.withFileExtension("wav");
    std::vector<std::string> arguments = { "fluidsynth", "-ni",
                                           "-R",         "0",
                                           "-C",         "0",
                                           "-o",         "synth.polyphony=24",
                                           "-F",         wav.getFullPathName().toStdString(),
                                           "-r",         "44100",
                                           soundFont,    midi.getFullPathName().toStdString() };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "fluidsynth", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    wav.deleteFile();
    auto seconds
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_DensePianoTenMinutes(benchmark::State& state)
{
    const auto part = densePart();
    const auto midi = writeMidiFile(part);
    double ours = 0.0;
    double tool = 0.0;
    for (auto _ : state)
    {
        const double oursNow = renderWithOurSampler(part);
        const double toolNow = renderWithFluidsynth(midi);
        if (toolNow < 0.0)
        {
            state.SkipWithError("fluidsynth did not run (install fluidsynth and fluid-soundfont-gm)");
            return;
        }
        state.SetIterationTime(oursNow);
        ours += oursNow;
        tool += toolNow;
    }
    midi.deleteFile();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = ours / iterations;
    state.counters["fluidsynth_cpu_s"] = tool / iterations;
    state.counters["ours_over_fluidsynth"] = ours / tool;
    state.counters["ours_core_pct"] = 100.0 * ours / iterations / partSeconds;
}
} // namespace

BENCHMARK(BM_DensePianoTenMinutes)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
