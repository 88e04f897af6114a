#include "audio/DspCommunicator.h"

#include "app/Identifiers.h"
#include "app/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{

class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger(this); }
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
    channel.releaseReturned();
    return values;
}

std::vector<float> sequence(int first, int count)
{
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

    const int queued = sent - static_cast<int>(communicator.getBacklogSize());
    EXPECT_GE(queued, static_cast<int>(DspCommandChannel::Queue::minCapacity));
    EXPECT_LE(queued, static_cast<int>(DspCommandChannel::Queue::maxCapacity));
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1);
    EXPECT_TRUE(communicator.isTimerRunning()) << "the release timer starts with the first command";

    // The audio thread stands still; one more change joins the end of the backlog, unlogged.
    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent));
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

    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent));
    const int secondBatch = sent + 1 - firstBatch - static_cast<int>(communicator.getBacklogSize());
    EXPECT_GE(secondBatch, static_cast<int>(DspCommandChannel::Queue::minCapacity));
    EXPECT_EQ(receiveValues(channel), sequence(firstBatch, secondBatch));
    EXPECT_EQ(log.count(DspCommunicator::queueFullMessage), 1) << "a send that joins the backlog is not logged";

    communicator.send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(sent + 1));
    EXPECT_EQ(communicator.getBacklogSize(), 0u);
    EXPECT_EQ(receiveValues(channel), sequence(firstBatch + secondBatch, sent + 2 - firstBatch - secondBatch));
}

// A payload that records on which thread it is freed: it goes with the last command holding it.
struct FreeRecord
{
    std::atomic<int> freedOnMessageThread { 0 };
    std::atomic<int> freedElsewhere { 0 };
};

std::shared_ptr<const BeatTimings> makeRecordedBarList(FreeRecord& record)
{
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
            while (!stop)
            {
                applied += channel.receiveCommands([](DspCommand&) {});
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // one audio block
            }
        });

    constexpr int sent = 300;
    for (int i = 0; i < sent; ++i)
    {
        if (i % 3 == 0)
            communicator.sendCommand(DspCommand::makeBarList(makeRecordedBarList(record)));
        else
            communicator.send(DspCommand::setParameter, DspCommand::masterVolume, 0.5f);
    }
    constexpr int payloads = sent / 3;

    const bool allFreed = pumpUntil([&] { return record.freedOnMessageThread + record.freedElsewhere == payloads; });
    stop = true;
    audio.join();
    ASSERT_TRUE(allFreed);
    EXPECT_EQ(applied.load(), sent);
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
        while (communicator.getBacklogSize() == 0)
            communicator.send(DspCommand::setParameter, DspCommand::speed, 1.0f);
        communicator.sendCommand(DspCommand::makeBarList(makeRecordedBarList(record)));
        EXPECT_EQ(record.freedOnMessageThread.load(), 0);
    }
    EXPECT_EQ(record.freedOnMessageThread.load(), 1);
}

// One model change and the command it must become.
struct MappingCase
{
    const char* change;
    std::function<void(DspCommunicator&)> make;
    bool sendsCommand;
    int32_t kind;
    int32_t code;
    float value1;
    float value2;
};

TEST(DspCommunicatorTest, ModelChangesBecomeCommands)
{
    auto settings = [](const juce::Identifier& property, juce::var value)
    {
        return [property, value](DspCommunicator& communicator)
        {
            juce::ValueTree tree(IDs::DspData);
            tree.setProperty(property, value, nullptr);
            communicator.dspParameterChanged(tree, property);
        };
    };

    const MappingCase cases[] = {
        { "song volume", settings(IDs::songVolume, 0.25), true, DspCommand::setParameter, 1, 0.25f, 0.0f },
        { "master volume", settings(IDs::masterVolume, 1.5), true, DspCommand::setParameter, 2, 1.5f, 0.0f },
        { "speed", settings(IDs::speed, 0.75), true, DspCommand::setParameter, 3, 0.75f, 0.0f },
        { "pitch scale", settings(IDs::pitch_scale, 1.059463), true, DspCommand::setParameter, 4, 1.059463f, 0.0f },
        { "balance", settings(IDs::isoPan, -0.5), true, DspCommand::setParameter, 7, -0.5f, 0.0f },
        { "muted", settings(IDs::songMuted, true), true, DspCommand::setParameter, 18, 1.0f, 0.0f },
        { "unmuted", settings(IDs::songMuted, false), true, DspCommand::setParameter, 18, 0.0f, 0.0f },
        { "speed as text", settings(IDs::speed, "1.25"), true, DspCommand::setParameter, 3, 1.25f, 0.0f },
        { "speed on an empty tree",
          [](DspCommunicator& communicator)
          {
              juce::ValueTree none;
              communicator.dspParameterChanged(none, IDs::speed);
          },
          true, DspCommand::setParameter, 3, 0.0f, 0.0f },
        { "tuning semitones", settings(IDs::tuning_semitones, 3), false, 0, 0, 0.0f, 0.0f },
        { "tuning cents", settings(IDs::tuning_cents, 12), false, 0, 0, 0.0f, 0.0f },
        { "tuning octaves", settings(IDs::tuning_octaves, 1), false, 0, 0, 0.0f, 0.0f },
        { "equaliser", settings(IDs::isoEQ, 0.5), false, 0, 0, 0.0f, 0.0f },
        { "isolation on", settings(IDs::isoEnabled, true), false, 0, 0, 0.0f, 0.0f },
        { "centre frequency", settings(IDs::centreFrequencyHz, 440.0), false, 0, 0, 0.0f, 0.0f },
        { "new full-mix source", [](DspCommunicator& c) { c.primaryAudioSourceChanged(); }, true, DspCommand::reset, 0,
          0.0f, 0.0f },
        { "seek", [](DspCommunicator& c) { c.playheadJumpedToTimeChanged(true, 12.5); }, true, DspCommand::setParameter,
          6, 12.5f, 0.0f },
        { "play", [](DspCommunicator& c) { c.playStateChanged(1); }, true, DspCommand::setParameter, 9, 1.0f, 0.0f },
        { "pause", [](DspCommunicator& c) { c.playStateChanged(2); }, true, DspCommand::setParameter, 9, 2.0f, 0.0f },
        { "loop on", [](DspCommunicator& c) { c.isLoopingChanged(true); }, true, DspCommand::setParameter, 10, 1.0f,
          0.0f },
        { "loop off", [](DspCommunicator& c) { c.isLoopingChanged(false); }, true, DspCommand::setParameter, 10, 0.0f,
          0.0f },
        { "loop region",
          [](DspCommunicator& c) {
              c.loopRegionChanged({ 2.0f, 6.5f });
          },
          true, DspCommand::setParameter, 11, 2.0f, 6.5f },
        { "loop inner region",
          [](DspCommunicator& c) {
              c.loopInnerRegionChanged({ 2.5f, 6.0f });
          },
          true, DspCommand::setParameter, 12, 2.5f, 6.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.change);
        DspCommandChannel channel;
        DspCommunicator communicator(channel);
        testCase.make(communicator);

        std::vector<DspCommand::Ptr> received;
        channel.receiveCommands([&](DspCommand& command) { received.push_back(&command); });
        if (!testCase.sendsCommand)
        {
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        const DspCommand& command = *received.front();
        EXPECT_EQ(command.kind, testCase.kind);
        EXPECT_EQ(command.code, testCase.code);
        EXPECT_FLOAT_EQ(command.value1, testCase.value1);
        EXPECT_FLOAT_EQ(command.value2, testCase.value2);
        EXPECT_EQ(command.source, nullptr);
        EXPECT_EQ(command.barList, nullptr);
        EXPECT_EQ(command.timeSignatures, nullptr);
    }
}

TEST(DspCommunicatorTest, PayloadCommandsCarryTheirPayloadOnly)
{
    juce::AudioBuffer<float> audio(2, 16);
    auto source = std::make_shared<juce::MemoryAudioSource>(audio, true);
    auto bars = std::make_shared<const BeatTimings>(4);
    auto signatures = std::make_unique<std::vector<TimeSignature>>(2);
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

    for (const auto* command : { setSource.get(), barList.get(), timeSignatures.get() })
    {
        EXPECT_EQ(command->value1, 0.0f);
        EXPECT_EQ(command->value2, 0.0f);
        EXPECT_FALSE(command->processed);
    }
}

} // namespace
