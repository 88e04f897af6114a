/*
 * Tests the OSC side in two parts. OscConnectionManager fills in and normalises the connection
 * definitions tree it is given. Cadenzo_OscReceiver binds a UDP port, logs bad packets and reports
 * failed binds. TestLog installs itself as the current JUCE logger for its lifetime and collects
 * lines under a lock, and the tests poll it. freeUdpPort and listeningAddresses let the receiver
 * tests pick a port and ask the system's ss tool which local addresses are really bound on it.
 */
#include "remote/Cadenzo_OscReceiver.h"
#include "remote/OscConnectionManager.h"

#include "core/ConnectionIdentifiers.h"

#include <gtest/gtest.h>

namespace
{
struct TestLog : juce::Logger
{
    // Becoming the current logger in the constructor and clearing it in the destructor means this
    // object must outlive every log call of a test, so the tests declare it first.
    TestLog() { juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        // The lock lets a line be added from another thread while the test thread reads the list
        // in contains.
        const juce::ScopedLock lock(guard);
        lines.add(message);
    }
    bool contains(const juce::String& line)
    {
        const juce::ScopedLock lock(guard);
        return lines.contains(line);
    }
    juce::CriticalSection guard;
    juce::StringArray lines;
};

// Binding port 0 lets the system choose a free port. The probe socket closes on return, leaving
// that port number free for the receiver to bind.
int freeUdpPort()
{
    juce::DatagramSocket probe(false);
    probe.bindToPort(0, "127.0.0.1");
    return probe.getBoundPort();
}

// The UDP sockets listening on the port, as the system reports them.
juce::StringArray listeningAddresses(int port)
{
    juce::ChildProcess ss;
    EXPECT_TRUE(ss.start(juce::StringArray { "ss", "-lunH" }));
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines(ss.readAllProcessOutput()))
    {
        const auto fields = juce::StringArray::fromTokens(line, " ", "");
        for (const auto& field : fields)
            if (field.endsWith(":" + juce::String(port)))
                found.add(field);
    }
    return found;
}
} // namespace

TEST(OscConnections, EmptySettingsGetTheDefaultReceiverAndOutput)
{
    juce::ValueTree defs(IDs::OscConnectionDefs);
    OscConnectionManager manager(defs);
    const auto inputs = defs.getChildWithName(IDs::OscConnInputs);
    const auto outputs = defs.getChildWithName(IDs::OscConnOutputs);
    ASSERT_EQ(inputs.getNumChildren(), 1);
    ASSERT_EQ(outputs.getNumChildren(), 1);

    const OscConnectionInfo receive { true, true, "Cadenzo", "127.0.0.1", 8000, false, 1000 };
    EXPECT_EQ(manager.getReceiveConnection(), receive);
    EXPECT_EQ(OscConnectionManager::connectionFromValueTree(inputs.getChild(0)), receive);
    const OscConnectionInfo output { false, true, "default", "", 9000, false, 1001 };
    EXPECT_EQ(OscConnectionManager::connectionFromValueTree(outputs.getChild(0)), output);
}

TEST(OscConnections, StoredConnectionsAreRenumberedAndTheReceiverStaysOnLoopback)
{
    juce::ValueTree defs(IDs::OscConnectionDefs);
    juce::ValueTree inputs(IDs::OscConnInputs), outputs(IDs::OscConnOutputs);
    inputs.appendChild(OscConnectionManager::connectionToValueTree({ true, true, "in", "0.0.0.0", 7001, false, 5 }),
                       nullptr);
    for (const char* name : { "a", "b", "c" })
        outputs.appendChild(
            OscConnectionManager::connectionToValueTree({ false, true, name, "10.0.0.1", 9000, true, 77 }), nullptr);
    defs.appendChild(inputs, nullptr);
    defs.appendChild(outputs, nullptr);

    OscConnectionManager manager(defs);
    EXPECT_EQ(manager.getReceiveConnection().ip, "127.0.0.1");
    EXPECT_EQ(manager.getReceiveConnection().port, 7001);
    EXPECT_EQ(inputs.getChild(0)[IDs::oscConnIP].toString(), "127.0.0.1");
    EXPECT_EQ(static_cast<int>(inputs.getChild(0)[IDs::uid]), 1000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int>(outputs.getChild(i)[IDs::uid]), 1001 + i);
}

TEST(OscReceiver, ListensOnLoopbackOnlyAndReportsBadPackets)
{
    TestLog log;
    juce::ApplicationCommandManager commands;
    Cadenzo_OscReceiver receiver(commands);
    const int port = freeUdpPort();
    ASSERT_TRUE(receiver.setListenPort(port));
    // Exactly one bound address is accepted, and it must be 127.0.0.1. A bind to all interfaces
    // would list a different address and fail this comparison.
    EXPECT_EQ(listeningAddresses(port), juce::StringArray { "127.0.0.1:" + juce::String(port) });

    juce::DatagramSocket sender(false);
    ASSERT_GT(sender.write("127.0.0.1", port, "garbage", 7), 0);
    // The packet is handled asynchronously, so the log is polled for up to about one second (100 ×
    // 10 ms) for the receiver's line about the 7-byte non-OSC packet.
    for (int i = 0; i < 100 && !log.contains("- (7bytes with invalid format)"); ++i)
        juce::Thread::sleep(10);
    EXPECT_TRUE(log.contains("- (7bytes with invalid format)"));

    receiver.disconnect();
    EXPECT_FALSE(receiver.isListening());
    // After disconnect the port no longer appears in ss, so the socket is closed rather than just
    // ignored.
    EXPECT_TRUE(listeningAddresses(port).isEmpty());
}

TEST(OscReceiver, BusyOrInvalidPortsAreReportedAndLeaveItClosed)
{
    TestLog log;
    juce::ApplicationCommandManager commands;
    Cadenzo_OscReceiver receiver(commands);
    juce::StringArray reported;
    receiver.setErrorReporter([&](const juce::String& title, const juce::String& message)
                              { reported.add(title + ": " + message); });

    // Holding the port in this socket makes the receiver's bind fail. That failure is both logged
    // and passed to the error reporter under the title "OSC Connection error".
    juce::DatagramSocket taken(false);
    ASSERT_TRUE(taken.bindToPort(0, "127.0.0.1"));
    const int port = taken.getBoundPort();
    EXPECT_FALSE(receiver.setListenPort(port));
    EXPECT_FALSE(receiver.isListening());
    EXPECT_TRUE(log.contains("Error: could not connect to port " + juce::String(port)));

    // Ports 0 and 70000 are refused as invalid with their own message. The reporter therefore ends
    // with three entries in call order: the busy port, then two invalid ports.
    EXPECT_FALSE(receiver.setListenPort(0));
    EXPECT_FALSE(receiver.setListenPort(70000));
    juce::StringArray expected;
    expected.add("OSC Connection error: Error: could not connect to port " + juce::String(port));
    expected.add("OSC Connection error: Invalid port number");
    expected.add("OSC Connection error: Invalid port number");
    EXPECT_EQ(reported, expected);
}
