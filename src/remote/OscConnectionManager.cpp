/*
 * Loads the OSC connection definitions into an inputs list and an outputs list, seeding each with
 * a default entry when it is empty, and converts between tree nodes and OscConnectionInfo. The
 * first input is the receive connection: setReceiveConnection rewrites it with the loopback
 * address and notifies listeners. Any change anywhere under the tree is reported to listeners with
 * the whole tree.
 */
#include "remote/OscConnectionManager.h"

#include "core/ConnectionIdentifiers.h"

namespace
{
// Returns the first child of that type, appending a new one when there is none, so the inputs and
// outputs lists always exist.
juce::ValueTree getOrAppend(juce::ValueTree& parent, const juce::Identifier& type)
{
    auto child = parent.getChildWithName(type);
    if (!child.isValid())
    {
        child = juce::ValueTree(type);
        parent.appendChild(child, nullptr);
    }
    return child;
}
} // namespace

OscConnectionManager::OscConnectionManager(juce::ValueTree connectionDefs)
    : m_tree(std::move(connectionDefs))
{
    if (!m_tree.isValid())
        m_tree = juce::ValueTree(IDs::OscConnectionDefs);
    m_inputs = getOrAppend(m_tree, IDs::OscConnInputs);
    m_outputs = getOrAppend(m_tree, IDs::OscConnOutputs);

    if (m_inputs.getNumChildren() == 0)
        m_inputs.appendChild(connectionToValueTree({ true, true, "Cadenzo", {}, defaultReceivePort, false, -1 }),
                             nullptr);
    if (m_outputs.getNumChildren() == 0)
        m_outputs.appendChild(connectionToValueTree({ false, true, "default", {}, defaultOutputPort, false, -1 }),
                              nullptr);

    // Numbers are reassigned on each load, inputs first: one input and two outputs become 1000,
    // 1001 and 1002, whatever uid values were stored.
    int uid = 1000;
    for (auto* list : { &m_inputs, &m_outputs })
        for (auto child : *list)
            child.setProperty(IDs::uid, uid++, nullptr);

    // Runs before addListener, so rewriting the first input does not reach treeChanged.
    setReceiveConnection(connectionFromValueTree(m_inputs.getChild(0)));
    m_tree.addListener(this);
}

OscConnectionManager::~OscConnectionManager()
{
    m_tree.removeListener(this);
}

juce::ValueTree OscConnectionManager::connectionToValueTree(const OscConnectionInfo& info)
{
    juce::ValueTree tree(IDs::OscConnection);
    tree.setProperty(IDs::oscConnIsActive, info.isActive, nullptr);
    tree.setProperty(IDs::oscConnIsInput, info.isInput ? 1 : 0, nullptr);
    tree.setProperty(IDs::oscConnName, info.name, nullptr);
    tree.setProperty(IDs::oscConnIP, info.ip, nullptr);
    tree.setProperty(IDs::oscConnPort, info.port, nullptr);
    tree.setProperty(IDs::oscSendCZData, info.sendData, nullptr);
    tree.setProperty(IDs::uid, info.uid, nullptr);
    return tree;
}

OscConnectionInfo OscConnectionManager::connectionFromValueTree(const juce::ValueTree& tree)
{
    OscConnectionInfo info;
    info.isActive = tree.getProperty(IDs::oscConnIsActive, false);
    // isInput is written as 1 or 0 and read back here as a bool.
    info.isInput = tree.getProperty(IDs::oscConnIsInput, false);
    info.name = tree.getProperty(IDs::oscConnName, "default").toString();
    info.ip = tree.getProperty(IDs::oscConnIP, "0.0.0.0").toString();
    info.port = tree.getProperty(IDs::oscConnPort, 8000);
    info.sendData = tree.getProperty(IDs::oscSendCZData, false);
    info.uid = tree.getProperty(IDs::uid, -1);
    return info;
}

void OscConnectionManager::setReceiveConnection(const OscConnectionInfo& info)
{
    m_receiveConnection = info;
    m_receiveConnection.ip = "127.0.0.1";
    const auto stored = connectionToValueTree(m_receiveConnection);
    // The first input is overwritten in place rather than replaced, so references to that child
    // stay valid.
    if (m_inputs.getNumChildren() > 0)
        m_inputs.getChild(0).copyPropertiesAndChildrenFrom(stored, nullptr);
    else
        m_inputs.appendChild(stored, nullptr);
    m_listeners.call([&info](Listener& l) { l.oscReceiveConnectionChanged(info); });
}

void OscConnectionManager::treeChanged()
{
    m_listeners.call([this](Listener& l) { l.oscConnectionsChanged(m_tree); });
}
