/*
 * Exercises MultiMixer, which plays a list of tracks into one output. Each track has a declared
 * channel count, gain, pan and mute, and a ramped master gain applies to the whole mix. Most
 * tracks are ProgressableMemoryAudioSource over constant or sine buffers, so expected output is
 * plain arithmetic on their values. The tests cover the channel map and naming, the balance law,
 * summing and muting, rendering while another thread holds the mixer's lock, and rendering with no
 * allocation and no waiting locks. They also cover wide and oversized blocks, release, min/max
 * lookup, and copies of one track or of the whole mix that leave every track's position alone.
 */
#include "audio/MultiMixer.h"

#include "audio/AudioBufferChannelAsAudioSource.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{

// One second at 44.1 kHz, the default track length.
constexpr int trackLength = 44100;

// A fully decoded track whose channel c holds values[c] everywhere.
std::shared_ptr<ProgressableMemoryAudioSource> constantTrack(std::vector<float> values, int length = trackLength)
{
    ReferenceCountedBuffer::Ptr buffer
        = new ReferenceCountedBuffer("track", 44100.0, static_cast<int>(values.size()), length);
    for (int ch = 0; ch < static_cast<int>(values.size()); ++ch)
        juce::FloatVectorOperations::fill(buffer->buffer.getWritePointer(ch), values[static_cast<size_t>(ch)], length);
    // Marks every sample decoded, so the source plays the whole buffer.
    buffer->setNumSamplesLoaded(length);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer);
}

// Renders one block of the mixer into a fresh buffer (filled with garbage first, so that
// anything the mixer fails to write shows).
juce::AudioBuffer<float> render(MultiMixer& mixer, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> out(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch), 9.0f, numSamples);
    // The region is the whole buffer, so the mixer must write every sample of it.
    mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, numSamples));
    return out;
}

// True when every sample of the channel equals value (within float rounding).
::testing::AssertionResult channelIs(const juce::AudioBuffer<float>& buffer, int channel, float value)
{
    // The 1e-6 tolerance absorbs float rounding in sums such as 0.1 + 0.2 + 0.4.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs(buffer.getSample(channel, i) - value) > 1.0e-6f)
            return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << " is "
                                                 << buffer.getSample(channel, i) << ", not " << value;
    return ::testing::AssertionSuccess();
}

TEST(MultiMixerTest, SetTracksNamesTracksAndMapsEveryChannelToItsTrack)
{
    MultiMixer mixer(44100.0);
    // With no tracks the mixer still reports two active channels and a length of 0.
    EXPECT_EQ(mixer.getActiveChannelCount(), 2);
    EXPECT_EQ(mixer.getTotalLength(), 0);

    auto first = constantTrack({ 0.1f, 0.2f }, 1000);
    auto third = constantTrack({ 0.5f, 0.6f }, 3000);
    // Three stereo tracks give six map entries; each entry points at its track's first mixer
    // channel, so both channels of track n map to 2n.
    mixer.setTracks({ first, constantTrack({ 0.3f, 0.4f }, 2000), third }, { 2, 2, 2 });

    EXPECT_EQ(mixer.getTrackNames(), (std::vector<juce::String> { "Trk_1", "Trk_2", "Trk_3" }));
    ASSERT_EQ(mixer.getChannelMap().size(), 6u);
    const int firstChannels[] = { 0, 0, 2, 2, 4, 4 };
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(mixer.getChannelMap()[static_cast<size_t>(c)].firstChannel, firstChannels[c]);
    EXPECT_EQ(mixer.getChannelMap()[0].supplier, first.get());
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ(mixer.getTrackGain(n), 1.0f);
        EXPECT_EQ(mixer.getTrackPan(n), 0.0f);
        EXPECT_FALSE(mixer.isTrackMuted(n));
    }
    EXPECT_EQ(mixer.getActiveChannelCount(), 6);
    // The other tracks run 2000 and 3000 samples, yet the length reported is 1000.
    EXPECT_EQ(mixer.getTotalLength(), 1000) << "the first track's";
    EXPECT_FALSE(mixer.isPrepared());
    EXPECT_EQ(mixer.getPreparedSampleRate(), 0.0);

    // A stem that was not loaded: a silent track that takes no part in length or position.
    mixer.setTracks({ nullptr, constantTrack({ 0.3f, 0.4f }, 2000), third }, { 2, 2, 2 });
    // The null track's two channels still count toward the total of 6 but not toward the 4 active
    // ones, and the length now comes from the next loaded track, 2000.
    EXPECT_EQ(mixer.getActiveChannelCount(), 4);
    EXPECT_EQ(mixer.getChannelMap()[0].supplier, nullptr);
    EXPECT_EQ(mixer.getChannelMap()[1].supplier, nullptr);
    EXPECT_EQ(mixer.getTotalChannelCount(), 6);
    EXPECT_EQ(mixer.getTotalLength(), 2000);
    mixer.setNextReadPosition(500);
    EXPECT_EQ(mixer.getNextReadPosition(), 500);
    // A seek on the mixer reaches every loaded track.
    EXPECT_EQ(third->getNextReadPosition(), 500);

    // Counts that do not add up leave no channel map rather than a wrong one.
    mixer.setTracks({ first, third }, { 2, -1 });
    // Two tracks declared with 2 and -1 channels.
    EXPECT_TRUE(mixer.getChannelMap().empty());
    // With no map, min/max of any channel is (0, 0).
    EXPECT_EQ(mixer.getMinMax(0, 0, 100), std::make_pair(0.0f, 0.0f));
}

TEST(MultiMixerTest, GainAndPanFollowTheLinearBalanceLaw)
{
    struct Case
    {
        const char* name;
        float gain;
        float pan;
        int outputChannels;
        float left;
        float right;
    };
    // For a track holding 0.4 left and 0.2 right, pan toward one side scales only the other side
    // by 1 - |pan|, and gain multiplies both. Pan -0.5 keeps left at 0.4 and halves right to 0.1.
    // Pan -3 acts as -1, and gain 2 doubles left to 0.8.
    const Case cases[] = {
        { "unity", 1.0f, 0.0f, 2, 0.4f, 0.2f },
        { "half gain", 0.5f, 0.0f, 2, 0.2f, 0.1f },
        { "hard right silences the left", 1.0f, 1.0f, 2, 0.0f, 0.2f },
        { "half left halves the right", 1.0f, -0.5f, 2, 0.4f, 0.1f },
        { "pan beyond the range is clamped", 2.0f, -3.0f, 2, 0.8f, 0.0f },
        { "mono output: gain only", 0.5f, 1.0f, 1, 0.2f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MultiMixer mixer(44100.0);
        mixer.setTracks({ constantTrack({ 0.4f, 0.2f }) }, { 2 });
        mixer.prepareToPlay(256, 44100.0);
        mixer.setTrackGain(0, c.gain);
        mixer.setTrackPan(0, c.pan);
        const auto out = render(mixer, 256, c.outputChannels);
        // A one-channel output gets the track's left channel times gain, 0.5 × 0.4 = 0.2, with pan
        // 1 not applied.
        EXPECT_TRUE(channelIs(out, 0, c.left));
        if (c.outputChannels > 1)
        {
            EXPECT_TRUE(channelIs(out, 1, c.right));
        }
    }
}

TEST(MultiMixerTest, TracksAreSummedAndMutedTracksKeepPaceUnheard)
{
    MultiMixer mixer(44100.0);
    auto a = constantTrack({ 0.1f, 0.1f });
    auto b = constantTrack({ 0.2f, 0.25f });
    auto c = constantTrack({ 0.4f, 0.4f });
    mixer.setTracks({ a, b, c }, { 2, 2, 2 });
    mixer.prepareToPlay(512, 44100.0);

    auto out = render(mixer, 512);
    // Per-channel sums: 0.1 + 0.2 + 0.4 = 0.7 and 0.1 + 0.25 + 0.4 = 0.75.
    EXPECT_TRUE(channelIs(out, 0, 0.7f));
    EXPECT_TRUE(channelIs(out, 1, 0.75f));

    mixer.setTrackMuted(0, true);
    out = render(mixer, 512);
    EXPECT_TRUE(channelIs(out, 0, 0.6f));
    // Two 512-sample blocks put every track, muted or not, at 1024.
    EXPECT_EQ(a->getNextReadPosition(), 1024) << "a muted track is rendered all the same";
    EXPECT_EQ(b->getNextReadPosition(), 1024);

    // Solo is the stems model's business: it mutes every other track.
    mixer.setMuteBits(juce::BigInteger(0b101));
    out = render(mixer, 512);
    EXPECT_TRUE(channelIs(out, 0, 0.2f));
    EXPECT_TRUE(channelIs(out, 1, 0.25f));
    EXPECT_EQ(mixer.getMuteBits(), juce::BigInteger(0b101));

    // All muted: silence, and the output is not left with stale contents.
    mixer.setMuteBits(juce::BigInteger(0b111));
    out = render(mixer, 512);
    EXPECT_TRUE(channelIs(out, 0, 0.0f));
    EXPECT_TRUE(channelIs(out, 1, 0.0f));
    // Four blocks rendered: c is at 2048 even though every track was muted for the last one.
    EXPECT_EQ(c->getNextReadPosition(), 2048);
}

TEST(MultiMixerTest, MasterGainRampsOverOneBlockFromThePreviousValue)
{
    MultiMixer mixer(44100.0);
    mixer.setTracks({ constantTrack({ 0.5f, 0.5f }) }, { 2 });
    mixer.prepareToPlay(100, 44100.0);
    // The gain moves from 1 to 0 across the next block, with sample k at 1 - k/100: sample 50 is
    // at 0.5 × 0.5 = 0.25, and sample 99 keeps a small nonzero value.
    mixer.setMasterGain(0.0f);
    auto out = render(mixer, 100);
    for (int k : { 0, 1, 50, 99 })
        EXPECT_NEAR(out.getSample(1, k), 0.5f * (1.0f - k / 100.0f), 1.0e-6f) << k;
    // The block after the ramp is entirely at the new gain.
    out = render(mixer, 100);
    EXPECT_TRUE(channelIs(out, 0, 0.0f));
}

TEST(MultiMixerTest, LockHeldElsewhereGivesASilentBlockAndKeepsPositions)
{
    MultiMixer mixer(44100.0);
    auto track = constantTrack({ 0.5f, 0.5f });
    mixer.setTracks({ track }, { 2 });
    mixer.prepareToPlay(256, 44100.0);
    mixer.setNextReadPosition(1000);

    juce::WaitableEvent locked, release;
    // The holder thread takes the mixer's lock and keeps it until release is signalled; the
    // 10-second waits bound the test if a signal never comes.
    std::thread holder(
        [&]
        {
            const juce::ScopedLock sl(mixer.getLock());
            locked.signal();
            release.wait(10000);
        });
    ASSERT_TRUE(locked.wait(10000));

    HeapAndLockCounter::Counts counts;
    juce::AudioBuffer<float> out;
    {
        HeapAndLockCounter counter;
        out = render(mixer, 256);
        // Counts are read right after the render, so the length query below is not among them.
        counts = counter.getCounts();
        EXPECT_EQ(mixer.getTotalLength(), trackLength) << "answered from the last length read, without waiting";
    }
    release.signal();
    holder.join();

    EXPECT_TRUE(channelIs(out, 0, 0.0f));
    EXPECT_TRUE(channelIs(out, 1, 0.0f));
    // The render that found the lock taken did not advance the track.
    EXPECT_EQ(track->getNextReadPosition(), 1000);
    if (HeapAndLockCounter::isAvailable())
    {
        EXPECT_EQ(counts.locks, 1) << "one try of the mixer's lock, nothing that waits";
    }

    // Once the holder lets go, the next block mixes normally.
    out = render(mixer, 256);
    EXPECT_TRUE(channelIs(out, 0, 0.5f)) << "mixing resumes once the lock is free";
}

TEST(MultiMixerTest, AudioThreadRenderNeverAllocatesFreesOrLocks)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    // A three-channel buffer whose third channel serves as a one-channel track, next to a stereo
    // track and a missing one.
    ReferenceCountedBuffer::Ptr surround = new ReferenceCountedBuffer("surround", 44100.0, 3, trackLength);
    surround->buffer.clear();
    surround->setNumSamplesLoaded(trackLength);
    MultiMixer mixer(44100.0);
    mixer.setTracks(
        { constantTrack({ 0.1f, 0.2f }), nullptr, std::make_shared<AudioBufferChannelAsAudioSource>(surround, 2) },
        { 2, 2, 1 });
    mixer.prepareToPlay(512, 44100.0);

    // Destination buffers are allocated before the counter starts, so only the loop's work is
    // counted.
    juce::AudioBuffer<float> stereo(2, 4096), mono(1, 512), wide(6, 512);
    HeapAndLockCounter::Counts counts;
    {
        HeapAndLockCounter counter;
        for (int i = 0; i < 20; ++i)
        {
            // Control changes between blocks are inside the counted region too.
            mixer.setTrackGain(0, 0.5f + 0.01f * i);
            mixer.setTrackPan(2, -0.5f);
            mixer.setTrackMuted(2, i % 2 == 0);
            mixer.setMasterGain(i % 3 == 0 ? 0.5f : 1.0f);
            mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&stereo, 0, 512));
            // 3000 samples from offset 100, against a prepared block size of 512.
            mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&stereo, 100, 3000)); // longer than prepared
            mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&mono, 0, 512));
            // Six output channels, more than the five the tracks declare.
            mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&wide, 0, 512));
            mixer.setNextReadPosition(i * 100);
            (void)mixer.getTotalLength();
        }
        counts = counter.getCounts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    // The counter sees tries too: exactly one per block, per seek and per length query, none that
    // waits.
    EXPECT_EQ(counts.locks, 20 * 6);
}

TEST(MultiMixerTest, BlocksLongerThanPreparedAndWideOutputsAreMixedCompletely)
{
    MultiMixer mixer(44100.0);
    auto track = constantTrack({ 0.25f, 0.5f });
    mixer.setTracks({ track }, { 2 });
    // Prepared for 128 samples, then given 700 from offset 100. Samples 100 and 227 are the first
    // and last of the first 128, 228 begins the next stretch, and 799 ends the region.
    mixer.prepareToPlay(128, 44100.0);

    juce::AudioBuffer<float> out(4, 1000);
    out.clear();
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch, 100), 9.0f, 700);
    mixer.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 100, 700));

    // The track advances by the whole 700 samples.
    EXPECT_EQ(track->getNextReadPosition(), 700);
    for (int i : { 100, 227, 228, 799 })
    {
        EXPECT_FLOAT_EQ(out.getSample(0, i), 0.25f) << i;
        EXPECT_FLOAT_EQ(out.getSample(1, i), 0.5f) << i;
        EXPECT_EQ(out.getSample(2, i), 0.0f) << "channels beyond the tracks' are cleared";
        EXPECT_EQ(out.getSample(3, i), 0.0f);
    }
    EXPECT_EQ(out.getSample(0, 99), 0.0f) << "nothing written before the region";
    EXPECT_EQ(out.getSample(0, 800), 0.0f) << "nothing written after the region";
}

TEST(MultiMixerTest, ReleaseResourcesEmptiesTheMixerForGood)
{
    MultiMixer mixer(44100.0);
    auto track = constantTrack({ 0.5f, 0.5f });
    mixer.setTracks({ track }, { 2 });
    mixer.prepareToPlay(256, 44100.0);
    mixer.setTrackGain(0, 0.5f);
    EXPECT_TRUE(mixer.isPrepared());

    mixer.releaseResources();
    EXPECT_FALSE(mixer.isPrepared());
    EXPECT_EQ(mixer.getNumTracks(), 0);
    EXPECT_EQ(mixer.getTotalLength(), 0);
    EXPECT_EQ(mixer.getNumSamples(), 0);
    // Only the test's own pointer remains.
    EXPECT_EQ(track.use_count(), 1) << "the mixer let go of its tracks";
    mixer.prepareToPlay(256, 44100.0);
    // Prepared again with no tracks, the mixer writes silence over the garbage.
    const auto out = render(mixer, 256);
    EXPECT_TRUE(channelIs(out, 0, 0.0f));
    EXPECT_EQ(mixer.getTrackNames().size(), 1u) << "names stay";
}

TEST(MultiMixerTest, MinMaxOfAMixerChannelComesFromTheOwningTrack)
{
    MultiMixer mixer(44100.0);
    auto second = constantTrack({ -0.3f, 0.7f });
    mixer.setTracks({ constantTrack({ 0.1f, 0.2f }), second }, { 2, 2 });
    // Mixer channel 3 is the second channel of track 1, which holds 0.7; channel 2 is that track's
    // first; channel 1 belongs to track 0.
    EXPECT_EQ(mixer.getMinMax(3, 0, 100), std::make_pair(0.7f, 0.7f));
    EXPECT_EQ(mixer.getMinMax(2, 0, 100), std::make_pair(-0.3f, -0.3f));
    EXPECT_EQ(mixer.getMinMax(1, 0, 100), std::make_pair(0.2f, 0.2f));
    // Channel 4 lies past the four mapped channels and -1 before them; both give (0, 0).
    EXPECT_EQ(mixer.getMinMax(4, 0, 100), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(mixer.getMinMax(-1, 0, 100), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(mixer.getNumSamples(), trackLength);
}

// A track buffer whose channel c holds a sine of its own frequency; `decoded` samples are loaded.
ReferenceCountedBuffer::Ptr toneBuffer(int channels, int length, int decoded)
{
    // Channel ch has frequency 0.003 × (ch + 1) radians per sample and phase ch, so no two
    // channels match and a swapped lane would show.
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("track", 44100.0, channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer->buffer.setSample(ch, i, 0.8f * static_cast<float>(std::sin(0.003 * (ch + 1) * i + ch)));
    // Samples from decoded onward count as not yet loaded.
    buffer->setNumSamplesLoaded(decoded);
    return buffer;
}

TEST(MultiMixerTest, TrackAudioIsCopiedAsTheTrackPlaysItWithoutMovingOrMixingIt)
{
    struct Case
    {
        const char* name;
        MultiMixer::Track track;
        int channels;
    };
    // One six-channel buffer shared by the cases that read single channels or a pair from it.
    const auto sixChannels = toneBuffer(6, 5000, 5000);
    const Case cases[] = {
        { "stereo", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 5000, 5000)), 2 },
        { "mono on two lanes", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(1, 5000, 5000)), 2 },
        { "mono on one lane", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(1, 5000, 5000)), 1 },
        { "partly decoded", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 5000, 3100)), 2 },
        { "more lanes than channels", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 5000, 5000)), 3 },
        { "shorter track", std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 2600, 2600)), 2 },
        { "one channel of six", std::make_shared<AudioBufferChannelAsAudioSource>(sixChannels, 4), 1 },
        { "one channel on two lanes", std::make_shared<AudioBufferChannelAsAudioSource>(sixChannels, 3), 2 },
        { "a channel pair", std::make_shared<AudioBufferChannelAsAudioSource>(sixChannels, 5, 1), 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MultiMixer mixer(44100.0);
        // The tested track is index 1, behind a null track 0. Its gain, pan and mute, and the
        // master gain, are all moved off their defaults, and none may show in the copy.
        mixer.setTracks({ nullptr, c.track }, { 2, c.channels });
        mixer.prepareToPlay(512, 44100.0);
        mixer.setTrackGain(1, 0.25f);
        mixer.setTrackPan(1, -1.0f);
        mixer.setTrackMuted(1, true);
        mixer.setMasterGain(0.0f);

        // Windows of 1000 samples from these starts cross the 2600-sample track's end and the
        // partial track's 3100 decoded samples; from 6000 they lie beyond every buffer.
        for (const int start : { 0, 1700, 2500, 3000, 6000 })
        {
            SCOPED_TRACE(start);
            constexpr int n = 1000;
            // Parked at 123 so any change the copy makes to the position would show.
            c.track->setNextReadPosition(123);
            // Lanes go to channels 1.. of a buffer full of garbage; its first and last channel
            // must stay untouched.
            juce::AudioBuffer<float> copied(c.channels + 2, n);
            for (int ch = 0; ch < copied.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill(copied.getWritePointer(ch), 9.0f, n);
            // Copies n samples of track 1 from start into destination channels 1 to c.channels.
            ASSERT_TRUE(mixer.copyTrackAudio(1, start, n, copied, 1));
            EXPECT_EQ(c.track->getNextReadPosition(), 123) << "the track's position is not touched";
            EXPECT_TRUE(channelIs(copied, 0, 9.0f));
            EXPECT_TRUE(channelIs(copied, c.channels + 1, 9.0f));

            // What the track itself plays from there.
            juce::AudioBuffer<float> played(c.channels, n);
            // The reference is the track's own playback from start, and the copy must match it
            // sample for sample.
            c.track->setNextReadPosition(start);
            c.track->getNextAudioBlock(juce::AudioSourceChannelInfo(&played, 0, n));
            for (int lane = 0; lane < c.channels; ++lane)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(copied.getSample(lane + 1, i), played.getSample(lane, i))
                        << "lane " << lane << " sample " << i;
        }
    }
}

TEST(MultiMixerTest, TrackAudioCopyRefusesTracksItCannotReadAndLeavesTheDestinationAlone)
{
    juce::AudioBuffer<float> notDecoded(2, 1000);
    notDecoded.clear();
    MultiMixer mixer(44100.0);
    // Track 1 is missing, track 2 declares 0 channels and track 3 is a plain
    // juce::MemoryAudioSource; with -1 and 4 out of range, all five indices are refused.
    mixer.setTracks({ constantTrack({ 0.3f, 0.6f }), nullptr, constantTrack({ 0.1f }),
                      std::make_shared<juce::MemoryAudioSource>(notDecoded, false) },
                    { 2, 2, 0, 2 });

    juce::AudioBuffer<float> out(2, 100);
    for (const int track : { -1, 1, 2, 3, 4 })
    {
        SCOPED_TRACE(track);
        juce::FloatVectorOperations::fill(out.getWritePointer(0), 9.0f, 100);
        juce::FloatVectorOperations::fill(out.getWritePointer(1), 9.0f, 100);
        EXPECT_FALSE(mixer.copyTrackAudio(track, 0, 100, out, 0));
        EXPECT_TRUE(channelIs(out, 0, 9.0f));
        EXPECT_TRUE(channelIs(out, 1, 9.0f));
    }
    // Track 0, a constant stereo track, copies into the same buffer.
    EXPECT_TRUE(mixer.copyTrackAudio(0, 0, 100, out, 0));
    EXPECT_TRUE(channelIs(out, 0, 0.3f));
    EXPECT_TRUE(channelIs(out, 1, 0.6f));
}

// The mix read from the decoded buffers is what the mixer plays from the same position, for every
// kind of track and control setting, and reading it moves no track.
TEST(MultiMixerTest, MixAudioIsWhatTheMixerPlaysFromThatPositionWithoutMovingIt)
{
    const auto sixChannels = toneBuffer(6, 5000, 5000);
    const MultiMixer::TrackList tracks {
        std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 5000, 5000)),
        std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(1, 5000, 5000)),
        nullptr,
        std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 5000, 3100)),
        std::make_shared<AudioBufferChannelAsAudioSource>(sixChannels, 4),
        std::make_shared<AudioBufferChannelAsAudioSource>(sixChannels, 5, 1),
        std::make_shared<ProgressableMemoryAudioSource>(toneBuffer(2, 2600, 2600)),
    };
    // Declared channel counts per track; the null track still claims two.
    const std::vector<int> channelCounts { 2, 1, 2, 2, 1, 2, 2 };

    struct Case
    {
        const char* name;
        std::vector<float> gains, pans;
        juce::BigInteger muted;
        float master;
    };
    // Mute bits 0b1010011 mute tracks 0, 1, 4 and 6. The second case also pans track 5 to 2,
    // beyond the range, and gives track 6 gain 0.
    const Case cases[] = {
        { "unity", { 1, 1, 1, 1, 1, 1, 1 }, { 0, 0, 0, 0, 0, 0, 0 }, 0, 1.0f },
        { "gains and pans", { 0.5f, 2, 1, 0.1f, 1.5f, 0.7f, 0 }, { -1, 0.3f, 0, 1, -0.4f, 2, 0 }, 0, 1.0f },
        { "mutes and master", { 0.5f, 2, 1, 0.1f, 1.5f, 0.7f, 1 }, { 0, 0.3f, 0, 1, -0.4f, 0, 0 }, 0b1010011, 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MultiMixer mixer(44100.0);
        mixer.setTracks(tracks, channelCounts);
        mixer.prepareToPlay(512, 44100.0);
        for (int n = 0; n < mixer.getNumTracks(); ++n)
        {
            mixer.setTrackGain(n, c.gains[static_cast<size_t>(n)]);
            mixer.setTrackPan(n, c.pans[static_cast<size_t>(n)]);
        }
        mixer.setMuteBits(c.muted);
        mixer.setMasterGain(c.master);
        render(mixer, 16); // the master gain's ramp settles

        // From 4900 the window runs past the 5000-sample tracks, and from 6000 it is past all of
        // them.
        for (const int start : { 0, 2500, 3000, 4900, 6000 })
        {
            SCOPED_TRACE(start);
            constexpr int n = 1000;
            // Parked at 123 so the check below can tell whether copyMixAudio moved any track.
            mixer.setNextReadPosition(123);
            juce::AudioBuffer<float> mixed(3, n);
            for (int ch = 0; ch < 3; ++ch)
                juce::FloatVectorOperations::fill(mixed.getWritePointer(ch), 9.0f, n);
            // Writes the mix from start into channels 0 and 1 of the three.
            ASSERT_TRUE(mixer.copyMixAudio(start, n, mixed));
            for (const auto& track : tracks)
            {
                if (track != nullptr)
                {
                    EXPECT_EQ(track->getNextReadPosition(), 123) << "no track moves";
                }
            }
            EXPECT_TRUE(channelIs(mixed, 2, 9.0f)) << "only the stereo pair is written";

            // The reference is the mixer's own playback from the same start, with the controls
            // already settled.
            mixer.setNextReadPosition(start);
            const auto played = render(mixer, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(mixed.getSample(ch, i), played.getSample(ch, i), 1.0e-6f)
                        << "channel " << ch << " sample " << i;
        }
    }

    MultiMixer mixer(44100.0);
    mixer.setTracks(tracks, channelCounts);
    juce::AudioBuffer<float> mono(1, 100);
    juce::FloatVectorOperations::fill(mono.getWritePointer(0), 9.0f, 100);
    // A one-channel destination is refused and left as it was.
    EXPECT_FALSE(mixer.copyMixAudio(0, 100, mono));
    EXPECT_TRUE(channelIs(mono, 0, 9.0f));
}

} // namespace
