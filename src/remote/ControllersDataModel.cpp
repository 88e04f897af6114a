/*
 * Keeps the song's controller tree and its cached sending flag, tells listeners when the tree is
 * swapped, and drives the owned OSC receiver from the receive connection's state.
 */
#include "remote/ControllersDataModel.h"

#include "core/Identifiers.h"
#include "remote/Cadenzo_OscReceiver.h"

ControllersDataModel::ControllersDataModel()
    : m_tree(IDs::ControllerData)
{
    m_sendingMessagesEnabled.referTo(m_tree, IDs::sendingMessagesEnabled, nullptr, true);
    m_tree.addListener(this);
}

ControllersDataModel::~ControllersDataModel()
{
    m_tree.removeListener(this);
}

void ControllersDataModel::BindToSong(juce::ValueTree controllerTree, juce::UndoManager* undoManager)
{
    m_tree.removeListener(this);
    // An invalid tree is replaced by a fresh empty one, so m_tree and the cached value always have
    // a valid tree to refer to.
    m_tree = controllerTree.isValid() ? std::move(controllerTree) : juce::ValueTree(IDs::ControllerData);
    m_sendingMessagesEnabled.referTo(m_tree, IDs::sendingMessagesEnabled, nullptr, true);
    m_tree.addListener(this);

    m_listeners.call([this, undoManager](Listener& l) { l.controllerTreeReplaced(m_tree, undoManager); });
}

void ControllersDataModel::dspParameterChanged(juce::ValueTree&, const juce::Identifier&) { }

void ControllersDataModel::SetOscReceiver(std::unique_ptr<Cadenzo_OscReceiver> receiver)
{
    m_oscReceiver = std::move(receiver);
}

void ControllersDataModel::oscReceiveConnectionChanged(const OscConnectionInfo& connection)
{
    if (m_oscReceiver == nullptr)
        return;
    // setListenPort disconnects first itself, so a port change on an active connection rebinds to
    // the new port.
    if (connection.isActive)
        m_oscReceiver->setListenPort(connection.port);
    else
        m_oscReceiver->disconnect();
}
