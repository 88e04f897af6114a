#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The song's note markers: free text labels on the time line ("Marker"
// children of a "Markers" tree, in time order) used to jump and to move the
// loop from note to note. The note-marker track edits them; this model only
// holds the tree and answers position queries. Message thread only.
class NotesDataModel : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The note markers now live in this tree.
        virtual void markersChanged(juce::ValueTree& markers, juce::UndoManager* undoManager) { }
    };

    // Marker starts closer than this to a time count as at that time.
    static constexpr double timeTolerance = 0.00001;

    NotesDataModel();
    ~NotesDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    int GetNumMarkers() const { return m_tree.getNumChildren(); }

    // Moves the model to a song's "Markers" tree and tells every listener.
    void SetTree(juce::ValueTree markers, juce::UndoManager* undoManager);

    // Index of the marker at or before the time (a start within the tolerance
    // counts as at it); -1 before the first marker and without markers.
    int GetMarkerIndexAtTime(double time) const;
    // Start and end of the marker; (0, 0) for an index outside the list.
    juce::Range<float> GetMarkerRange(int index) const;
    // Start of the marker before the time: inside a marker its own start, at a
    // marker's start the one before. Before the first marker (or at its start)
    // 0 when stopAtStart is set, else the first marker's start.
    double GetPreviousMarkerStart(bool stopAtStart, double time) const;
    // Start of the next marker after the time; the last marker's own start when
    // none follows; 0 without markers.
    double GetNextMarkerStart(double time) const;

    // The model answers queries from the tree as it stands, so it has nothing
    // to do on tree changes.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { }
    void valueTreeParentChanged(juce::ValueTree&) override { }

private:
    float markerStart(int index) const;

    juce::ValueTree m_tree;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(NotesDataModel)
};
