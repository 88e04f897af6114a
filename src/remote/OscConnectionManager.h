#pragma once

#include <juce_data_structures/juce_data_structures.h>

// One OSC connection of the settings: the receive connection or a named output.
struct OscConnectionInfo
{
    bool isInput = true;
    bool isActive = false;
    juce::String name;
    juce::String ip { "0.0.0.0" };
    int port = 8000;
    bool sendData = false;
    int uid = -1;

    bool operator==(const OscConnectionInfo&) const = default;
};

// The OSC connections kept in the settings' "OscConnectionDefs" tree: one
// receive connection, on which the program listens for commands, always on
// the loopback address, and the named outputs. Message thread only.
class OscConnectionManager : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Any change of the connections' tree.
        virtual void oscConnectionsChanged(juce::ValueTree& connections) { }
        // The receive connection was replaced (as given, before its address is made the loopback one).
        virtual void oscReceiveConnectionChanged(const OscConnectionInfo& connection) { }
    };

    static constexpr int defaultReceivePort = 8000;
    static constexpr int defaultOutputPort = 9000;

    // Reads the connections, adding the default receive connection and output
    // to an empty tree, and numbers them from 1000.
    explicit OscConnectionManager(juce::ValueTree connectionDefs);
    ~OscConnectionManager() override;

    static juce::ValueTree connectionToValueTree(const OscConnectionInfo& info);
    static OscConnectionInfo connectionFromValueTree(const juce::ValueTree& tree);

    const OscConnectionInfo& getReceiveConnection() const { return m_receiveConnection; }
    // Stores the connection with the loopback address (the program listens
    // nowhere else) and tells the listeners.
    void setReceiveConnection(const OscConnectionInfo& info);

    juce::ValueTree& GetTree() { return m_tree; }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

private:
    void treeChanged();
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { treeChanged(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { treeChanged(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { treeChanged(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { treeChanged(); }
    void valueTreeParentChanged(juce::ValueTree&) override { treeChanged(); }
    void valueTreeRedirected(juce::ValueTree&) override { treeChanged(); }

    juce::ValueTree m_tree;
    juce::ValueTree m_inputs;
    juce::ValueTree m_outputs;
    OscConnectionInfo m_receiveConnection;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(OscConnectionManager)
};
