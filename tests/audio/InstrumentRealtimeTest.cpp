/*
 * Checks that the metronome inside a DspProcessor, a MultiMidiTrackPlayer's note tracks and the
 * piano bar's audio callback render blocks without a heap allocation or free on the rendering
 * thread. Each test skips when counting is unavailable and does its setup and hand-overs outside
 * any counter. Only the render loops run inside AudioSideCounts. Each test also asserts that sound
 * came out, so a path that renders nothing cannot pass, and then that the summed allocations and
 * frees are zero.
 */
#include "audio/CzSynth.h"
#include "audio/DspProcessor.h"
#include "audio/FakeAudioDevice.h"
#include "audio/FakeAudioDeviceType.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/MetronomeAudioSource.h"
#include "audio/MultiMidiTrackPlayer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "models/PianoBarDataModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The metronome, the note-track player and the piano bar render their blocks with no heap
// allocation and no free on the audio thread. The synthesiser's and the MIDI queue's own
// short locks are allowed, so only allocations and frees are checked.

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// A function-local static, filled once on first use and shared by every synth these tests build.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

// Runs `blocks` audio-thread calls under a counter and adds what it saw to the totals.
struct AudioSideCounts
{
    long allocations = 0;
    long frees = 0;

    // The counter lives only for the loop, so work between runs, such as sending commands or
    // collecting garbage, is not counted. Each new counter starts from zero, so the totals are
    // added into the fields.
    void run(int blocks, const std::function<void()>& renderOneBlock)
    {
        HeapAndLockCounter counter;
        for (int i = 0; i < blocks; ++i)
            renderOneBlock();
        allocations += counter.getCounts().allocations;
        frees += counter.getCounts().frees;
    }
};

// Pitches step by fourths and wrap within three octaves, 48 to 83; for example i = 8 gives 48 + 40
// % 36 = 52. Each note lasts three steps, so up to three overlap.
std::shared_ptr<NoteEventList> scale(int numNotes, double noteLength)
{
    auto notes = std::make_shared<NoteEventList>();
    for (int i = 0; i < numNotes; ++i)
    {
        auto note = std::make_unique<NoteEvent>();
        note->pitch = 48 + (i * 5) % 36;
        note->volume = 0.8f;
        note->startTime = static_cast<float>(i * noteLength);
        note->endTime = static_cast<float>((i + 3) * noteLength); // overlapping, so several voices sound
        notes->insert(std::move(note));
    }
    return notes;
}

std::unique_ptr<CzSynth> pianoSynth(juce::MidiKeyboardState* keys = nullptr)
{
    auto synth = std::make_unique<CzSynth>(keys, &formats());
    loadSamplerSoundFromResource(*synth, "piano", samplerZonesFor("piano"));
    return synth;
}
} // namespace

TEST(InstrumentRealtimeTest, MetronomeClicksTicksAndListCommandsNeitherAllocateNorFree)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    MetronomeAudioSource source;
    DspProcessor processor { nullptr };
    processor.setMetronomeSource(&source);
    processor.prepareToPlay(blockSize, rate);
    // A 30-second silent stereo song with all samples marked loaded, so the processor has a source
    // to play.
    ReferenceCountedBuffer::Ptr song = new ReferenceCountedBuffer("song", rate, 2, 30 * 44100);
    song->buffer.clear();
    song->setNumSamplesLoaded(song->buffer.getNumSamples());
    // A failing ASSERT_TRUE inside the lambda returns only from the lambda; the test still records
    // the failure.
    const auto send
        = [&](const DspCommand::Ptr& command) { ASSERT_TRUE(processor.getCommandChannel().trySend(command)); };
    send(DspCommand::makeSetSource(std::make_shared<ProgressableMemoryAudioSource>(song)));
    int ticks = 0;
    // The source keeps a pointer to this callback, which must outlive the rendering. The ticks
    // reach it only when deliverTicks runs on this thread.
    MetronomeAudioSource::TickCallback callback = [&ticks](int) { ++ticks; };
    source.setTickCallback(&callback);
    source.subdivisions = 2;
    source.enabled = true;

    juce::AudioBuffer<float> block(2, blockSize);
    // Every block is added onto the same 512 samples, so a click in any block leaves a non-zero
    // magnitude.
    juce::AudioBuffer<float> clicks(2, blockSize);
    const auto renderBlock = [&]
    {
        processor.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        for (int channel = 0; channel < 2; ++channel)
            clicks.addFrom(channel, 0, block, channel, 0, blockSize);
    };
    clicks.clear();
    AudioSideCounts counts;

    // Free-running, with ticks queued for the message thread and the bar restarted meanwhile.
    source.freeRunning = true;
    source.freeRunningBpm = 180.0f;
    counts.run(100, renderBlock);
    source.requestPhaseReset();
    counts.run(100, renderBlock);
    source.deliverTicks();
    // 200 blocks of 512 samples at 44100 Hz is 2.32 s, and quavers at 180 BPM come six per second.
    // That gives about 13, with room for the phase reset.
    EXPECT_GE(ticks, 12); // 2.3 s of quavers at 180 BPM

    // On the song's bars, with the bar list and the time signatures handed over as commands
    // (the ones they replace go back to this thread) while the song plays at two speeds.
    source.freeRunning = false;
    send(DspCommand::makeParameter(DspCommand::playState, 1.0f));
    for (const float speed : { 1.0f, 0.5f })
    {
        auto bars = std::make_shared<BeatTimings>();
        for (int i = 0; i < 20; ++i)
            bars->push_back({ static_cast<float>(i * 1.5), i, 1, static_cast<int>(i * 1.5 * rate) });
        send(DspCommand::makeBarList(bars));
        send(DspCommand::makeTimeSignatures(
            std::make_unique<std::vector<TimeSignature>>(std::vector<TimeSignature> { { 0.0, 3, 4 }, { 9.0, 5, 8 } })));
        send(DspCommand::makeParameter(DspCommand::speed, speed));
        send(DspCommand::makeParameter(DspCommand::seek, 0.0f));
        // 400 blocks are about 4.6 s of song at each speed.
        counts.run(400, renderBlock);
        // Replaced lists come back through the channel and are freed here, outside the counter.
        processor.getCommandChannel().releaseReturned();
    }

    EXPECT_GT(clicks.getMagnitude(0, 0, blockSize), 0.0f) << "the metronome must have sounded";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

TEST(InstrumentRealtimeTest, NoteTracksPlayAndAreDisabledAndDroppedWithoutAllocatingOrFreeing)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    MultiMidiTrackPlayer player;
    player.prepareToPlay(blockSize, rate);
    // The processor position stays at zero throughout.
    player.setProcessorPosition([] { return 0.0; });
    for (const char* name : { "melody", "bass" })
    {
        auto track = player.addTrack(name, pianoSynth());
        player.setTrackNotes(*track, scale(200, 0.05));
        player.setTrackEnabled(name, true);
        track->state = MidiTrack::playing;
    }

    juce::AudioBuffer<float> block(2, blockSize);
    float loudest = 0.0f;
    const auto renderBlock = [&]
    {
        block.clear();
        player.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        loudest = std::max(loudest, block.getMagnitude(0, 0, blockSize));
    };
    AudioSideCounts counts;
    for (const double speed : { 1.0, 0.5, 2.0 })
    {
        player.setSpeed(speed);
        // Fifty blocks at each of three speeds, so a speed change between runs happens outside the
        // counter.
        counts.run(50, renderBlock);
    }
    EXPECT_GT(loudest, 0.0f) << "the tracks must have sounded";

    // A track is disabled: its notes stop, the other plays on, and the disabled one is still
    // held for the message thread to free.
    player.setTrackEnabled("melody", false);
    counts.run(50, renderBlock);
    EXPECT_FALSE(player.isTrackEnabled("melody"));

    // The note groups go away: every track leaves the player, and dies on this thread only.
    const auto droppedTrack = std::weak_ptr<MidiTrack>(player.getTrack("bass"));
    player.pitchGroupsCleared();
    counts.run(50, renderBlock);
    EXPECT_FALSE(droppedTrack.expired()) << "a dropped track must wait for the message thread";
    // Called outside the counter, so the tracks are freed on this thread and do not count.
    player.collectGarbage();
    EXPECT_TRUE(droppedTrack.expired());

    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

TEST(InstrumentRealtimeTest, PianoBarPlaysChordsAndKeysWithoutAllocatingOrFreeing)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    FakeAudioDeviceType type;
    FakeAudioDeviceType::DeviceDescription description;
    description.name = "Out";
    type.addDevice(description);
    std::unique_ptr<FakeAudioDevice> device(dynamic_cast<FakeAudioDevice*>(type.createDevice("Out", {})));
    ASSERT_NE(device, nullptr);
    // BigInteger(3) opens the first two outputs at the test's rate and block size.
    ASSERT_EQ(device->open({}, juce::BigInteger(3), rate, blockSize), "");

    // Chord markers that playback follows, with the setting AutoPlayChords on.
    TransportModel transport;
    transport.playState() = static_cast<int>(TransportModel::PlayState::Playing);
    ChordsDataModel chords;
    juce::ValueTree chordList(IDs::Chords);
    for (const auto& [start, label] : std::vector<std::pair<double, const char*>> {
             { 0.0, "C:maj" }, { 1.0, "A:min7" }, { 2.0, "N" }, { 3.0, "G:7" } })
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, start, nullptr);
        marker.setProperty(IDs::endTime, start + 1.0, nullptr);
        marker.setProperty(IDs::markerText, label, nullptr);
        chordList.appendChild(marker, nullptr);
    }
    chords.SetChords(chordList, nullptr);
    ChordMarkerReader markers(chords);
    juce::ValueTree settings(IDs::AppSettings);
    settings.setProperty(IDs::AutoPlayChords, true, nullptr);

    PianoBarDataModel model;
    // The synth is given the model's keyboard state, so the noteOn and noteOff calls below reach
    // it.
    model.SetSynth(pianoSynth(&model.GetKeyboardState()));
    model.SetPan(-0.5f);
    model.SetTransportModel(&transport);
    model.SetChordMarkers(&markers);
    model.SetAppSettingsTree(settings);
    // The device is hand-driven, so each callback runs on this thread inside the counter.
    device->start(&model.GetAudioCallback());

    float loudest = 0.0f;
    const auto renderBlock = [&]
    {
        ASSERT_TRUE(device->renderBlock());
        loudest = std::max(loudest, device->getLastOutput().getMagnitude(0, 0, blockSize));
    };
    AudioSideCounts counts;
    // The empty label and the half-diminished chord take the same path as the others and must not
    // allocate either.
    for (const char* label : { "C", "Am7", "F#m7b5", "G7", "" })
    {
        model.PlayChord(label, 2, false);
        counts.run(20, renderBlock);
    }
    // Pitches 40 to 79 in steps of 3. Each noteOff releases the key pressed one step earlier, and
    // the first releases 37, which was never pressed.
    for (int note = 40; note < 80; note += 3)
    {
        model.GetKeyboardState().noteOn(1, note, 0.8f);
        counts.run(4, renderBlock);
        model.GetKeyboardState().noteOff(1, note - 3, 0.0f);
        counts.run(4, renderBlock);
    }
    // The loudest level so far is kept, and measuring restarts from zero for the marker pass.
    const float loudestPlayed = std::exchange(loudest, 0.0f);
    // Playback reaches each marker in turn (a block is 11.6 ms).
    for (double seconds = 0.0; seconds < 4.0; seconds += 0.125)
    {
        model.playheadTimeChanged(seconds);
        counts.run(10, renderBlock);
    }
    device->stop();

    EXPECT_GT(loudestPlayed, 0.0f) << "the piano must have sounded";
    EXPECT_GT(loudest, 0.0f) << "the chord markers must have sounded";
    // Index 3 is the G:7 marker, the last in the list.
    EXPECT_EQ(model.GetLastChordIndex(), 3);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}
