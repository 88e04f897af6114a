#include "models/ChordMarkerReader.h"

#include "core/Identifiers.h"
#include "models/SongFileValues.h"

ChordMarkerReader::ChordMarkerReader(ChordsDataModel& chords)
    : m_chords(chords)
{
    m_chords.addListener(this);
    listenToTonalTree();
}

ChordMarkerReader::~ChordMarkerReader()
{
    m_tonalTree.removeListener(this);
    m_chords.removeListener(this);
}

void ChordMarkerReader::listenToTonalTree()
{
    // The tonal tree's listener hears every change of the chord list inside it,
    // also the list's replacement.
    m_tonalTree.removeListener(this);
    m_tonalTree = m_chords.GetTree();
    m_tonalTree.addListener(this);
    m_stale = true;
}

void ChordMarkerReader::chordsChanged(juce::ValueTree&, juce::UndoManager*)
{
    // A song binding moves the model to another tonal tree.
    listenToTonalTree();
}

const std::vector<ChordMarkerReader::Marker>& ChordMarkerReader::getMarkers()
{
    refresh();
    return m_markers;
}

bool ChordMarkerReader::areMarkersInTimeOrder()
{
    refresh();
    return m_inTimeOrder;
}

void ChordMarkerReader::refresh()
{
    if (!m_stale)
        return;
    m_stale = false;
    m_markers.clear();
    m_inTimeOrder = true;
    for (const auto& marker : m_chords.GetChordsTree())
    {
        // Markers without a usable start are left out, as the song file's reader drops them.
        const auto start = SongFileValues::toFiniteDouble(marker[IDs::startTime]);
        if (!start.has_value())
            continue;
        if (!m_markers.empty() && *start < m_markers.back().startTime)
            m_inTimeOrder = false;
        m_markers.push_back({ *start, marker[IDs::markerText].toString() });
    }
}
