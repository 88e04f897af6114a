#pragma once

#include <juce_data_structures/juce_data_structures.h>

// A tree listener for models and bound controls that only care about property
// changes: every property change goes to dataModelPropertyChanged, the other
// tree callbacks do nothing.
class DataModelListener : public juce::ValueTree::Listener
{
public:
    ~DataModelListener() override = default;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { }
    void valueTreeParentChanged(juce::ValueTree&) override { }
    void valueTreeRedirected(juce::ValueTree&) override { }

    virtual void dataModelPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) = 0;
};
