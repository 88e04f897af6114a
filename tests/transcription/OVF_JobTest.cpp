/*
 * Tests the job that turns a loaded audio buffer into notes. The job resamples the audio to mono
 * at 16 kHz behind 768 samples of silence, shifts the tuning, normalises the peak, and reports
 * statuses for silent, empty and non-finite input. It can also be cancelled during the network run
 * and posts its results to the message thread. bufferOf and sineBuffer build loaded buffers;
 * SpyProcessor records what the job hands to the pitch processor and returns no notes, and
 * SignallingProcessor fulfils a promise before running the real network so a test can cancel
 * mid-run. The last test renders piano notes with an external Python script and looks for each one
 * in the job's results.
 */
#include "transcription/OVF_Job.h"

#include "transcription/OVF_PitchProcessor.h"
#include "transcription/ResampleToMono.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

namespace
{
ReferenceCountedBuffer::Ptr bufferOf(int channels, int samples, double rate)
{
    // The buffer is cleared and marked as fully loaded, so every sample starts at zero and counts
    // as present.
    ReferenceCountedBuffer::Ptr b = new ReferenceCountedBuffer("audio", rate, channels, samples);
    b->buffer.clear();
    b->setNumSamplesLoaded(samples);
    return b;
}

ReferenceCountedBuffer::Ptr sineBuffer(double hz, double seconds, double rate = 44100.0)
{
    // For example, 2 s at 44.1 kHz gives 88200 samples of amplitude 0.5.
    const int n = static_cast<int>(seconds * rate);
    auto b = bufferOf(1, n, rate);
    for (int i = 0; i < n; ++i)
        b->buffer.setSample(0, i,
                            0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
    return b;
}

// Hands the samples it gets to the test, then answers like an empty transcription.
struct SpyProcessor : OVF_PitchProcessor
{
    bool process(const float* samples, int numSamples, const InstrumentProfile*, const juce::String&,
                 OutputResults& results, double, float) override
    {
        received.assign(samples, samples + numSamples);
        // An empty but non-null note list, so the job sees a successful transcription with no
        // notes.
        results.notes = std::make_shared<NoteEventList>();
        return true;
    }
    std::vector<float> received;
};

// The real general network, telling the test when it starts.
struct SignallingProcessor : OVF_PitchProcessor
{
    bool process(const float* samples, int numSamples, const InstrumentProfile* profile, const juce::String& algo,
                 OutputResults& results, double rate, float tempo) override
    {
        // A promise can be set only once, so each SignallingProcessor serves a single run.
        started.set_value();
        return OVF_PitchProcessor::process(samples, numSamples, profile, algo, results, rate, tempo);
    }
    std::promise<void> started;
};

OVF_Job makeJob(ReferenceCountedBuffer::Ptr audio, std::shared_ptr<AAudioToPitch> processor, int cents = 0)
{
    // Fixed settings: default profile, empty algorithm name, tempo 120 and no result callback.
    return OVF_Job("Notes", "Group", InstrumentProfile {}, "", 120.0f, cents, std::move(audio), std::move(processor),
                   nullptr);
}

// Frequency from the zero crossings of the middle half.
double frequencyOf(const std::vector<float>& s, size_t from, double rate)
{
    // a and b bound the middle half of the samples after from, which skips the lead-in and the
    // ends.
    const size_t a = from + (s.size() - from) / 4;
    const size_t b = from + 3 * (s.size() - from) / 4;
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = a; i + 1 < b; ++i)
        if (s[i] <= 0.0f && s[i + 1] > 0.0f)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // Counts the periods between the first and last upward zero crossings and divides by the
    // samples between them; 440 Hz at 16 kHz is about 36.4 samples per period.
    return (crossings - 1) * rate / static_cast<double>(last - first);
}
} // namespace

TEST(ResampleToMono, PutsTheLeadInFirstAndKeepsTheTiming)
{
    // Stereo at 44.1 kHz, a click on both channels at 0.5 s.
    juce::AudioBuffer<float> stereo(2, 44100);
    stereo.clear();
    stereo.setSample(0, 22050, 1.0f);
    stereo.setSample(1, 22050, 0.5f);
    std::vector<float> out { 1.0f, 2.0f };
    // out's earlier contents are replaced: 768 zeros, then one second at 16 kHz, so the click at
    // 0.5 s lands near 768 + 8000 = 8768.
    resampleToMono(stereo, out, 768, 44100.0, 16000.0);
    ASSERT_EQ(out.size(), 768u + 16000u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 768, [](float x) { return x == 0.0f; }));
    const auto peak
        = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_NEAR(static_cast<double>(peak - out.begin()), 8768.0, 2.0);

    // 60 s, and nothing at all.
    juce::AudioBuffer<float> minute(1, 60 * 44100);
    minute.clear();
    resampleToMono(minute, out, 768, 44100.0, 16000.0);
    // 60 s gives 960000 samples plus the 768 of lead-in; empty input still gets the lead-in.
    EXPECT_EQ(out.size(), 960768u);
    juce::AudioBuffer<float> none(2, 0);
    resampleToMono(none, out, 768, 44100.0, 16000.0);
    EXPECT_EQ(out.size(), 768u);
}

TEST(OVF_Job, ShiftsTheTuningWithRubberBandBeforeTranscribing)
{
    // +100 cents is one semitone: 440 x 2^(1/12) is about 466.16 Hz.
    for (const auto& [cents, hz] : { std::pair { 0, 440.0 }, { 100, 466.16 } })
    {
        SCOPED_TRACE(cents);
        auto spy = std::make_shared<SpyProcessor>();
        auto job = makeJob(sineBuffer(440.0, 2.0), spy, cents);
        EXPECT_EQ(job.transcribe().first, OVF_Tasks::finished);
        // 2 s at 16 kHz is 32000 samples, after the 768 of lead-in.
        ASSERT_EQ(spy->received.size(), 768u + 32000u);
        EXPECT_NEAR(frequencyOf(spy->received, 768, 16000.0), hz, 1.0);
        // Peak normalised to 20/21.
        const auto [lo, hi] = std::minmax_element(spy->received.begin(), spy->received.end());
        // The unshifted sine must hit 20/21 almost exactly; the shifted output gets a wider
        // tolerance.
        EXPECT_NEAR(std::max(*hi, -*lo), 20.0f / 21.0f, cents == 0 ? 1e-6f : 0.1f);
    }
}

TEST(OVF_Job, EndsWithAStatusForSilenceEmptinessAndBadSamples)
{
    auto nan = sineBuffer(440.0, 1.0);
    nan->buffer.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
    auto inf = sineBuffer(440.0, 1.0);
    inf->buffer.setSample(0, 1000, std::numeric_limits<float>::infinity());
    struct Case
    {
        const char* name;
        ReferenceCountedBuffer::Ptr audio;
        OVF_Tasks::CallbackStatus status;
    };
    // Silence and no samples both finish with no notes, while a single NaN or infinite sample
    // makes the job fail; every case must still return a non-null, empty note list.
    const Case cases[] = { { "silent stem", bufferOf(2, 3 * 44100, 44100.0), OVF_Tasks::finished },
                           { "no samples", bufferOf(2, 0, 44100.0), OVF_Tasks::finished },
                           { "NaN", nan, OVF_Tasks::failed },
                           { "infinite", inf, OVF_Tasks::failed } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto job = makeJob(c.audio, std::make_shared<OVF_PitchProcessor>());
        const auto [status, results] = job.transcribe();
        EXPECT_EQ(status, c.status);
        ASSERT_NE(results->notes, nullptr);
        EXPECT_EQ(results->notes->size(), 0);
    }
}

TEST(OVF_Job, CancellingStopsTheRunningNetwork)
{
    auto processor = std::make_shared<SignallingProcessor>();
    auto started = processor->started.get_future();
    auto* job = new OVF_Job("Notes", "Group", InstrumentProfile {}, "", 120.0f, 0, sineBuffer(220.0, 240.0), processor,
                            nullptr);
    auto task = std::make_shared<ProgressMonitorTask>("Notes");
    job->setTaskProgressMonitor(task);
    // owner is declared before result, so at scope exit the std::async future is destroyed first
    // and waits for transcribe to return before the job is deleted.
    std::unique_ptr<OVF_Job> owner(job);
    auto result = std::async(std::launch::async, [job] { return job->transcribe(); });
    // The 240 s sine keeps the network busy; this waits up to 60 s for processing to begin.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Past the session's creation (which nothing can interrupt), into the network's run.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto before = std::chrono::steady_clock::now();
    task->cancel(); // what the gauge's button and the pool's StopAllJobs call
    // The job must stop within 5 s for the future to be ready and within 1 s by the clock for the
    // test to pass.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(result.get().first, OVF_Tasks::cancelled);
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(OVF_Job, PostsItsResultsToTheMessageThread)
{
    std::atomic<int> calls { 0 };
    OVF_Tasks::CallbackStatus got = OVF_Tasks::failed;
    bool onMessageThread = false;
    OVF_Job job("Notes", "Group", InstrumentProfile {}, "", 120.0f, 0, bufferOf(1, 44100, 44100.0),
                std::make_shared<SpyProcessor>(),
                [&](OVF_Tasks::CallbackStatus status, std::shared_ptr<AAudioToPitch::OutputResults> results)
                {
                    got = status;
                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                    // A non-null result adds 1 and a null one adds 100, so a total of exactly 1
                    // means a single call that carried results.
                    calls += results != nullptr ? 1 : 100;
                });
    auto task = std::make_shared<ProgressMonitorTask>("Notes");
    job.setTaskProgressMonitor(task);
    // runJob runs on a plain thread, so the callback can only reach the message thread by being
    // posted there.
    std::thread worker([&] { EXPECT_EQ(job.runJob(), juce::ThreadPoolJob::jobHasFinished); });
    worker.join();
    EXPECT_EQ(task->getProgress(), 1.0);
    // Pumps the message loop in 10 ms slices, at most 100 times, until the posted callback has
    // run.
    for (int i = 0; i < 100 && calls == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, OVF_Tasks::finished);
    EXPECT_TRUE(onMessageThread);
}

TEST(OVF_Job, FindsSingleRenderedPianoNotesWithTheirPitchAndOnset)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("note-fixtures-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const auto prefix = folder.getChildFile("single_notes").getFullPathName();
    const auto command = "/usr/bin/python3 '" + juce::String(CADENZO_SOURCE_DIR)
        + "/tools/note_fixtures.py' single_notes '" + prefix + "'";
    // The script writes prefix.raw and prefix.json; any non-zero exit stops the test.
    ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
    juce::MemoryBlock raw;
    ASSERT_TRUE(juce::File(prefix + ".raw").loadFileAsData(raw));
    const auto json = juce::JSON::parse(juce::File(prefix + ".json"));
    folder.deleteRecursively();

    // Interleaved stereo float at 22,050 Hz, as fluidsynth wrote it.
    const int frames = static_cast<int>(raw.getSize() / (2 * sizeof(float)));
    auto audio = bufferOf(2, frames, 22050.0);
    const auto* interleaved = static_cast<const float*>(raw.getData());
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio->buffer.setSample(ch, i, interleaved[2 * i + ch]);

    // Both the default algorithm and the piano network must find every note.
    for (const char* algo : { "", "grand piano" })
    {
        SCOPED_TRACE(algo);
        OVF_Job job("Notes", "Piano", InstrumentProfile {}, algo, 120.0f, 0, audio,
                    std::make_shared<OVF_PitchProcessor>(), nullptr);
        const auto [status, results] = job.transcribe();
        ASSERT_EQ(status, OVF_Tasks::finished);
        for (const auto& n : *json["notes"].getArray())
        {
            // Each JSON note is an array with the onset in seconds at index 0 and the pitch at
            // index 2.
            const auto onset = static_cast<float>(static_cast<double>(n[0]));
            const int pitch = n[2];
            const auto& notes = results->notes->byStart();
            const bool found = std::any_of(notes.begin(), notes.end(),
                                           [&](const auto& e) {
                                               // A match needs the same pitch, a confidence of at
                                               // least 0.6, and a start within 0.024 s, which is
                                               // one decoder frame.
                                               return e->pitch == pitch && e->confidence >= 0.6f
                                                   && std::abs(e->startTime - onset) <= 0.024f;
                                           });
            EXPECT_TRUE(found) << "pitch " << pitch << " at " << onset;
        }
    }
}
