#pragma once

#include "analysis/ExtraMarkerTrack.h"
#include "models/SectionsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

class BeatsDataModel;

// A reference section track: its own "Sections" tree and sections model,
// which follows the song's bar grid.
class ExtraSectionMarkerTrack : public ExtraMarkerTrack
{
public:
    explicit ExtraSectionMarkerTrack(BeatsDataModel* songBeats);
    ~ExtraSectionMarkerTrack() override;

    juce::String getName() const override { return "Reference Sections"; }

    juce::ValueTree& getTree() { return m_tree; }
    SectionsDataModel& getSectionsModel() { return m_sections; }

private:
    juce::ValueTree m_tree;
    SectionsDataModel m_sections;

    JUCE_DECLARE_NON_COPYABLE(ExtraSectionMarkerTrack)
};
