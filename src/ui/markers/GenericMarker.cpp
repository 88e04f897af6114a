#include "ui/markers/GenericMarker.h"

#include "core/Identifiers.h"

GenericMarker::GenericMarker(const juce::ValueTree& markerNode, MarkerTrack* owner)
    : m_node(markerNode)
    , m_owner(owner)
{
    readNode();
    m_node.addListener(this);
}

GenericMarker::~GenericMarker()
{
    m_node.removeListener(this);
}

void GenericMarker::readNode()
{
    m_startTime = m_node.getProperty(IDs::startTime, 0.0);
    m_endTime = m_node.getProperty(IDs::endTime, m_startTime);
    m_text = m_node.getProperty(IDs::markerText).toString();
    m_colour
        = juce::Colour(static_cast<juce::uint32>(static_cast<juce::int64>(m_node.getProperty(IDs::markerColor, 0))));
}

void GenericMarker::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != m_node)
        return;
    if (property == IDs::startTime || property == IDs::endTime || property == IDs::markerText
        || property == IDs::markerColor)
    {
        readNode();
        markerChanged();
    }
}
