#pragma once

#include "models/ChordsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// The chord markers of the song as the piano bar follows them: the start time
// and chord label of each marker in the chords model's list, in list order,
// whether their starts ascend, and the transposition the chords are shown
// with. The list is read again on the first look after any change to the
// chords model's tree. Message thread only.
class ChordMarkerReader : public ChordsDataModel::Listener, public juce::ValueTree::Listener
{
public:
    struct Marker
    {
        double startTime = 0.0;
        juce::String label;
    };

    explicit ChordMarkerReader(ChordsDataModel& chords);
    ~ChordMarkerReader() override;

    const std::vector<Marker>& getMarkers();
    // True when every marker starts no earlier than the one before it.
    bool areMarkersInTimeOrder();
    // The semitones the chords are shown (and played) transposed by.
    int getTransposition() const { return m_chords.GetEffectiveTranspose(); }

    void chordsChanged(juce::ValueTree& chords, juce::UndoManager* undoManager) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { m_stale = true; }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { m_stale = true; }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { m_stale = true; }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { m_stale = true; }
    void valueTreeRedirected(juce::ValueTree&) override { m_stale = true; }

private:
    void listenToTonalTree();
    void refresh();

    ChordsDataModel& m_chords;
    juce::ValueTree m_tonalTree;
    std::vector<Marker> m_markers;
    bool m_inTimeOrder = true;
    bool m_stale = true;

    JUCE_DECLARE_NON_COPYABLE(ChordMarkerReader)
};
