/*
 * Tests dbg_stream_for_cout, a stream buffer that passes text written through a std::ostream to
 * the current juce::Logger. The fixture installs a CollectingLogger, which records each message
 * under a mutex and hands them over with take(). The cases show that each flush becomes one
 * message holding only what the flushing thread wrote since its last flush, that text never
 * flushed is dropped, and that concurrent writers' lines stay whole and in order.
 */
#include "core/dbg_stream_for_cout.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <latch>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
// Guarded by a mutex because the concurrency test's threads flush, and so log, at the same time.
class CollectingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_messages.add(message);
    }

    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Returns the collected messages and leaves an empty list, so each take sees only the
        // messages logged since the previous one.
        return std::exchange(m_messages, {});
    }

private:
    std::mutex m_lock;
    juce::StringArray m_messages;
};

class dbg_stream_for_coutTest : public ::testing::Test
{
protected:
    // Installed per test and removed in TearDown, because the logger is a fixture member that dies
    // with the fixture.
    void SetUp() override { juce::Logger::setCurrentLogger(&m_logger); }
    void TearDown() override { juce::Logger::setCurrentLogger(nullptr); }

    CollectingLogger m_logger;
};

TEST_F(dbg_stream_for_coutTest, EachFlushWritesThePendingTextAsOneMessage)
{
    // Each case writes through a fresh stream and buffer and lists the exact messages expected, in
    // order.
    const struct
    {
        const char* name;
        std::function<void(std::ostream&)> write;
        juce::StringArray expected;
    } cases[] = {
        { "line ended by endl", [](std::ostream& out) { out << "x" << std::endl; }, { "x\n" } },
        { "pieces of one line", [](std::ostream& out) { out << "a" << 1 << 'b' << std::flush; }, { "a1b" } },
        { "two lines in one flush", [](std::ostream& out) { out << "one\ntwo\n"
                                                                << std::flush; }, { "one\ntwo\n" } },
        { "flush with nothing pending", [](std::ostream& out) { out.flush(); }, { "" } },
        { "two flushes", [](std::ostream& out) { out << "a" << std::endl
                                                     << std::flush; }, { "a\n", "" } },
        { "no flush (and the destructor writes nothing)", [](std::ostream& out) { out << "pending\n"; }, {} },
        { "bytes that are not UTF-8",
          [](std::ostream& out) { out << "caf\xe9" << std::flush; },
          { juce::String::fromUTF8("caf\xc3\xa9") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // An inner scope, so the buffer is destroyed before take and anything its destructor
            // might write would be collected too.
            dbg_stream_for_cout buffer;
            std::ostream out(&buffer);
            c.write(out);
            // The stream stays good in every case, including the flush with nothing pending.
            EXPECT_TRUE(out.good());
        }
        EXPECT_EQ(m_logger.take(), c.expected);
    }
}

TEST_F(dbg_stream_for_coutTest, AFlushWritesOnlyTheCallingThreadsText)
{
    dbg_stream_for_cout buffer;
    std::ostream main(&buffer);

    // The worker writes without flushing and then ends, leaving its text pending in the buffer.
    std::thread(
        [&]
        {
            std::ostream out(&buffer);
            out << "worker part";
        })
        .join();
    // The main thread's flush sends only its own text; the worker's pending part stays out.
    main << "main line" << std::endl;
    EXPECT_EQ(m_logger.take(), juce::StringArray { "main line\n" });

    std::thread(
        [&]
        {
            std::ostream out(&buffer);
            out << " done" << std::endl;
        })
        .join();
    // A finished thread's id may be reused; either way the worker's text stays whole.
    const auto messages = m_logger.take();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0] == " done\n" || messages[0] == "worker part done\n") << messages[0];
}

TEST_F(dbg_stream_for_coutTest, ConcurrentWritersNeverMixTheirMessages)
{
    constexpr int numThreads = 8;
    constexpr int linesPerThread = 400;
    dbg_stream_for_cout buffer;
    // Every thread waits at the latch, so all of them start writing together.
    std::latch start(numThreads);

    // Each thread has its own stream over the one buffer (as std::cout has one buffer for all
    // threads), and writes every line in several pieces so unguarded buffering would mix them.
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(
            [&buffer, &start, t]
            {
                std::ostream out(&buffer);
                start.arrive_and_wait();
                for (int line = 0; line < linesPerThread; ++line)
                    out << "thread " << t << " line " << line << ':'
                        << std::string(size_t(20 + line % 50), char('a' + t)) << std::endl;
            });
    for (auto& thread : threads)
        thread.join();

    const auto messages = m_logger.take();
    // One message per endl: 8 threads times 400 lines gives 3200.
    ASSERT_EQ(messages.size(), numThreads * linesPerThread);

    // Each thread's lines arrive whole and in the order it wrote them.
    std::vector<int> nextLine(numThreads, 0);
    for (const auto& message : messages)
    {
        // The thread number is read from the text after "thread ".
        const int t = message.fromFirstOccurrenceOf("thread ", false, false).getIntValue();
        ASSERT_TRUE(t >= 0 && t < numThreads) << message;
        // Tracks the next line number expected from each thread, so any reordering within one
        // thread fails the comparison.
        const int line = nextLine[(size_t)t]++;
        const auto expected = "thread " + juce::String(t) + " line " + juce::String(line) + ":"
            + juce::String::repeatedString(juce::String::charToString(juce::juce_wchar('a' + t)), 20 + line % 50)
            + "\n";
        ASSERT_EQ(message, expected);
    }
    for (int t = 0; t < numThreads; ++t)
        EXPECT_EQ(nextLine[(size_t)t], linesPerThread);
}
} // namespace
