// Painting the timeline work area while playback scrolls a 10-minute song of
// 600 bars at 1920 × 600, and the time from the file to the first whole-song
// paint against ffmpeg's showwavespic picture of the same file.

#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "document/AudioThumbnailDataModel.h"
#include "lyrics/LyricDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/NotesDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "remote/ControllersDataModel.h"
#include "separation/StemsDataModel.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/timeline/WaveformWorkArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Measures on the steady clock, which is monotonic, so a change to the system time cannot skew a
// frame time.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Forwards to the song's decoded source and counts the reads.
struct CountingSupplier : AudioMinMaxSupplier<float>
{
    int64_t getNumSamples() const override { return inner->getNumSamples(); }
    std::pair<float, float> getMinMax(int channel, int64_t start, int64_t n) const override
    {
        ++calls;
        return inner->getMinMax(channel, start, n);
    }
    // Must be set before any read, because both overrides dereference it without a check.
    AudioMinMaxSupplier<float>* inner = nullptr;
    // Mutable so the const getMinMax can count. The frame loop compares it before and after each
    // paint to tell whether that frame read samples.
    mutable int calls = 0;
};

// Gathers every model the work area is built from, along with the pool and format manager the
// audio model loads with, so that one make_unique holds them all for the whole benchmark.
struct TimelineModels10Minutes
{
    ViewAreaDataModel viewArea;
    TransportModel transport;
    AudioThumbnailDataModel thumbnails;
    BeatsDataModel beats;
    AudioDataModel audio;
    StemsDataModel stems;
    SectionsDataModel sections;
    ChordsDataModel chords;
    TimeSignatureDataModel signatures;
    NotesDataModel notes;
    LyricDataModel lyrics;
    ControllersDataModel controllers;
    MarkerLabelSets labelSets;
    ProgressMonitoredThreadPool pool;
    juce::AudioFormatManager formats;
};

// Runs the message loop in 1 ms slices between checks, so messages for this thread are handled
// while it waits. It returns false once the millisecond counter passes the deadline; with 120000
// that is after about two minutes.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

void BM_TimelineScrollPaint10Minutes(benchmark::State& state)
{
    // Declared first so it is destroyed last, after every component that needs the message
    // manager.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder
        = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("cadenzo-bench", "");
    folder.createDirectory();
    const auto wav = folder.getChildFile("song.wav");
    // The single quotes let a temporary path that contains spaces reach sox as one argument.
    const auto makeWav = "sox -n -r 44100 -c 2 -b 16 '" + wav.getFullPathName()
        + "' synth 600 sine 220 sine 277 tremolo 0.5 60 gain -6 >/dev/null 2>&1";
    if (std::system(makeWav.toRawUTF8()) != 0)
    {
        folder.deleteRecursively();
        return state.SkipWithError("sox failed to make the fixture");
    }

    // Heap-allocated and set up before the work area is built, because the area is given these
    // models.
    auto m = std::make_unique<TimelineModels10Minutes>();
    // Registers the basic formats, WAV among them, so the loader can read the sox file.
    m->formats.registerBasicFormats();
    m->audio.setLoaderServices(m->pool, m->formats);
    m->audio.setThumbnailModel(&m->thumbnails);
    m->beats.SetTimeSignatureModel(&m->signatures);
    AppLookAndFeel lookAndFeel;
    juce::ValueTree layout("Layout");
    juce::ValueTree settings("Settings");
    WaveformWorkArea area(layout,
                          { m->viewArea, m->transport, m->thumbnails, m->beats, m->audio, m->stems, m->sections,
                            m->chords, m->signatures, m->notes, m->lyrics, &m->controllers, m->labelSets, settings });
    area.setLookAndFeel(&lookAndFeel);
    area.setSize(1920, 600);
    // The image matches the component's 1920 × 600 size, so each paint covers all of it.
    juce::Image image(juce::Image::RGB, 1920, 600, false);

    // File to the first whole-song paint.
    struct Finished : AudioDataModel::Listener
    {
        bool done = false;
        void onAudioFileFinishedLoading(int, const AudioDataModel::SourcePtr&, double) override { done = true; }
    } finished;
    m->audio.addListener(&finished);
    // The clock starts before the load is requested, so first_paint_s covers decoding, the wait
    // and one full paint.
    const auto loadStart = Clock::now();
    m->audio.LoadPrimaryAudio(wav.getFullPathName());
    // The wait gives up after two minutes.
    pumpUntil([&finished] { return finished.done; }, 120000);
    m->audio.removeListener(&finished);
    const double length = m->audio.getAudioLength();
    // Both ranges span the whole length, so this first paint draws the whole song.
    m->viewArea.totalRange() = juce::Range<double>(0.0, length);
    m->viewArea.visibleRange() = juce::Range<double>(0.0, length);
    {
        juce::Graphics g(image);
        area.paintEntireComponent(g, true);
    }
    const double firstPaint = secondsSince(loadStart);

    const auto ffmpegStart = Clock::now();
    const auto ffmpeg = "ffmpeg -v quiet -y -i '" + wav.getFullPathName()
        + "' -filter_complex showwavespic=s=1920x240 -frames:v 1 '" + folder.getChildFile("w.png").getFullPathName()
        + "'";
    const bool ffmpegRan = std::system(ffmpeg.toRawUTF8()) == 0;
    // Wall time includes the shell that std::system starts. It is -1 when ffmpeg failed, and the
    // ratio counter is then also -1.
    const double ffmpegSeconds = ffmpegRan ? secondsSince(ffmpegStart) : -1.0;

    // 600 bars of 1 s.
    auto bars = std::make_shared<BeatTimings>();
    // The loop runs from 0 to 600 inclusive, giving 601 boundaries and so 600 bars. The last field
    // is the sample index at i seconds, for example 60 × 44100 = 2,646,000.
    for (int i = 0; i <= 600; ++i)
        bars->push_back({ static_cast<float>(i), i, 1, i * 44100 });
    m->beats.SetAudioLength(length);
    m->beats.SetBeatTimings(bars, false, nullptr, false);

    // Zoomed in far enough that tiles are drawn from the samples themselves.
    auto display = m->audio.getLargeDisplay();
    CountingSupplier counting;
    counting.inner = display->getMinMaxSupplier();
    display->setMinMaxSupplier(&counting);
    // Five seconds over 1920 pixels is 220,500 samples, or about 115 samples per pixel.
    m->viewArea.SetVisibleRange(60.0, 65.0, nullptr);

    std::vector<double> frames;
    int tileFrames = 0;
    int readFrames = 0;
    int readsOutsideTileFrames = 0;
    auto& view = area.getWaveformView();
    for (auto _ : state)
    {
        frames.clear();
        // Each frame moves the view 1/60 s later, so 1800 frames scroll from 60 s to about 90 s,
        // like 30 s of playback at 60 frames per second.
        for (int frame = 0; frame < 1800; ++frame)
        {
            const int rendersBefore = view.getTileRenderCount();
            const int callsBefore = counting.calls;
            const auto start = Clock::now();
            m->viewArea.ScrollTo(60.0 + frame / 60.0);
            juce::Graphics g(image);
            area.paintEntireComponent(g, true);
            frames.push_back(secondsSince(start) * 1000.0);
            // Comparing the counts before and after the paint sorts each frame by whether it
            // rendered tiles, read samples, or read samples without rendering any tile.
            const bool rendered = view.getTileRenderCount() != rendersBefore;
            const bool read = counting.calls != callsBefore;
            tileFrames += rendered ? 1 : 0;
            readFrames += read ? 1 : 0;
            readsOutsideTileFrames += (read && !rendered) ? 1 : 0;
        }
    }
    // Puts the original supplier back before the local wrapper is destroyed, since the display
    // would otherwise keep a pointer to it.
    display->setMinMaxSupplier(counting.inner);

    std::sort(frames.begin(), frames.end());
    double sum = 0.0;
    for (const double f : frames)
        sum += f;
    state.counters["mean_ms"] = sum / static_cast<double>(frames.size());
    // Index floor(0.99 × 1799) = 1781 of the sorted times gives the 99th percentile.
    state.counters["p99_ms"] = frames[static_cast<size_t>(0.99 * static_cast<double>(frames.size() - 1))];
    state.counters["tile_frames"] = tileFrames;
    state.counters["read_frames"] = readFrames;
    state.counters["reads_outside_tile_frames"] = readsOutsideTileFrames;
    state.counters["first_paint_s"] = firstPaint;
    state.counters["ffmpeg_s"] = ffmpegSeconds;
    state.counters["first_paint_to_ffmpeg"] = ffmpegRan ? firstPaint / ffmpegSeconds : -1.0;
    // Detaches the look and feel and stops the pool's jobs before the locals are torn down, then
    // deletes the temporary folder.
    area.setLookAndFeel(nullptr);
    m->pool.StopAllJobs({});
    folder.deleteRecursively();
}
BENCHMARK(BM_TimelineScrollPaint10Minutes)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
