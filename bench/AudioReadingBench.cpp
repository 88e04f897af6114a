// Decoding speed of our MP3 reader against the mpg123 command-line decoder,
// of the loading job on a 48 kHz FLAC against flac + sox,
// and how soon the progressive source has a first playable block.

#include "core/ProgressMonitoredThreadPool.h"
#include "audio/AudioFileLoader.h"
#include "audio/MP3ReaderFast.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A 4-minute stereo MP3 made with sox and lame in a temporary folder, once per run.
class FourMinuteMp3
{
public:
    static const FourMinuteMp3& get()
    {
        static FourMinuteMp3 instance;
        return instance;
    }

    ~FourMinuteMp3() { m_folder.deleteRecursively(); }

    const juce::File& file() const { return m_mp3; }
    bool ok() const { return m_mp3.existsAsFile(); }

private:
    FourMinuteMp3()
        : m_folder(
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("cadenzo-bench", ""))
    {
        m_folder.createDirectory();
        const auto wav = m_folder.getChildFile("song.wav");
        m_mp3 = m_folder.getChildFile("song.mp3");
        // Something like music rather than a pure tone: a chord with a tremolo and some noise.
        const auto makeWav = "sox -n -r 44100 -c 2 -b 16 '" + wav.getFullPathName()
            + "' synth 240 sine 220 sine 277 synth 240 pinknoise mix synth 240 sine mix 330 tremolo 5 40 gain -9";
        const auto encode = "lame --quiet -b 192 '" + wav.getFullPathName() + "' '" + m_mp3.getFullPathName() + "'";
        if (std::system((makeWav + " >/dev/null 2>&1").toRawUTF8()) != 0
            || std::system((encode + " >/dev/null 2>&1").toRawUTF8()) != 0)
            m_mp3 = juce::File();
        wav.deleteFile();
    }

    juce::File m_folder;
    juce::File m_mp3;
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens and decodes the whole file the way the loading job does: 32768 frames at a time.
double decodeWithOurReader(juce::AudioBuffer<float>& into)
{
    const auto start = Clock::now();
    auto reader = MP3ReaderFast::open(new juce::FileInputStream(FourMinuteMp3::get().file()), true);
    if (reader == nullptr)
        return -1.0;
    const auto length = static_cast<int>(reader->lengthInSamples);
    into.setSize(static_cast<int>(reader->numChannels), length, false, false, true);
    for (int done = 0; done < length; done += 32768)
        reader->read(&into, done, std::min(32768, length - done), done, true, true);
    return secondsSince(start);
}

double decodeWithCommandLine()
{
    const auto start = Clock::now();
    const auto command = "mpg123 -q -s '" + FourMinuteMp3::get().file().getFullPathName() + "' > /dev/null";
    if (std::system(command.toRawUTF8()) != 0)
        return -1.0;
    return secondsSince(start);
}

void BM_FastMp3Decode4Minutes(benchmark::State& state)
{
    if (!FourMinuteMp3::get().ok())
        return state.SkipWithError("sox or lame failed to make the fixture");
    juce::AudioBuffer<float> decoded;
    for (auto _ : state)
        state.SetIterationTime(decodeWithOurReader(decoded));
}
BENCHMARK(BM_FastMp3Decode4Minutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Mpg123CommandLine4Minutes(benchmark::State& state)
{
    if (!FourMinuteMp3::get().ok())
        return state.SkipWithError("sox or lame failed to make the fixture");
    for (auto _ : state)
        state.SetIterationTime(decodeWithCommandLine());
}
BENCHMARK(BM_Mpg123CommandLine4Minutes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Both decoders on the same file in every iteration; the counter is our time
// over the command line's (the goal is at most 1.2).
void BM_FastMp3ToCommandLineRatio(benchmark::State& state)
{
    if (!FourMinuteMp3::get().ok())
        return state.SkipWithError("sox or lame failed to make the fixture");
    juce::AudioBuffer<float> decoded;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state)
    {
        const double o = decodeWithOurReader(decoded);
        const double t = decodeWithCommandLine();
        ours += o;
        theirs += t;
        state.SetIterationTime(o);
    }
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_FastMp3ToCommandLineRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From opening the file to the first block the progressive source plays with
// sound in it, while a decoder thread fills the buffer (goal: at most 50 ms).
void BM_ProgressiveSourceFirstPlayableBlock(benchmark::State& state)
{
    if (!FourMinuteMp3::get().ok())
        return state.SkipWithError("sox or lame failed to make the fixture");
    juce::AudioBuffer<float> block(2, 512);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto reader = MP3ReaderFast::open(new juce::FileInputStream(FourMinuteMp3::get().file()), true);
        if (reader == nullptr)
            return state.SkipWithError("the reader did not open the fixture");
        const auto length = static_cast<int>(reader->lengthInSamples);
        ReferenceCountedBuffer::Ptr buffer
            = new ReferenceCountedBuffer("allAudio", reader->sampleRate, static_cast<int>(reader->numChannels), length);
        ProgressableMemoryAudioSource source(buffer);

        std::atomic<bool> stop { false };
        std::thread decoder(
            [&]
            {
                for (int done = 0; done < length && !stop.load(); done += 32768)
                {
                    const int n = std::min(32768, length - done);
                    reader->read(&buffer->buffer, done, n, done, true, true);
                    buffer->setNumSamplesLoaded(done + n);
                }
            });

        while (source.getNextReadPosition() == 0)
        {
            source.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
            if (source.getNextReadPosition() == 0)
                std::this_thread::yield();
        }
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(block.getReadPointer(0));

        stop = true;
        decoder.join();
    }
}
BENCHMARK(BM_ProgressiveSourceFirstPlayableBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---------------------------------------------------------------------------
// A 4-minute stereo 48 kHz FLAC loaded the way a song is opened: the loading
// job decodes it on the job pool and resamples it to 44.1 kHz float in memory.
// Side by side with `flac -d` piped into `sox` resampling to 44.1 kHz float.

class FourMinuteFlac48k
{
public:
    static const FourMinuteFlac48k& get()
    {
        static FourMinuteFlac48k instance;
        return instance;
    }

    ~FourMinuteFlac48k() { m_folder.deleteRecursively(); }

    const juce::File& file() const { return m_flac; }
    bool ok() const { return m_flac.existsAsFile(); }

private:
    FourMinuteFlac48k()
        : m_folder(
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("cadenzo-bench", ""))
    {
        m_folder.createDirectory();
        m_flac = m_folder.getChildFile("song.flac");
        const auto make = "sox -n -r 48000 -c 2 -b 16 '" + m_flac.getFullPathName()
            + "' synth 240 sine 220 sine 277 synth 240 pinknoise mix synth 240 sine mix 330 tremolo 5 40 gain -9";
        if (std::system((make + " >/dev/null 2>&1").toRawUTF8()) != 0)
            m_flac = juce::File();
    }

    juce::File m_folder;
    juce::File m_flac;
};

// The whole load through the loader, from the call to its Finished report.
double loadWithOurLoader(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats)
{
    std::atomic<bool> done { false };
    int decoded = 0;
    const auto start = Clock::now();
    auto task = AudioFileLoader::OpenAudioResource(
        { pool, formats }, FourMinuteFlac48k::get().file().getFullPathName(),
        [&](ReferenceCountedBuffer::Ptr buffer, AudioFileLoader::CallbackStatus status, int count, int)
        {
            if (status == AudioFileLoader::Finished || status >= AudioFileLoader::Cancelled)
            {
                decoded = buffer != nullptr ? buffer->getNumSamplesLoaded() : 0;
                done = true;
            }
        },
        44100.0, 0);
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    const double seconds = secondsSince(start);
    return decoded > 0 ? seconds : -1.0;
}

double loadWithCommandLine()
{
    const auto start = Clock::now();
    const auto command = "flac -d -s -c '" + FourMinuteFlac48k::get().file().getFullPathName()
        + "' | sox -t wav - -t f32 -r 44100 - > /dev/null";
    if (std::system(command.toRawUTF8()) != 0)
        return -1.0;
    return secondsSince(start);
}

void BM_Flac48kLoadTo44k1Ratio(benchmark::State& state)
{
    if (!FourMinuteFlac48k::get().ok())
        return state.SkipWithError("sox failed to make the fixture");
    juce::ScopedJuceInitialiser_GUI juce;
    ProgressMonitoredThreadPool pool;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state)
    {
        const double o = loadWithOurLoader(pool, formats);
        const double t = loadWithCommandLine();
        if (o < 0.0 || t < 0.0)
            return state.SkipWithError("a decoder failed");
        ours += o;
        theirs += t;
        state.SetIterationTime(o);
    }
    state.counters["commandLineMs"] = 1000.0 * theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_Flac48kLoadTo44k1Ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}
