/*
 * Builds the reference section track's Sections tree and model, linking the model to the song's
 * beats until destruction.
 */
#include "analysis/ExtraSectionMarkerTrack.h"

#include "core/Identifiers.h"

ExtraSectionMarkerTrack::ExtraSectionMarkerTrack(BeatsDataModel* songBeats)
    : m_tree(IDs::Sections)
    , m_sections(m_tree)
{
    m_sections.SetBeatsModel(songBeats);
}

ExtraSectionMarkerTrack::~ExtraSectionMarkerTrack()
{
    m_sections.SetBeatsModel(nullptr);
}
