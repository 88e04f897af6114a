#include "remote/Cadenzo_OscReceiver.h"

Cadenzo_OscReceiver::Cadenzo_OscReceiver(juce::ApplicationCommandManager& commands)
    : m_commands(commands)
{
    m_receiver.addListener(this);
    m_receiver.registerFormatErrorHandler(
        [](const char*, int dataSize)
        { juce::Logger::writeToLog("- (" + juce::String(dataSize) + "bytes with invalid format)"); });
}

Cadenzo_OscReceiver::~Cadenzo_OscReceiver()
{
    disconnect();
    m_receiver.removeListener(this);
}

bool Cadenzo_OscReceiver::setListenPort(int port)
{
    disconnect();
    if (port < 1 || port > 65535)
    {
        report("OSC Connection error", "Invalid port number");
        return false;
    }
    auto socket = std::make_unique<juce::DatagramSocket>(false);
    // The framework's sockets share ports by default; this one must own its
    // port, so that a port another program holds is reported, not shared.
    socket->setEnablePortReuse(false);
    if (!socket->bindToPort(port, listenAddress) || !m_receiver.connectToSocket(*socket))
    {
        report("OSC Connection error", "Error: could not connect to port " + juce::String(port));
        return false;
    }
    m_socket = std::move(socket);
    m_port = port;
    return true;
}

void Cadenzo_OscReceiver::disconnect()
{
    // The receiver's thread polls its socket, so it ends within its poll
    // interval; the socket is closed once nothing reads it any more.
    m_receiver.disconnect();
    if (m_socket != nullptr)
        m_socket->shutdown();
    m_socket.reset();
    m_port = 0;
}

void Cadenzo_OscReceiver::oscMessageReceived(const juce::OSCMessage& message)
{
    if (m_logMessages)
        juce::Logger::writeToLog("OSC message received: " + message.getAddressPattern().toString());
}

void Cadenzo_OscReceiver::oscBundleReceived(const juce::OSCBundle& bundle)
{
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            oscMessageReceived(element.getMessage());
        else if (element.isBundle())
            oscBundleReceived(element.getBundle());
    }
}

void Cadenzo_OscReceiver::report(const juce::String& title, const juce::String& message)
{
    juce::Logger::writeToLog(message);
    if (m_reportError)
        m_reportError(title, message);
}
