/*
 * Passes a property change on only when both the tree and the property are the bound pair; every
 * other change is dropped.
 */
#include "models/DataModelListenerForID.h"

DataModelListenerForID::DataModelListenerForID(juce::ValueTree tree, const juce::Identifier& property)
    : m_boundTree(std::move(tree))
    , m_boundProperty(property)
{
}

void DataModelListenerForID::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == m_boundTree && property == m_boundProperty)
        dataModelPropertyChanged(tree, property);
}
