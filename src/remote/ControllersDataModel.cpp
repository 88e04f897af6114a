#include "remote/ControllersDataModel.h"

#include "core/Identifiers.h"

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
    m_tree = controllerTree.isValid() ? std::move(controllerTree) : juce::ValueTree(IDs::ControllerData);
    m_sendingMessagesEnabled.referTo(m_tree, IDs::sendingMessagesEnabled, nullptr, true);
    m_tree.addListener(this);

    m_listeners.call([this, undoManager](Listener& l) { l.controllerTreeReplaced(m_tree, undoManager); });
}

void ControllersDataModel::dspParameterChanged(juce::ValueTree&, const juce::Identifier&) { }
