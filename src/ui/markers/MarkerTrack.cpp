#include "ui/markers/MarkerTrack.h"

#include "core/Identifiers.h"

MarkerTrack::MarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                         BeatsDataModel& beats, MarkerTrackTexts texts)
    : m_markersTree(markersTree)
    , m_factory(std::move(factory))
    , m_viewArea(viewArea)
    , m_beats(beats)
    , m_texts(std::move(texts))
{
    setName(m_texts.trackName);
}

MarkerTrack::~MarkerTrack() = default;

void MarkerTrack::setMarkersTree(const juce::ValueTree& markersTree, juce::UndoManager* undoManager)
{
    m_markersTree = markersTree;
    m_undoManager = undoManager;
    repaint();
}

juce::Array<juce::ValueTree> MarkerTrack::getMarkerStates() const
{
    juce::Array<juce::ValueTree> states;
    for (const auto& child : m_markersTree)
        if (child.hasType(IDs::Marker))
            states.add(child);
    return states;
}

void MarkerTrack::paint(juce::Graphics& g)
{
    if (m_texts.colourId != 0)
        g.fillAll(findColour(m_texts.colourId));
}
