#pragma once

#include "models/DataModelListener.h"

// A DataModelListener for one property of one tree: changes of anything else
// are dropped, so a control bound to a property can listen to a busy tree.
// It does not register itself; its owner adds it to the tree and removes it.
class DataModelListenerForID : public DataModelListener
{
public:
    DataModelListenerForID(juce::ValueTree tree, const juce::Identifier& property);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree& getBoundTree() { return m_boundTree; }
    const juce::Identifier& getBoundProperty() const { return m_boundProperty; }

private:
    juce::ValueTree m_boundTree;
    juce::Identifier m_boundProperty;
};
