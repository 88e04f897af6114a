#pragma once

#include "analysis/ExtraMarkerTrack.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

// A reference bar grid: its own "Beats" tree, beats model and time-signature
// model (attached to that beats model), starting with one 4/4 signature at
// bar 0.
class BarReferenceMarkerTrack : public ExtraMarkerTrack
{
public:
    BarReferenceMarkerTrack();
    ~BarReferenceMarkerTrack() override;

    juce::String getName() const override { return "Reference Bars"; }

    juce::ValueTree& getTree() { return m_tree; }
    BeatsDataModel& getBeatsModel() { return m_beats; }
    TimeSignatureDataModel& getTimeSignatureModel() { return m_timeSignatures; }

private:
    juce::ValueTree m_tree;
    juce::ValueTree m_timeSignatureTree;
    BeatsDataModel m_beats;
    TimeSignatureDataModel m_timeSignatures;

    JUCE_DECLARE_NON_COPYABLE(BarReferenceMarkerTrack)
};
