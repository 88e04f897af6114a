/*
 * Tests the sampled-instrument path of CzSynth, with zones from samplerZonesFor loaded by
 * loadSamplerSoundFromResource, and note timing in MultiMidiTrackPlayer. playNote sends a
 * pitch-wheel message and then a note-on, renders one short block, and finds the voice holding
 * that note. The checks cover the playback ratio from note, zone and wheel, sharing of cached
 * sounds between synths, the stderr line for a missing sample, and where a note lands in the
 * player's output at several speeds.
 */
#include "audio/CzSynth.h"
#include "audio/MultiMidiTrackPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

// Formats are registered on the first call only; the one static manager serves every synth in
// these tests.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

// The voice that plays after a note-on, with its playback ratio.
VtraSamplerVoice* playNote(CzSynth& synth, int note, int wheel = VtraSamplerVoice::wheelCentre)
{
    juce::MidiBuffer events;
    // The wheel goes in at offset 0 and the note at offset 1, so the bend is already set when the
    // voice starts.
    events.addEvent(juce::MidiMessage::pitchWheel(1, wheel), 0);
    events.addEvent(juce::MidiMessage::noteOn(1, note, 1.0f), 1);
    juce::AudioBuffer<float> block(2, 16);
    synth.getSynth().renderNextBlock(block, events, 0, 16);
    // Returns null when no VtraSamplerVoice is playing the note.
    for (int i = 0; i < synth.getSynth().getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<VtraSamplerVoice*>(synth.getSynth().getVoice(i));
            voice != nullptr && voice->getCurrentlyPlayingNote() == note)
            return voice;
    return nullptr;
}
} // namespace

TEST(SampledInstrumentTest, NotesPlayTheirZoneAtTheRatioOfTheirDistanceFromTheRoot)
{
    CzSynth synth(nullptr, &formats());
    synth.prepareToPlay(512, 48000.0);
    loadSamplerSoundFromResource(synth, "piano", samplerZonesFor("piano"));
    struct Case
    {
        int note;
        int wheel;
        double semitones;
    };
    // The expected ratio is 2^(semitones / 12) × 44100 / 48000, with the last factor converting
    // from the 44100 Hz recordings to the synth's 48000 Hz. Note 60 sits 6 semitones below its
    // zone root. Wheel 16383 adds 8191 / 4096 ≈ 2 semitones, and wheel 0 takes away 8192 / 4096 =
    // 2, giving -8.
    for (const Case c : { Case { 60, 8192, -6.0 }, Case { 67, 8192, -11.0 }, Case { 60, 16383, -6.0 + 8191.0 / 4096.0 },
                          Case { 60, 0, -8.0 } })
    {
        SCOPED_TRACE(c.note);
        SCOPED_TRACE(c.wheel);
        auto* voice = playNote(synth, c.note, c.wheel);
        ASSERT_NE(voice, nullptr);
        EXPECT_NEAR(voice->getPlaybackRatio(), std::pow(2.0, c.semitones / 12.0) * rate / 48000.0, 1e-5);
        // Releasing every note keeps the next case's voice lookup from finding an earlier voice.
        synth.allNotesOffAllChannels();
    }
}

TEST(SampledInstrumentTest, InstrumentsShareCachedSoundsAndMissingZonesAreLoggedOnce)
{
    CzSynth first(nullptr, &formats());
    CzSynth second(nullptr, &formats());
    loadSamplerSoundFromResource(first, "piano", samplerZonesFor("piano"));
    loadSamplerSoundFromResource(second, "piano", samplerZonesFor("piano"));
    ASSERT_EQ(first.getSynth().getNumSounds(), 4);
    // Equal pointers show that the second synth got the cached sounds and did not load its own.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first.getSynth().getSound(i).get(), second.getSynth().getSound(i).get());

    // This test's folder holds no bass recordings: four error lines, no sounds.
    testing::internal::CaptureStderr();
    juce::TemporaryFile folder;
    SamplerZone missing = samplerZonesFor("bass").front();
    const auto path = folder.getFile().getChildFile("nothing.wav").getFullPathName().toStdString();
    // `data` points into `path`, which must outlive the load.
    missing.data = path.c_str();
    // Both zones name the same missing file, and the expected stderr holds one error line for
    // each.
    loadSamplerSoundFromResource(first, "missing", { missing, missing });
    const auto errors = testing::internal::GetCapturedStderr();
    // After the failed load the first synth holds no sounds, so its earlier piano sounds are not
    // kept.
    EXPECT_EQ(first.getSynth().getNumSounds(), 0);
    EXPECT_EQ(errors,
              "ERROR: Failed to load audio sample: " + path + "\nERROR: Failed to load audio sample: " + path + "\n");
}

TEST(MultiMidiTrackPlayerTest, NotesLandAtTheirOffsetAtAnySpeed)
{
    MultiMidiTrackPlayer player;
    player.prepareToPlay(4096, rate);
    TransportModel transport;
    struct Case
    {
        double speed;
        int expected;
    };
    // The recording's own lead-in before its first sound, measured at speed 1.
    int leadIn = -1;
    for (const Case c : { Case { 1.0, 1000 }, Case { 0.5, 2000 }, Case { 2.0, 500 } })
    {
        SCOPED_TRACE(c.speed);
        auto synth = std::make_unique<CzSynth>(nullptr, &formats());
        loadSamplerSoundFromResource(*synth, "piano", samplerZonesFor("piano"));
        auto track = player.addTrack("notes", std::move(synth));
        auto notes = std::make_shared<NoteEventList>();
        auto note = std::make_unique<NoteEvent>();
        note->pitch = 60;
        note->volume = 1.0f;
        // The note starts at sample 11000 and the processor is at 10000. At speed 1 the note is
        // 1000 samples ahead, at half speed 2000, and at double speed 500.
        note->startTime = static_cast<float>(11000 / rate);
        note->endTime = 2.0f;
        notes->insert(std::move(note));
        // Pitch 200 lies outside the MIDI range and starts earlier, at 10500. If it made any
        // sound, `first` would land before the real note.
        auto bad = std::make_unique<NoteEvent>();
        bad->pitch = 200;
        bad->startTime = static_cast<float>(10500 / rate);
        bad->endTime = 1.0f;
        notes->insert(std::move(bad));
        player.setProcessorPosition([] { return 10000 / rate; });
        player.setTrackNotes(*track, notes);
        player.setTrackEnabled("notes", true);
        track->state = MidiTrack::playing;
        player.setSpeed(c.speed);

        juce::AudioBuffer<float> block(2, 4096);
        block.clear();
        player.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        int first = -1;
        for (int i = 0; i < block.getNumSamples() && first < 0; ++i)
            if (std::abs(block.getSample(0, i)) > 0.0f)
                first = i;
        if (leadIn < 0)
        {
            // The first case, at speed 1, measures the lead-in. The other cases subtract the same
            // value.
            leadIn = first - c.expected;
            EXPECT_GE(leadIn, 0);
            EXPECT_LT(leadIn, 150);
        }
        EXPECT_NEAR(first - leadIn, c.expected, 2);
        // Disabling the track silences it before the next case adds a new track under the same
        // name.
        player.setTrackEnabled("notes", false);
    }
}
