/*
 * Builds the reference track's own beats and time-signature trees, seeds the signature tree with a
 * 4/4 marker at bar 0, links the two models, and unlinks them on destruction.
 */
#include "analysis/BarReferenceMarkerTrack.h"

#include "core/Identifiers.h"

BarReferenceMarkerTrack::BarReferenceMarkerTrack()
    : m_tree(IDs::Beats)
    , m_timeSignatureTree(IDs::TimeSigs)
    , m_beats(m_tree)
{
    TimeSignature first;
    first.numerator = 4;
    first.barNumber = 0;
    first.addedBar = false;
    m_timeSignatureTree.appendChild(TimeSignatureDataModel::CreateMarkerTree(first), nullptr);
    m_beats.SetTimeSignatureModel(&m_timeSignatures);
    m_timeSignatures.SetTree(m_timeSignatureTree, nullptr);
}

BarReferenceMarkerTrack::~BarReferenceMarkerTrack()
{
    m_beats.SetTimeSignatureModel(nullptr);
}
