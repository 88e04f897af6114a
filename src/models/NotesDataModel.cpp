/*
 * Answers position queries over a song's note markers by scanning the "Marker" children of the
 * held tree in order and reading their start and end times in single precision. The model starts
 * on an empty tree of its own. SetTree moves it to a song's tree and tells the listeners, and from
 * then on every query reads that tree as it stands. GetMarkerIndexAtTime does the search that the
 * previous and next lookups build on.
 */
#include "models/NotesDataModel.h"

#include "core/Identifiers.h"

#include <cmath>

NotesDataModel::NotesDataModel()
    : m_tree(IDs::Markers)
{
    m_tree.addListener(this);
}

NotesDataModel::~NotesDataModel()
{
    m_tree.removeListener(this);
}

void NotesDataModel::SetTree(juce::ValueTree markers, juce::UndoManager* undoManager)
{
    // The listener leaves the old tree before the swap, so edits to that tree no longer reach this
    // model.
    m_tree.removeListener(this);
    m_tree = std::move(markers);
    m_tree.addListener(this);
    m_listeners.call([this, undoManager](Listener& l) { l.markersChanged(m_tree, undoManager); });
}

// Starts are compared in single precision, as the marker track places them.
float NotesDataModel::markerStart(int index) const
{
    return static_cast<float>(static_cast<double>(m_tree.getChild(index).getProperty(IDs::startTime)));
}

int NotesDataModel::GetMarkerIndexAtTime(double time) const
{
    const int count = m_tree.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        const double start = markerStart(i);
        // Markers clearly before the time are passed over, and the scan stops at the first one at
        // the time or after it. With starts 1, 3, 5 and time 4 it stops at index 2 and returns 1.
        if (start <= time && std::abs(start - time) >= timeTolerance)
            continue;
        return std::abs(start - time) < timeTolerance ? i : i - 1;
    }
    return count - 1;
}

juce::Range<float> NotesDataModel::GetMarkerRange(int index) const
{
    if (index < 0 || index >= m_tree.getNumChildren())
        return {};
    const auto marker = m_tree.getChild(index);
    return { markerStart(index), static_cast<float>(static_cast<double>(marker.getProperty(IDs::endTime))) };
}

double NotesDataModel::GetPreviousMarkerStart(bool stopAtStart, double time) const
{
    if (m_tree.getNumChildren() == 0)
        return 0.0;

    const int index = GetMarkerIndexAtTime(time);
    if (index == -1 && stopAtStart)
        return 0.0;

    const double start = markerStart(std::max(index, 0));
    if (std::abs(start - time) >= timeTolerance)
        return start;

    // At a marker's start: step back to the one before.
    if (index < 1)
        return stopAtStart ? 0.0 : static_cast<double>(markerStart(0));
    return markerStart(index - 1);
}

double NotesDataModel::GetNextMarkerStart(double time) const
{
    const int count = m_tree.getNumChildren();
    if (count == 0)
        return 0.0;

    int index = GetMarkerIndexAtTime(time);
    if (index < count - 1)
        ++index;
    return markerStart(index);
}
