/*
 * Builds the reference chord track's own Tonal tree and binds its chords model to that tree.
 */
#include "analysis/ChordReferenceMarkerTrack.h"

#include "core/Identifiers.h"

ChordReferenceMarkerTrack::ChordReferenceMarkerTrack()
    : m_tree(IDs::Tonal)
    , m_chords(m_tree)
{
}
