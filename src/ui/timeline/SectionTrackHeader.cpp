/*
 * Recolours a section track once per hierarchy level by making each level the main one in turn. It
 * also opens the label-set editor so that an applied edit triggers that same recolouring.
 */
#include "ui/timeline/SectionTrackHeader.h"

#include "models/MarkerLabelSet.h"
#include "models/SectionsDataModel.h"
#include "ui/markers/MarkerTrack.h"

SectionTrackHeader::SectionTrackHeader(const juce::String& name, MarkerTrack* track, SectionsDataModel& sections)
    : TrackHeader(name, track)
    , m_sections(sections)
{
}

void SectionTrackHeader::refreshTrackColours()
{
    auto* track = getTrack();
    if (track == nullptr || track->getLabelSet() == nullptr)
        return;
    const int shown = m_sections.GetMainIndex();
    for (int level = 0; level < m_sections.GetNumLevels(); ++level)
    {
        // applyLabelColoursToTrack runs once with each level as the main index, and the level
        // shown before is put back afterwards.
        m_sections.SetMainIndex(level, nullptr);
        track->getLabelSet()->applyLabelColoursToTrack(track);
    }
    m_sections.SetMainIndex(shown, nullptr);
}

void SectionTrackHeader::editLabelSet()
{
    auto* track = getTrack();
    if (track == nullptr || track->getLabelSet() == nullptr)
        return;
    // The editor's callback may run after the header is gone; the safe pointer makes it do nothing
    // in that case.
    juce::Component::SafePointer<SectionTrackHeader> safeThis(this);
    MarkerLabelSetEditor::ShowModalState(
        "Section Label-Color Scheme Editor", track->getLabelSet(), nullptr, this, {},
        [safeThis](int, bool apply, MarkerLabelSet*)
        {
            if (apply && safeThis != nullptr)
                safeThis->refreshTrackColours();
        },
        "Sections", makeEditorContext ? makeEditorContext() : MarkerLabelSetEditorContext {});
}
