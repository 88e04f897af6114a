/*
 * Declares a reference chord track that owns a Tonal value tree and a chords model built over it,
 * and hands both out by reference to whoever fills or shows them.
 */
#pragma once

#include "analysis/ExtraMarkerTrack.h"
#include "models/ChordsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

// A reference chord track: its own "Tonal" tree and chords model.
class ChordReferenceMarkerTrack : public ExtraMarkerTrack
{
public:
    ChordReferenceMarkerTrack();
    ~ChordReferenceMarkerTrack() override = default;

    juce::String getName() const override { return "Reference Chords"; }

    juce::ValueTree& getTree() { return m_tree; }
    ChordsDataModel& getChordsModel() { return m_chords; }

private:
    juce::ValueTree m_tree;
    // Declared after m_tree, so the tree already exists when this model is constructed over it.
    ChordsDataModel m_chords;

    JUCE_DECLARE_NON_COPYABLE(ChordReferenceMarkerTrack)
};
