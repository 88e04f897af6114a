/*
 * Tests DspCommunicator, the sender that feeds a DspCommandChannel from the message side. When the
 * channel's queue is full, commands wait in a backlog in order, and the full queue is logged once;
 * LogCapture counts that log line. A release timer pushes the backlog on and frees returned
 * commands on the message thread, and destroying the communicator releases whatever is still in
 * the backlog. ModelRig checks which model changes become which commands and that nothing arrives
 * once the communicator is gone. A DspProcessor run checks the result in the audio output, and the
 * factory functions are checked for payload-only commands. receiveValues stands in for one audio
 * block followed by one release.
 */
#include "audio/DspCommunicator.h"

#include "audio/DspProcessor.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include "core/Identifiers.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{

// Installs itself as the current juce logger for its lifetime and counts exact matches of a line.
// The critical section guards the list shared by logMessage and count.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    // Clears the current logger so it is not left pointing at a destroyed object.
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    int count(const juce::String& line) const
    {
        const juce::ScopedLock lock(m_lock);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }

private:
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(m_lock);
        m_lines.add(message);
    }

    juce::CriticalSection m_lock;
    juce::StringArray m_lines;
};

// One audio block's worth of command handling, run on the calling thread, followed by what the
// release timer does with the returned commands.
std::vector<float> receiveValues(DspCommandChannel& channel)
{
    std::vector<float> values;
    channel.receiveCommands([&](DspCommand& command) { values.push_back(command.value1); });
    // Releasing right after receiving empties the return queue, so the next call is never held
    // back by a full return queue.
    channel.releaseReturned();
    return values;
}

std::vector<float> sequence(int first, int count)
{
    // Builds the values first, first + 1, ..., first + count - 1, matching the seek values sent as
    // i. For example, sequence(3, 2) gives { 3, 4 }.
    std::vector<float> values;
    for (int i = first; i < first + count; ++i)
        values.push_back(static_cast<float>(i));
    return values;
}

TEST(DspCommunicatorTest, FullQueueKeepsTheRestInTheBacklogInOrderAndLogsOnce)
{
    LogCapture log;
    DspCommandChannel channel;
    DspCommunicator communicator(channel);

    constexpr int sent = 2100;
    for (int i = 0; i < sent; ++i)
        communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(i));

    // What the queue accepted is what did not land in the backlog. Its capacity is only known
    // within bounds, so `queued` is checked against them.
    const int queued = sent - static_cast<int>(communicator.getBacklogSize());
    EXPECT_GE(queued, static_cast<int>(DspCommandChannel::Queue::minCapacity));
    EXPECT_LE(queued, static_cast<int>(DspCommandChannel::Queue::maxCapacity));
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1);
    EXPECT_TRUE(communicator.isTimerRunning()) << "the release timer starts with the first command";

    // The audio thread stands still; one more change joins the end of the backlog, unlogged.
    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent));
    // With the audio side idle, the queue is still full, so the new command goes to the end of the
    // backlog. The backlog grows to sent + 1 - queued.
    EXPECT_EQ(static_cast<int>(communicator.getBacklogSize()), sent + 1 - queued);
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1);

    EXPECT_EQ(receiveValues(channel), sequence(0, queued));

    // No further change is sent: the release timer alone brings the backlog to the processor.
    ASSERT_TRUE(pumpUntil([&] { return communicator.getBacklogSize() == 0; }));
    EXPECT_EQ(receiveValues(channel), sequence(queued, sent + 1 - queued));
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1);
}

TEST(DspCommunicatorTest, SendPushesTheBacklogOldestFirstAndQueuesBehindIt)
{
    LogCapture log;
    DspCommandChannel channel;
    DspCommunicator communicator(channel);

    // A backlog longer than the queue: after the audio side has drained the queue once, the
    // next send fills it from the backlog and has to wait behind the rest.
    constexpr int sent = 2 * static_cast<int>(DspCommandChannel::Queue::maxCapacity) + 100;
    for (int i = 0; i < sent; ++i)
        communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(i));
    const int firstBatch = sent - static_cast<int>(communicator.getBacklogSize());
    EXPECT_EQ(receiveValues(channel), sequence(0, firstBatch));

    // The queue was emptied above, so this send first refills it from the oldest backlog entries
    // and puts its own command behind the rest.
    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent));
    const int secondBatch = sent + 1 - firstBatch - static_cast<int>(communicator.getBacklogSize());
    EXPECT_GE(secondBatch, static_cast<int>(DspCommandChannel::Queue::minCapacity));
    EXPECT_EQ(receiveValues(channel), sequence(firstBatch, secondBatch));
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1) << "a send that joins the backlog is not logged";

    // The remaining backlog and this command now fit together, so the backlog ends empty and the
    // values arrive in one run.
    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent + 1));
    EXPECT_EQ(communicator.getBacklogSize(), 0u);
    EXPECT_EQ(receiveValues(channel), sequence(firstBatch + secondBatch, sent + 2 - firstBatch - secondBatch));
}

// A payload that records on which thread it is freed: it goes with the last command holding it.
struct FreeRecord
{
    // Atomic because the deleter can run on whichever thread drops the last reference.
    std::atomic<int> freedOnMessageThread { 0 };
    std::atomic<int> freedElsewhere { 0 };
};

std::shared_ptr<const BeatTimings> makeRecordedBarList(FreeRecord& record)
{
    // The deleter records which thread frees the payload. It captures `record` by reference, so
    // the record must outlive every command holding the list.
    return std::shared_ptr<const BeatTimings>(new BeatTimings(1),
                                              [&record](const BeatTimings* list)
                                              {
                                                  if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                                                      ++record.freedOnMessageThread;
                                                  else
                                                      ++record.freedElsewhere;
                                                  delete list;
                                              });
}

TEST(DspCommunicatorTest, ReleaseTimerFreesEveryUsedCommandOnTheMessageThread)
{
    DspCommandChannel channel;
    DspCommunicator communicator(channel);
    FreeRecord record;

    std::atomic<bool> stop { false };
    std::atomic<int> applied { 0 };
    std::thread audio(
        [&]
        {
            // The audio thread only receives and never releases. Returned commands are left to the
            // communicator's release timer.
            while (!stop)
            {
                applied += channel.receiveCommands([](DspCommand&) {});
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // one audio block
            }
        });

    constexpr int sent = 300;
    for (int i = 0; i < sent; ++i)
    {
        // Every third command carries a bar list. For i from 0 to 299 that is 100 payloads, at i =
        // 0, 3, ..., 297.
        if (i % 3 == 0)
            communicator.sendCommand(DspCommand::makeBarList(makeRecordedBarList(record)));
        else
            communicator.send(DspCommand::setParameter, DspCommand::masterVolume, 0.5f);
    }
    constexpr int payloads = sent / 3;

    // The message loop is pumped so the release timer can fire. The thread is stopped before the
    // assertion, so a timeout does not leave it running.
    const bool allFreed = pumpUntil([&] { return record.freedOnMessageThread + record.freedElsewhere == payloads; });
    stop = true;
    audio.join();
    ASSERT_TRUE(allFreed);
    EXPECT_EQ(applied.load(), sent);
    // No payload was freed on the audio thread. Every last reference was dropped on the message
    // thread.
    EXPECT_EQ(record.freedElsewhere.load(), 0);
    EXPECT_EQ(channel.getNumReturnedApprox(), 0u);
}

TEST(DspCommunicatorTest, DestroyingTheCommunicatorReleasesTheBacklog)
{
    LogCapture log;
    DspCommandChannel channel;
    FreeRecord record;
    {
        DspCommunicator communicator(channel);
        // Sends until the backlog is non-empty, so the bar-list command below is sure to wait in
        // the backlog rather than in the queue.
        while (communicator.getBacklogSize() == 0)
            communicator.send(DspCommand::setParameter, DspCommand::speed, 1.0f);
        communicator.sendCommand(DspCommand::makeBarList(makeRecordedBarList(record)));
        // The backlog still holds the command, so its payload is alive until the communicator
        // goes.
        EXPECT_EQ(record.freedOnMessageThread.load(), 0);
    }
    EXPECT_EQ(record.freedOnMessageThread.load(), 1);
}

// The three models the communicator listens to, and the channel it sends into.
struct ModelRig
{
    AudioDataModel audio;
    DspDataModel dsp;
    TransportModel transport;
    DspCommandChannel channel;
    // Declared last, so it is destroyed first, while the models and channel it refers to still
    // exist.
    std::unique_ptr<DspCommunicator> communicator
        = std::make_unique<DspCommunicator>(channel, &audio, &dsp, &transport);

    // What the audio thread would take out of the channel now.
    std::vector<DspCommand::Ptr> drain()
    {
        std::vector<DspCommand::Ptr> received;
        // Storing a Ptr adds a reference, so each command survives the releaseReturned call that
        // follows.
        channel.receiveCommands([&](DspCommand& command) { received.push_back(&command); });
        channel.releaseReturned();
        return received;
    }
};

struct ExpectedCommand
{
    int32_t kind;
    int32_t code;
    float value1;
    float value2;
};

// One model change and the commands it must become (none for the changes the processor ignores).
struct ModelChangeCase
{
    const char* change;
    std::function<void(ModelRig&)> make;
    std::vector<ExpectedCommand> expected;
};

constexpr int32_t parameter = DspCommand::setParameter;

TEST(DspCommunicatorTest, ModelChangesArriveAsCommands)
{
    auto setting = [](const juce::Identifier& property, juce::var value)
    { return [property, value](ModelRig& rig) { rig.dsp.GetTree().setProperty(property, value, nullptr); }; };
    // The equal-tempered ratio for three semitones, 2^(3/12), about 1.189. It is the pitch scale
    // expected when tuning_semitones is set to 3.
    const float twoToTheQuarter = static_cast<float>(std::pow(2.0, 3.0 / 12.0));

    const ModelChangeCase cases[] = {
        // Playback settings.
        { "song volume", setting(IDs::songVolume, 0.25), { { parameter, 1, 0.25f, 0.0f } } },
        { "master volume", setting(IDs::masterVolume, 1.5), { { parameter, 2, 1.5f, 0.0f } } },
        { "speed through its cached value",
          [](ModelRig& r) { r.dsp.speed() = 0.75f; },
          { { parameter, 3, 0.75f, 0.0f } } },
        { "speed as text", setting(IDs::speed, "1.25"), { { parameter, 3, 1.25f, 0.0f } } },
        { "pitch scale", setting(IDs::pitch_scale, 1.059463), { { parameter, 4, 1.059463f, 0.0f } } },
        // The tuning parts send nothing themselves; the ratio they are turned into does.
        { "tuning semitones", setting(IDs::tuning_semitones, 3), { { parameter, 4, twoToTheQuarter, 0.0f } } },
        // A refused ratio never reaches the processor: the restored one does.
        { "refused pitch scale", setting(IDs::pitch_scale, 0.0), { { parameter, 4, 1.0f, 0.0f } } },
        { "balance", setting(IDs::isoPan, -0.5), { { parameter, 7, -0.5f, 0.0f } } },
        { "muted", [](ModelRig& r) { r.dsp.songMuted() = true; }, { { parameter, 18, 1.0f, 0.0f } } },
        { "equaliser, isolation, centre frequency",
          [](ModelRig& r)
          {
              // These dsp settings produce no command.
              r.dsp.isoEQ() = 0.5f;
              r.dsp.isoEnabled() = true;
              r.dsp.centreFrequencyHz() = 440.0;
          },
          {} },
        // Audio.
        { "audio emptied", [](ModelRig& r) { r.audio.clearAudio(); }, { { DspCommand::reset, 0, 0.0f, 0.0f } } },
        { "file name only", [](ModelRig& r) { r.audio.setAudioFilename("song.wav"); }, {} },
        // Transport.
        { "seek", [](ModelRig& r) { r.transport.SetPlayheadTime(true, 12.5); }, { { parameter, 6, 12.5f, 0.0f } } },
        { "seek twice to the same time",
          [](ModelRig& r)
          {
              // Equal seek times are not merged: each call sends its own command.
              r.transport.SetPlayheadTime(false, 4.0);
              r.transport.SetPlayheadTime(false, 4.0);
          },
          { { parameter, 6, 4.0f, 0.0f }, { parameter, 6, 4.0f, 0.0f } } },
        { "playhead moved by playback", [](ModelRig& r) { r.transport.playheadTime() = 3.0; }, {} },
        { "play", [](ModelRig& r) { r.transport.playState() = 1; }, { { parameter, 9, 1.0f, 0.0f } } },
        { "pause without a device",
          [](ModelRig& r) { r.transport.SetPlayState(TransportModel::PlayState::Paused); },
          { { parameter, 9, 3.0f, 0.0f } } },
        { "loop on and off",
          [](ModelRig& r)
          {
              // Looping on then off sends two commands in that order, carrying 1 and then 0.
              r.transport.SetLooping(true);
              r.transport.SetLooping(false);
          },
          { { parameter, 10, 1.0f, 0.0f }, { parameter, 10, 0.0f, 0.0f } } },
        { "loop region",
          [](ModelRig& r) { r.transport.loopRegion() = juce::Range<float>(2.0f, 6.5f); },
          { { parameter, 11, 2.0f, 6.5f } } },
        { "loop inner region",
          [](ModelRig& r) { r.transport.loopInnerRegion() = juce::Range<float>(2.5f, 6.0f); },
          { { parameter, 12, 2.5f, 6.0f } } },
        { "selection, looper settings, last start",
          [](ModelRig& r)
          {
              // Selection, looper counters, loop mode and the last start time send nothing.
              r.transport.selectedRange() = juce::Range<float>(1.0f, 2.0f);
              r.transport.looperNumRepeats() = 4;
              r.transport.loopMode() = static_cast<int>(TransportModel::LoopMode::ByBar);
              r.transport.looperCurrentLoop() = 3;
              r.transport.lastPlayheadStartTime() = 8.0;
          },
          {} },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.change);
        // A fresh rig per case keeps commands from one case out of the next.
        ModelRig rig;
        EXPECT_TRUE(rig.drain().empty()) << "nothing is sent at construction";

        testCase.make(rig);
        const auto received = rig.drain();
        // Asserted first so the loop never indexes past either vector.
        ASSERT_EQ(received.size(), testCase.expected.size());
        for (size_t i = 0; i < received.size(); ++i)
        {
            const DspCommand& command = *received[i];
            const auto& expected = testCase.expected[i];
            EXPECT_EQ(command.kind, expected.kind);
            EXPECT_EQ(command.code, expected.code);
            EXPECT_FLOAT_EQ(command.value1, expected.value1);
            EXPECT_FLOAT_EQ(command.value2, expected.value2);
            // Model-driven commands carry values only, never a source, bar list or time
            // signatures.
            EXPECT_EQ(command.source, nullptr);
            EXPECT_EQ(command.barList, nullptr);
            EXPECT_EQ(command.timeSignatures, nullptr);
        }
    }
}

TEST(DspCommunicatorTest, LeavesTheModelsWhenDestroyed)
{
    ModelRig rig;
    // The rig still owns the models and channel. Only the communicator is destroyed, so any
    // command arriving now would come from a listener left behind.
    rig.communicator.reset();

    rig.dsp.speed() = 0.5f;
    rig.transport.SetPlayheadTime(false, 2.0);
    rig.transport.SetLooping(true);
    rig.audio.clearAudio();
    EXPECT_TRUE(rig.drain().empty());
}

// From model change to sound: the processor plays what the models say, block by block.
TEST(DspCommunicatorTest, ProcessorFollowsTheModels)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    AudioDataModel audio;
    DspDataModel dsp;
    TransportModel transport;
    DspProcessor processor(nullptr);
    processor.prepareToPlay(block, rate);
    // Model changes go into the processor's own channel and take effect through the
    // getNextAudioBlock calls in render.
    DspCommunicator communicator(processor.getCommandChannel(), &audio, &dsp, &transport);

    const int length = static_cast<int>(4 * rate);
    // Four seconds of stereo sine at amplitude 0.5, so a playing block has a peak well above 0.1.
    ReferenceCountedBuffer::Ptr song = new ReferenceCountedBuffer("song", rate, 2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            song->buffer.setSample(ch, i, 0.5f * std::sin(0.06f * static_cast<float>(i)));
    // Every sample is marked loaded, so playback can read the whole buffer.
    song->setNumSamplesLoaded(length);
    communicator.sendCommand(DspCommand::makeSetSource(std::make_shared<ProgressableMemoryAudioSource>(song)));

    juce::AudioBuffer<float> out(2, block);
    auto render = [&](int blocks)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            processor.getNextAudioBlock(juce::AudioSourceChannelInfo(out));
            peak = std::max(peak, out.getMagnitude(0, block));
        }
        return peak;
    };

    transport.SetPlayheadTime(false, 1.0);
    transport.playState() = 1;
    EXPECT_GT(render(4), 0.1f);
    // The seek to 1.0 s (44100 samples) applies before the first block reads, so four blocks end
    // at 44100 + 4 * 512 = 46148.
    EXPECT_EQ(processor.getReadPosition(), 44100 + 4 * block);

    // Half speed; the block that moves onto the stretcher still runs at the old speed.
    dsp.speed() = 0.5f;
    render(1);
    // The block at the old speed has been rendered, so measuring starts here.
    const auto slowFrom = processor.getReadPosition();
    render(4);
    // At half speed four 512-sample blocks read 4 * 512 / 2 = 1024 source samples.
    EXPECT_EQ(processor.getReadPosition(), slowFrom + 4 * block / 2);

    dsp.songMuted() = true;
    EXPECT_EQ(render(2), 0.0f);
    dsp.songMuted() = false;

    transport.playState() = 2;
    // After this play state change the output is silent and the read position does not move.
    const auto paused = processor.getReadPosition();
    EXPECT_EQ(render(2), 0.0f);
    EXPECT_EQ(processor.getReadPosition(), paused);
}

TEST(DspCommunicatorTest, PayloadCommandsCarryTheirPayloadOnly)
{
    juce::AudioBuffer<float> audio(2, 16);
    auto source = std::make_shared<juce::MemoryAudioSource>(audio, true);
    auto bars = std::make_shared<const BeatTimings>(4);
    auto signatures = std::make_unique<std::vector<TimeSignature>>(2);
    // The raw address is kept because the vector is moved into the command. Comparing it with
    // .get() shows the command took ownership of that same vector.
    const auto* signaturesAddress = signatures.get();

    const DspCommand::Ptr setSource = DspCommand::makeSetSource(source);
    EXPECT_EQ(setSource->kind, DspCommand::setSource);
    EXPECT_EQ(setSource->code, 0);
    EXPECT_EQ(setSource->source, source);

    const DspCommand::Ptr barList = DspCommand::makeBarList(bars);
    EXPECT_EQ(barList->kind, DspCommand::setParameter);
    EXPECT_EQ(barList->code, 15);
    EXPECT_EQ(barList->barList, bars);
    EXPECT_EQ(barList->source, nullptr);

    const DspCommand::Ptr timeSignatures = DspCommand::makeTimeSignatures(std::move(signatures));
    EXPECT_EQ(timeSignatures->kind, DspCommand::setParameter);
    EXPECT_EQ(timeSignatures->code, 16);
    EXPECT_EQ(timeSignatures->timeSignatures.get(), signaturesAddress);

    // Each factory sets only its kind, code and payload. Both values stay zero and the command
    // starts unprocessed.
    for (const auto* command : { setSource.get(), barList.get(), timeSignatures.get() })
    {
        EXPECT_EQ(command->value1, 0.0f);
        EXPECT_EQ(command->value2, 0.0f);
        EXPECT_FALSE(command->processed);
    }
}

} // namespace
