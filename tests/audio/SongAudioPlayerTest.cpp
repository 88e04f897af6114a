#include "audio/SongAudioPlayer.h"
#include "audio/AudioDeviceTestSupport.h"
#include "audio/HeapAndLockCounter.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/SignalMeasures.h"
#include "audio/WaveformDisplay.h"
#include "core/Identifiers.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double songRate = 44100.0;

// A decoded song: a sine of `frequency` on every channel, fully loaded.
std::shared_ptr<ProgressableMemoryAudioSource> makeTone(double frequency, double seconds, int channels = 2)
{
    const int length = static_cast<int>(seconds * songRate);
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("tone", songRate, channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer->buffer.setSample(
                ch, i,
                0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / songRate)));
    buffer->setNumSamplesLoaded(length);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer, songRate);
}

juce::String deviceState(const juce::String& name, double rate, int bufferSize)
{
    return "<DEVICESETUP deviceType=\"Fake Audio\" audioOutputDeviceName=\"" + name
        + "\" audioInputDeviceName=\"\" audioDeviceRate=\"" + juce::String(rate) + "\" audioDeviceBufferSize=\""
        + juce::String(bufferSize) + "\"/>";
}

struct RecordingPlayerListener : SongAudioPlayer::Listener
{
    void playbackSourceChanged(const AudioDataModel::SourcePtr& source, bool stems) override
    {
        ++changes;
        lastSource = source;
        lastStems = stems;
    }
    int changes = 0;
    AudioDataModel::SourcePtr lastSource;
    bool lastStems = true;
};

// A player on an engine with one fake device, the transport and audio models, and the device
// opened at the given rate and channel count (the player is prepared by the device start).
struct PlayerRig
{
    PlayerRig(double deviceRate, int outputs, int bufferSize = 512)
    {
        auto type = std::make_unique<FakeAudioDeviceType>();
        auto description = fakeDevice("Fake Out", outputs);
        description.sampleRates = { 44100.0, 48000.0, 96000.0 };
        type->addDevice(description);
        fake = type.get();
        auto& manager = engine.createDeviceManager(audioSettings);
        manager.addAudioDeviceType(std::move(type));
        manager.loadOutputChannelMasks();
        if (outputs == 4) // song pair and metronome pair
        {
            manager.setMetronomeOutputChannels(juce::BigInteger(0b1100));
            manager.updateChannelIndexLists();
        }
        player = std::make_unique<SongAudioPlayer>(&engine, engine.getDeviceManager(), &audioModel, &transport,
                                                   std::make_unique<DspProcessor>(&engine));
        player->addListener(&listener);
        const auto state = juce::parseXML(deviceState("Fake Out", deviceRate, bufferSize));
        openError = engine.openDevice(outputs, state.get(), {});
        transport.SetSongReadyCheck([] { return true; });
        transport.OnAudioDeviceChanged(device());
    }
    ~PlayerRig()
    {
        player->removeListener(&listener);
        player.reset();
    }

    FakeAudioDevice* device() { return fake->findDevice("Fake Out"); }

    // Plays the source from its start: selects it and tells the processor to play.
    void play(const AudioDataModel::SourcePtr& source)
    {
        player->setPlaybackSource(source, false);
        player->getProcessor().getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));
    }

    // Renders blocks on this thread and collects output channel `channel`.
    std::vector<float> render(int blocks, int channel = 0)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            EXPECT_TRUE(device()->renderBlock());
            const auto& block = device()->getLastOutput();
            for (int i = 0; i < block.getNumSamples(); ++i)
                out.push_back(block.getSample(channel, i));
        }
        player->getProcessor().getCommandChannel().releaseReturned();
        return out;
    }

    AudioLogCapture log;
    juce::ValueTree audioSettings { IDs::AudioSettings };
    AudioEngine engine;
    FakeAudioDeviceType* fake = nullptr;
    AudioDataModel audioModel;
    TransportModel transport;
    RecordingPlayerListener listener;
    std::unique_ptr<SongAudioPlayer> player;
    juce::String openError;
};
} // namespace

TEST(SongAudioPlayer, PullsTheProcessorAtTheSongRateAndKeepsThePitch)
{
    struct Case
    {
        double deviceRate;
        int blockSize;
    };
    for (const Case testCase : { Case { 48000.0, 512 }, Case { 44100.0, 512 }, Case { 96000.0, 256 } })
    {
        SCOPED_TRACE(testCase.deviceRate);
        PlayerRig rig(testCase.deviceRate, 2, testCase.blockSize);
        ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
        ASSERT_EQ(rig.device()->getCurrentSampleRate(), testCase.deviceRate);
        rig.play(makeTone(1000.0, 3.0));

        const int blocks = static_cast<int>(1.5 * testCase.deviceRate / testCase.blockSize);
        const auto out = rig.render(blocks);
        const double devicePulled = static_cast<double>(blocks) * testCase.blockSize;
        const double processorPulled = static_cast<double>(rig.player->getProcessor().getReadPosition())
            + rig.player->getProcessor().getOutputLatency();
        // About ratio x the device samples: the converter holds back no more than a block and its filter.
        EXPECT_NEAR(processorPulled / devicePulled, songRate / testCase.deviceRate, 0.01);
        EXPECT_NEAR(peakFrequency(out, static_cast<int>(out.size()) - (1 << 14) - 1, testCase.deviceRate), 1000.0, 1.0);
        // The first block is logged from the message thread.
        pumpUntil([&] { return rig.log.contains("audioDeviceIOCallback..."); }, 2000);
        EXPECT_TRUE(rig.log.contains("audioDeviceIOCallback..."));
        EXPECT_TRUE(rig.log.contains(" Num out channels: 2"));
    }
}

TEST(SongAudioPlayer, FirstStartBuildsAConverterAndASecondPreparationAtTheSongRatePullsTheProcessor)
{
    PlayerRig rig(44100.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    ASSERT_NE(rig.player->getResampler(), nullptr);
    EXPECT_EQ(rig.player->getOutputSource(), rig.player->getResampler());
    EXPECT_DOUBLE_EQ(rig.player->getResampler()->getRatio(), 1.0);

    rig.player->prepareOutputSource(512, 44100.0);
    EXPECT_EQ(rig.player->getOutputSource(), &rig.player->getProcessor());

    // Another rate needs a converter again, a new one.
    rig.player->prepareOutputSource(512, 48000.0);
    ASSERT_NE(rig.player->getResampler(), nullptr);
    EXPECT_EQ(rig.player->getOutputSource(), rig.player->getResampler());
    EXPECT_NEAR(rig.player->getResampler()->getRatio(), 44100.0 / 48000.0, 1e-12);
}

TEST(SongAudioPlayer, FourChannelDeviceConvertsEveryChannel)
{
    PlayerRig rig(48000.0, 4);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    ASSERT_NE(rig.player->getResampler(), nullptr);
    EXPECT_EQ(rig.player->getResampler()->getNumChannels(), 4);
    EXPECT_TRUE(rig.log.contains(" Num out channels: 4"));

    rig.play(makeTone(1000.0, 2.0));
    const auto left = rig.render(80, 0);
    EXPECT_NEAR(peakFrequency(left, static_cast<int>(left.size()) - (1 << 14) - 1, 48000.0), 1000.0, 1.0);
}

// Four input channels holding the same tone come out of the converter identical: every channel's
// buffered input stays in step with the others, block after block, with odd block sizes.
TEST(SongAudioPlayer, ConverterKeepsFourChannelsAligned)
{
    auto tone = makeTone(440.0, 2.0, 4);
    SpeexResamplingSource converter(tone.get(), 4, 44100.0, 48000.0);
    converter.prepareToPlay(512, 48000.0);

    juce::AudioBuffer<float> out(4, 700);
    int total = 0;
    for (int n : { 512, 37, 700, 1, 256, 511, 64 })
    {
        SCOPED_TRACE(n);
        out.clear();
        converter.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, n));
        for (int ch = 1; ch < 4; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out.getSample(ch, i), out.getSample(0, i)) << "channel " << ch << " sample " << i;
        total += n;
    }
    EXPECT_GT(out.getMagnitude(0, 0, 64), 0.3f);
    // The input was read at the song rate: about ratio x what the converter made.
    EXPECT_NEAR(static_cast<double>(tone->getNextReadPosition()), total * 44100.0 / 48000.0, 64.0);
    converter.releaseResources();
}

TEST(SongAudioPlayer, SleepAndWakeWhilePlayingRestoreStateAndPlayhead)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    auto song = makeTone(1000.0, 5.0);
    rig.play(song);
    rig.transport.SetPlayState(TransportModel::PlayState::Playing);
    rig.render(10);

    // What the application does before sleep and after wake.
    const double playhead = 2.5;
    rig.player->setSleepState(true, playhead);
    rig.transport.SetPlayState(TransportModel::PlayState::Paused);
    rig.player->setDeviceRestartPending(true);
    rig.engine.getDeviceManager()->closeAudioDevice();
    EXPECT_FALSE(rig.player->isDeviceRunning());
    rig.player->setDeviceRestartPending(true);
    rig.player->setPlayheadFromPlayback(true);
    rig.engine.getDeviceManager()->restartLastAudioDevice();
    rig.transport.OnAudioDeviceChanged(rig.device());
    rig.player->setPlayheadFromPlayback(false);

    ASSERT_TRUE(rig.player->isDeviceRunning());
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::Playing);
    EXPECT_NEAR(rig.transport.GetPlayheadTime(), playhead, 1e-9);
    EXPECT_EQ(song->getNextReadPosition(), static_cast<juce::int64>(playhead * songRate + 0.5));
    EXPECT_EQ(rig.player->getCurrentSource(), song);

    const auto out = rig.render(60);
    EXPECT_NEAR(peakFrequency(out, static_cast<int>(out.size()) - (1 << 14) - 1, 48000.0), 1000.0, 1.0);
}

TEST(SongAudioPlayer, SourceSelectionSetsPlayStateAndFollowsSeeks)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    auto song = makeTone(1000.0, 5.0);

    rig.player->setPlaybackSource(nullptr, false);
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::NoAudio) << "no source, no audio";
    EXPECT_EQ(rig.listener.changes, 0) << "the empty source was already current";

    rig.transport.SetPlayheadTime(false, 1.0);
    rig.player->setPlaybackSource(song, false);
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::Paused);
    EXPECT_EQ(song->getNextReadPosition(), 44100);
    EXPECT_EQ(rig.listener.changes, 1);
    EXPECT_EQ(rig.listener.lastSource, song);
    EXPECT_FALSE(rig.listener.lastStems);

    rig.player->setPlaybackSource(song, false);
    EXPECT_EQ(rig.listener.changes, 1) << "the current source again changes nothing";

    // A seek while paused moves the song source at once...
    rig.transport.SetPlayheadTime(false, 2.0);
    EXPECT_EQ(song->getNextReadPosition(), 88200);
    // ...but not a playhead written by playback itself.
    rig.player->setPlayheadFromPlayback(true);
    rig.transport.SetPlayheadTime(false, 3.0);
    rig.player->setPlayheadFromPlayback(false);
    EXPECT_EQ(song->getNextReadPosition(), 88200);

    // The model emptied: the player lets the source go and the callback plays silence.
    rig.player->onPrimaryAudioSourceChanged(nullptr, 0.0, false, 0);
    EXPECT_EQ(rig.player->getCurrentSource(), nullptr);
    const auto out = rig.render(4);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

// The song's full mix and its stems (two tracks of the same tone, so the mix is twice as loud)
// come from the audio model; the player plays whichever is chosen, from the playhead.
TEST(SongAudioPlayer, SelectsTheStemMixerOrTheFullMixOfTheAudioModel)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    auto fullMix = makeTone(1000.0, 5.0);
    auto mixer = std::make_shared<MultiMixer>(songRate);
    mixer->setTracks({ makeTone(1000.0, 5.0), makeTone(1000.0, 5.0) }, { 2, 2 });
    rig.audioModel.setPrimaryAudioSource("song.wav", fullMix, false, 0);
    rig.audioModel.setStemsMixer(mixer);
    rig.transport.SetPlayheadTime(false, 1.0);

    auto playAndMeasure = [&rig]
    {
        rig.player->getProcessor().getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));
        const auto out = rig.render(60);
        const auto tail = static_cast<int>(out.size()) - (1 << 14) - 1;
        EXPECT_NEAR(peakFrequency(out, tail, 48000.0), 1000.0, 1.0);
        return *std::max_element(out.begin() + tail, out.end());
    };

    rig.player->selectPlaybackSource(true);
    EXPECT_EQ(rig.player->getCurrentSource(), mixer);
    EXPECT_TRUE(rig.player->isStemsSelected());
    EXPECT_EQ(rig.listener.lastSource, mixer);
    EXPECT_TRUE(rig.listener.lastStems);
    EXPECT_TRUE(mixer->isPrepared());
    EXPECT_EQ(mixer->getNextReadPosition(), 44100) << "the stems start at the playhead";
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::NoAudio) << "only the full mix pauses";
    EXPECT_NEAR(playAndMeasure(), 1.0f, 0.05f);

    rig.player->selectPlaybackSource(false);
    EXPECT_EQ(rig.player->getCurrentSource(), fullMix);
    EXPECT_FALSE(rig.player->isStemsSelected());
    EXPECT_EQ(rig.listener.lastSource, fullMix);
    EXPECT_FALSE(rig.listener.lastStems);
    EXPECT_EQ(rig.listener.changes, 2);
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::Paused);
    EXPECT_NEAR(playAndMeasure(), 0.5f, 0.05f);

    // Stems asked for, but the model has none: nothing to play.
    rig.audioModel.setStemsMixer(nullptr);
    rig.player->selectPlaybackSource(true);
    EXPECT_EQ(rig.player->getCurrentSource(), nullptr);
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::NoAudio);
    const auto silent = rig.render(4);
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
}

// Plays two stems of a steady tone through the fake device until they sound, and gives the
// mixer and the peak of each further block the device renders.
void startPlayingStems(PlayerRig& rig, double seconds, std::shared_ptr<MultiMixer>& mixer,
                       std::function<float()>& blockPeak)
{
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    mixer = std::make_shared<MultiMixer>(songRate);
    mixer->setTracks({ makeTone(1000.0, seconds), makeTone(1000.0, seconds) }, { 2, 2 });
    rig.audioModel.setStemsMixer(mixer);
    rig.player->selectPlaybackSource(true);
    ASSERT_EQ(rig.player->getCurrentSource(), mixer);
    rig.player->getProcessor().getCommandChannel().trySend(DspCommand::makeParameter(DspCommand::playState, 1.0f));

    blockPeak = [&rig]
    {
        EXPECT_TRUE(rig.device()->renderBlock());
        const auto& block = rig.device()->getLastOutput();
        return block.getMagnitude(0, 0, block.getNumSamples());
    };
    int warmUp = 0;
    while (blockPeak() < 0.5f)
        ASSERT_LT(++warmUp, 200) << "the stems never started";
}

// The audio model summarises the stems' waveform (as it does when they arrive) while the device
// plays them: the audio thread must never find the mixer busy, so no block goes silent.
TEST(SongAudioPlayer, StemsPlayWithoutASilentBlockWhileTheirWaveformIsSummarised)
{
    PlayerRig rig(44100.0, 2);
    std::shared_ptr<MultiMixer> mixer;
    std::function<float()> blockPeak;
    startPlayingStems(rig, 30.0, mixer, blockPeak);
    if (::testing::Test::HasFatalFailure())
        return;

    constexpr float silent = 0.1f;
    std::atomic<bool> summarising { true };
    std::atomic<bool> inPass { false };
    int blocksInPasses = 0;
    int silentBlocks = 0;
    std::thread audio(
        [&]
        {
            // About ten times real time: the passes end long before the song does.
            while (summarising.load())
            {
                const bool duringPass = inPass.load();
                const float peak = blockPeak();
                blocksInPasses += duringPass && inPass.load() ? 1 : 0;
                silentBlocks += peak < silent ? 1 : 0;
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            }
        });
    for (int pass = 0; pass < 20; ++pass)
    {
        inPass = true;
        rig.audioModel.computeWaveformDisplayData(mixer, true);
        inPass = false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    summarising = false;
    audio.join();
    rig.player->getProcessor().getCommandChannel().releaseReturned();

    EXPECT_GT(blocksInPasses, 0) << "no block was played during a pass";
    EXPECT_EQ(silentBlocks, 0);
    // The summary shows the stems' tone in every lane.
    const auto stems = rig.audioModel.getStemsDisplay();
    ASSERT_NE(stems, nullptr);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(stems->getData()->getPair(lane, 100).max, 64, 2) << lane;
}

// Analyses ask for the stems' mono mix while the device plays them: reading the mix must neither
// silence a block nor move the playing stems (no jump back to the start).
TEST(SongAudioPlayer, StemsPlayOnWhileTheirAnalysisBufferIsComputed)
{
    PlayerRig rig(44100.0, 2);
    std::shared_ptr<MultiMixer> mixer;
    std::function<float()> blockPeak;
    startPlayingStems(rig, 60.0, mixer, blockPeak);
    if (::testing::Test::HasFatalFailure())
        return;

    constexpr float silent = 0.1f;
    std::atomic<bool> computing { true };
    std::atomic<bool> inPass { false };
    int blocksInPasses = 0;
    int silentBlocks = 0;
    int backwardMoves = 0;
    juce::int64 lastPosition = mixer->getNextReadPosition();
    std::thread audio(
        [&]
        {
            // The device renders faster than real time: a slow machine (or a sanitizer) may play
            // the stems to their end while the passes run, and past the end is silence.
            const juce::int64 endOfTone = static_cast<juce::int64>(60.0 * songRate) - 8192;
            while (computing.load())
            {
                const bool duringPass = inPass.load();
                const bool beforeEnd = mixer->getNextReadPosition() < endOfTone;
                const float peak = blockPeak();
                blocksInPasses += duringPass && inPass.load() ? 1 : 0;
                silentBlocks += peak < silent && beforeEnd ? 1 : 0;
                const auto position = mixer->getNextReadPosition();
                backwardMoves += position < lastPosition ? 1 : 0;
                lastPosition = position;
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            }
        });
    // Each pass is a fresh model of the same stems, so the buffer is computed every time.
    std::vector<std::size_t> sizes;
    std::thread analyses(
        [&]
        {
            for (int pass = 0; pass < 5; ++pass)
            {
                AudioDataModel model;
                model.setStemsMixer(mixer);
                inPass = true;
                const auto analysis = model.monoAnalysisBuffer11k();
                inPass = false;
                sizes.push_back(analysis != nullptr ? analysis->size() : 0u);
            }
        });
    analyses.join();
    computing = false;
    audio.join();
    rig.player->getProcessor().getCommandChannel().releaseReturned();

    EXPECT_GT(blocksInPasses, 0) << "no block was played while a buffer was computed";
    EXPECT_EQ(silentBlocks, 0);
    EXPECT_EQ(backwardMoves, 0);
    EXPECT_GT(lastPosition, 44100) << "the stems kept advancing";
    EXPECT_EQ(sizes, std::vector<std::size_t>(5, 60u * 11025u + 4u));
}

TEST(SongAudioPlayer, SuspendedOutputIsSilentAndResumesWhereItWas)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    rig.play(makeTone(1000.0, 5.0));
    rig.render(20);
    const auto position = rig.player->getProcessor().getReadPosition();

    rig.player->setOutputSuspended(true);
    const auto silent = rig.render(20);
    EXPECT_EQ(juce::FloatVectorOperations::findMinAndMax(silent.data(), static_cast<int>(silent.size())),
              juce::Range<float>(0.0f, 0.0f));
    EXPECT_EQ(rig.player->getProcessor().getReadPosition(), position) << "the processor is not pulled";

    rig.player->setOutputSuspended(false);
    const auto out = rig.render(60);
    EXPECT_GT(rig.player->getProcessor().getReadPosition(), position);
    EXPECT_NEAR(peakFrequency(out, static_cast<int>(out.size()) - (1 << 14) - 1, 48000.0), 1000.0, 1.0);
}

TEST(SongAudioPlayer, DeviceErrorIsLoggedAndLosesTheDeviceUnlessPreferencesAreOpen)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    rig.player->setPreferencesOpen(true);
    rig.player->audioDeviceError("glitch");
    EXPECT_TRUE(rig.log.contains("Audio Device error: glitch"));
    EXPECT_TRUE(rig.player->isDeviceRunning());

    rig.player->setPreferencesOpen(false);
    rig.player->audioDeviceError("gone");
    EXPECT_FALSE(rig.player->isDeviceRunning());
    EXPECT_TRUE(rig.engine.isDeviceLost());
}

// Once prepared, the device callback neither allocates, frees nor locks: called here directly
// (the fake device's own block lock would count) with the converter at work.
TEST(SongAudioPlayer, CallbackNeitherAllocatesNorLocks)
{
    if (!HeapAndLockCounter::isAvailable())
        GTEST_SKIP() << "sanitizer build";
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    rig.play(makeTone(1000.0, 5.0));
    rig.render(4); // the first block of a run writes its log lines

    juce::AudioBuffer<float> out(2, 512);
    const juce::AudioIODeviceCallbackContext context {};
    HeapAndLockCounter::Counts counts;
    {
        HeapAndLockCounter counter;
        for (int b = 0; b < 50; ++b)
            rig.player->audioDeviceIOCallbackWithContext(nullptr, 0, out.getArrayOfWritePointers(), 2, 512, context);
        counts = counter.getCounts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_GT(out.getMagnitude(0, 0, 512), 0.1f);
}

// The message thread swaps sources while the audio thread plays: the callback sees a source or
// none, never a half-replaced one, and every old source is released on the message thread.
TEST(SongAudioPlayer, SourceHandOverWhileTheCallbackRuns)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    std::atomic<bool> stop { false };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> out(2, 256);
            const juce::AudioIODeviceCallbackContext context {};
            while (!stop)
                rig.player->audioDeviceIOCallbackWithContext(nullptr, 0, out.getArrayOfWritePointers(), 2, 256,
                                                             context);
        });
    for (int i = 0; i < 200; ++i)
    {
        auto song = makeTone(500.0, 0.2);
        rig.player->setPlaybackSource(i % 3 == 2 ? nullptr : song, false);
        rig.player->getProcessor().getCommandChannel().releaseReturned();
    }
    stop = true;
    audio.join();
    rig.player->setPlaybackSource(nullptr, false);
    rig.player->getProcessor().getCommandChannel().releaseReturned();
    EXPECT_EQ(rig.transport.GetPlayState(), TransportModel::PlayState::NoAudio);
}

// A song that takes its time over every block, so that a device callback is nearly always in the
// middle of one.
class SlowSource : public juce::PositionableAudioSource
{
public:
    explicit SlowSource(std::shared_ptr<juce::PositionableAudioSource> song)
        : m_song(std::move(song))
    {
    }
    void prepareToPlay(int block, double rate) override { m_song->prepareToPlay(block, rate); }
    void releaseResources() override { m_song->releaseResources(); }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        m_song->getNextAudioBlock(info);
    }
    void setNextReadPosition(juce::int64 position) override { m_song->setNextReadPosition(position); }
    juce::int64 getNextReadPosition() const override { return m_song->getNextReadPosition(); }
    juce::int64 getTotalLength() const override { return m_song->getTotalLength(); }
    bool isLooping() const override { return false; }
    void setLooping(bool) override { }

private:
    std::shared_ptr<juce::PositionableAudioSource> m_song;
};

// An audio export while the device plays on: the output is suspended, the player is prepared for
// 441-sample blocks at the song rate, another thread renders the song through the processor, and
// the device's values come back. The device hears silence throughout, and playback resumes from
// where it was.
TEST(SongAudioPlayer, ExportWhileTheDeviceRunsKeepsThePlayhead)
{
    PlayerRig rig(48000.0, 2);
    ASSERT_TRUE(rig.openError.isEmpty()) << rig.openError;
    auto song = makeTone(1000.0, 5.0);
    rig.play(std::make_shared<SlowSource>(song));
    rig.render(20);
    auto& processor = rig.player->getProcessor();

    // The device thread: a block during which the output stayed suspended must be silent.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> suspendedBlocks { 0 };
    std::atomic<float> suspendedPeak { 0.0f };
    std::thread device(
        [&]
        {
            juce::AudioBuffer<float> out(2, 512);
            const juce::AudioIODeviceCallbackContext context {};
            while (!stop)
            {
                const bool suspendedBefore = rig.player->isOutputSuspended();
                rig.player->audioDeviceIOCallbackWithContext(nullptr, 0, out.getArrayOfWritePointers(), 2, 512,
                                                             context);
                ++blocks;
                if (suspendedBefore && rig.player->isOutputSuspended())
                {
                    suspendedPeak = std::max(suspendedPeak.load(), out.getMagnitude(0, 512));
                    ++suspendedBlocks;
                }
            }
        });

    EXPECT_TRUE(pumpUntil([&] { return blocks > 20; }));
    rig.player->setOutputSuspended(true);
    // The device played on until now; from here on nothing moves the processor but the export.
    const auto position = processor.getReadPosition();
    rig.player->prepareOutputSource(441, SongAudioPlayer::songSampleRate);
    EXPECT_EQ(rig.player->getOutputSource(), &processor) << "no converter at the song rate";

    std::vector<float> exported;
    std::thread exporter(
        [&]
        {
            juce::AudioBuffer<float> block(2, 441);
            for (int b = 0; b < 100; ++b)
            {
                block.clear();
                processor.renderStretched(0, 441, block);
                processor.renderMetronome(position + b * 441, 0, 441, block);
                exported.insert(exported.end(), block.getReadPointer(0), block.getReadPointer(0) + 441);
            }
        });
    exporter.join();
    const bool deviceRanMeanwhile = pumpUntil([&] { return suspendedBlocks > 20; });

    rig.player->prepareOutputSource(512, 48000.0);
    stop = true;
    device.join();

    ASSERT_TRUE(deviceRanMeanwhile);
    EXPECT_EQ(suspendedPeak.load(), 0.0f);
    EXPECT_NEAR(peakFrequency(exported, static_cast<int>(exported.size()) - (1 << 14) - 1, songRate), 1000.0, 1.0);

    EXPECT_EQ(rig.player->getOutputSource(), rig.player->getResampler()) << "the device rate needs its converter";
    EXPECT_EQ(processor.getReadPosition(), position);
    EXPECT_EQ(song->getNextReadPosition(), position) << "the song is back at the read position";
    rig.player->setOutputSuspended(false);
    const auto out = rig.render(60);
    EXPECT_GT(processor.getReadPosition(), position);
    EXPECT_NEAR(peakFrequency(out, static_cast<int>(out.size()) - (1 << 14) - 1, 48000.0), 1000.0, 1.0);
}
