#pragma once

#include "document/AudioDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <functional>
#include <memory>

class OscConnectionManager;

// Receives OSC commands on the receive connection's port. It listens on the
// loopback address only, so only programs on this machine reach it. Packets
// are read on the receiver's own thread; messages arrive on the message thread.
class Cadenzo_OscReceiver : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                            public AudioDataModel::Listener
{
public:
    static constexpr const char* listenAddress = "127.0.0.1";

    explicit Cadenzo_OscReceiver(juce::ApplicationCommandManager& commands);
    ~Cadenzo_OscReceiver() override;

    // Listens on the port (1..65535), on the loopback address; false, with a
    // report, when the port is out of range or cannot be bound.
    bool setListenPort(int port);
    // Stops listening and closes the port.
    void disconnect();
    bool isListening() const { return m_socket != nullptr; }
    int getListenPort() const { return m_port; }

    void setOscConnectionManager(OscConnectionManager* manager) { m_connections = manager; }
    void setLogMessages(bool log) { m_logMessages = log; }
    // How failures are shown to the user (title, message); they are logged either way.
    void setErrorReporter(std::function<void(const juce::String&, const juce::String&)> reporter)
    {
        m_reportError = std::move(reporter);
    }

private:
    void oscMessageReceived(const juce::OSCMessage& message) override;
    void oscBundleReceived(const juce::OSCBundle& bundle) override;
    void report(const juce::String& title, const juce::String& message);

    juce::ApplicationCommandManager& m_commands;
    juce::OSCReceiver m_receiver;
    std::unique_ptr<juce::DatagramSocket> m_socket;
    int m_port = 0;
    OscConnectionManager* m_connections = nullptr;
    bool m_logMessages = false;
    std::function<void(const juce::String&, const juce::String&)> m_reportError;

    JUCE_DECLARE_NON_COPYABLE(Cadenzo_OscReceiver)
};
