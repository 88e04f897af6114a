/*
 * A marker track for song sections, or for sub-sections when subSections is true. That flag
 * chooses its title, kind name and kind, and the track also keeps a reference to the transport for
 * its users.
 */
#pragma once

#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

class TransportModel;

// The section track, and with subSections set the sub-section track.
class SectionMarkerTrack : public MarkerTrack
{
public:
    SectionMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                       BeatsDataModel& beats, TransportModel& transport, bool subSections,
                       std::shared_ptr<MarkerLabelSet> labelSet = {})
        : MarkerTrack(markersTree, std::move(factory), viewArea, beats,
                      { subSections ? "Sub-structure" : "Structure",
                        subSections ? "Sub-section" : "Section",
                        {},
                        ThemeColours::sectionTrackBackgroundColourId,
                        std::move(labelSet),
                        true })
        , m_transport(transport)
        , m_subSections(subSections)
    {
        // The kind chosen here turns on the section items of the context menu, such as Zoom to fit
        // Section and the copy/paste submenus.
        setKind(subSections ? Kind::SubSection : Kind::Section);
    }

    TransportModel& getTransport() const { return m_transport; }
    bool isSubSectionTrack() const { return m_subSections; }

private:
    // Held by reference, so the transport must outlive the track.
    TransportModel& m_transport;
    bool m_subSections = false;
};
