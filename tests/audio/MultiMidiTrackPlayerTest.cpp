/*
 * Checks MultiMidiTrackPlayer with no tracks, and with one note track played by a CzSynth loaded
 * with the piano sampler sound. The helper fixture prepares the player at 44.1 kHz in 512-sample
 * blocks and feeds it the processor's position from a field the test sets. It reads which notes
 * sound from the synth's voices that are active with their key down. Tests cover a note starting
 * on a block boundary, edits to the shared note list during playback, a first enable while stopped
 * and silencing on pause.
 */
#include "audio/MultiMidiTrackPlayer.h"
#include "audio/CzSynth.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(MultiMidiTrackPlayerTest, WithoutTracksItAddsNothing)
{
    MultiMidiTrackPlayer player;
    EXPECT_EQ(player.GetTree().getType(), IDs::MultiMidiTrackPlayer);
    // Before prepareToPlay the block size defaults to 512 and the sample rate to 0.
    EXPECT_EQ(player.getExpectedBlockSize(), 512);
    EXPECT_EQ(player.getSampleRate(), 0.0);
    EXPECT_EQ(player.getAudioFormatManager(), nullptr);
    EXPECT_EQ(player.getTransportModel(), nullptr);
    EXPECT_EQ(player.getPitchModel(), nullptr);

    player.prepareToPlay(256, 48000.0);
    EXPECT_EQ(player.getExpectedBlockSize(), 256);
    EXPECT_EQ(player.getSampleRate(), 48000.0);

    juce::AudioBuffer<float> buffer(2, 256);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.5f, 256);
    player.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 64, 128));

    // The player mixes into what the song left in the block.
    EXPECT_EQ(buffer.getMagnitude(64, 128), 0.5f);
    // Samples outside the 64..191 region keep their 0.5 too.
    EXPECT_EQ(buffer.findMinMax(0, 0, 256), juce::Range<float>(0.5f, 0.5f));
    player.releaseResources();
}

namespace
{
constexpr double edgeRate = 44100.0;
constexpr int edgeBlock = 512;

std::unique_ptr<NoteEvent> makeNote(int pitch, double start, double end)
{
    auto note = std::make_unique<NoteEvent>();
    note->pitch = pitch;
    note->volume = 0.8f;
    note->startTime = static_cast<float>(start);
    note->endTime = static_cast<float>(end);
    return note;
}

// A player with one enabled note track on the piano, and what its instrument sounds.
struct PlayerWithTrack
{
    PlayerWithTrack()
    {
        // Formats are registered before the synth is built, and the synth is handed this manager.
        formats.registerBasicFormats();
        player.prepareToPlay(edgeBlock, edgeRate);
        // The player asks this lambda for the processor's time, so setting processorSeconds moves
        // where it takes the song to stand.
        player.setProcessorPosition([this] { return processorSeconds; });
        auto synth = std::make_unique<CzSynth>(nullptr, &formats);
        loadSamplerSoundFromResource(*synth, "piano", samplerZonesFor("piano"));
        track = player.addTrack("notes", std::move(synth));
    }

    void enable(std::shared_ptr<NoteEventList> list)
    {
        // Kept in the fixture so tests can insert into the same list the player reads.
        notes = std::move(list);
        player.setTrackNotes(*track, notes);
        player.setTrackEnabled("notes", true);
        // Sets the state to playing directly, without going through playStateChanged.
        track->state = MidiTrack::playing;
    }

    juce::AudioBuffer<float> renderBlock()
    {
        juce::AudioBuffer<float> block(2, edgeBlock);
        block.clear();
        player.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        return block;
    }

    std::vector<int> soundingNotes()
    {
        std::vector<int> playing;
        auto& synth = track->instrument->getSynth();
        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice(i)->isVoiceActive() && synth.getVoice(i)->isKeyDown())
                playing.push_back(synth.getVoice(i)->getCurrentlyPlayingNote());
        // Sorted so the result does not depend on which voice took which note.
        std::sort(playing.begin(), playing.end());
        return playing;
    }

    // Declared first, so it is destroyed after the player and the synth that were given it.
    juce::AudioFormatManager formats;
    double processorSeconds = 0.0;
    MultiMidiTrackPlayer player;
    std::shared_ptr<MidiTrack> track;
    std::shared_ptr<NoteEventList> notes;
};
} // namespace

TEST(MultiMidiTrackPlayerTest, ANoteStartingAtTheBlocksEndIsSentInThatBlock)
{
    // The first block ends where the note starts: the note belongs to it, on its last sample.
    PlayerWithTrack setup;
    auto notes = std::make_shared<NoteEventList>();
    // 512/44100 s is exactly the end of the first block; the second note starts 20 samples into
    // the second block.
    notes->insert(makeNote(60, edgeBlock / edgeRate, 1.0));
    notes->insert(makeNote(64, (edgeBlock + 20) / edgeRate, 1.0));
    setup.enable(notes);
    setup.renderBlock();
    EXPECT_EQ(setup.soundingNotes(), std::vector<int> { 60 });
    setup.renderBlock();
    EXPECT_EQ(setup.soundingNotes(), (std::vector<int> { 60, 64 }));
}

TEST(MultiMidiTrackPlayerTest, EditsWhilePlayingAreFollowedFromThePlayPosition)
{
    PlayerWithTrack setup;
    auto notes = std::make_shared<NoteEventList>();
    notes->insert(makeNote(60, 0.0, 0.2));
    setup.enable(notes);
    for (int i = 0; i < 20; ++i) // past 0.2 s
        setup.renderBlock();
    // 20 blocks are 10240 samples, about 0.232 s, so note 60 has ended.
    EXPECT_TRUE(setup.soundingNotes().empty());

    // Notes added behind the play position, each right after the block that re-anchored
    // the track to the edit before it (so mostly within the same millisecond): none sounds.
    for (const int pitch : { 61, 62, 63, 64, 65 })
    {
        notes->insert(makeNote(pitch, 0.1, 2.0));
        setup.renderBlock();
        EXPECT_TRUE(setup.soundingNotes().empty()) << pitch;
    }
    // One ahead of it sounds when the play position reaches it.
    notes->insert(makeNote(67, 0.3, 2.0));
    // 5 edit blocks plus these 10 make 35 blocks, 17920 samples, about 0.406 s, past the 0.3 s
    // start.
    for (int i = 0; i < 10; ++i) // on to 0.41 s
        setup.renderBlock();
    EXPECT_EQ(setup.soundingNotes(), std::vector<int> { 67 });
}

TEST(MultiMidiTrackPlayerTest, PausingSilencesAtOnceAndAFirstEnableTakesTheProcessorsPosition)
{
    PlayerWithTrack setup;
    setup.processorSeconds = 3.0;
    auto notes = std::make_shared<NoteEventList>();
    notes->insert(makeNote(60, 1.0, 5.0));
    notes->insert(makeNote(64, 3.005, 5.0));
    // Enabled while stopped: the track starts from where the song stands, not from 0.
    setup.player.setTrackNotes(*setup.track, notes);
    setup.player.setTrackEnabled("notes", true);
    // 3.0 s at 44100 Hz is sample 132300.
    EXPECT_EQ(setup.player.getPosition(), static_cast<int>(3.0 * edgeRate));
    // Enabling while stopped leaves the track stopped until the transport reports Playing.
    EXPECT_EQ(setup.track->state.load(), MidiTrack::stopped);

    setup.player.playStateChanged(TransportModel::PlayState::Playing);
    // Note 64 at 3.005 s is about 220 samples past 132300, so it starts in the first of these four
    // blocks.
    for (int i = 0; i < 4; ++i)
        setup.renderBlock();
    EXPECT_EQ(setup.soundingNotes(), std::vector<int> { 64 }) << "the note begun before 3 s stays unplayed";
    // A fifth block still carries the note's sound, so the pause below has something to cut.
    EXPECT_GT(setup.renderBlock().getMagnitude(0, 0, edgeBlock), 0.0f);

    setup.player.playStateChanged(TransportModel::PlayState::Paused);
    const auto afterPause = setup.renderBlock();
    EXPECT_EQ(afterPause.getMagnitude(0, 0, edgeBlock), 0.0f) << "no release tail after a pause";
    EXPECT_TRUE(setup.soundingNotes().empty());
}
