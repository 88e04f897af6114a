#pragma once

#include "ui/timeline/TrackHeader.h"

class SectionsDataModel;

// The header of the section and sub-section tracks: recolouring goes through
// every level of the section hierarchy, not only the one shown.
class SectionTrackHeader : public TrackHeader
{
public:
    SectionTrackHeader(const juce::String& name, MarkerTrack* track, SectionsDataModel& sections);

    void refreshTrackColours() override;
    void editLabelSet() override;

private:
    SectionsDataModel& m_sections;
};
