#pragma once

#include "models/TimeSignature.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>
#include <vector>

class BeatsDataModel;

// "3/4" and the like, without leading zeros.
std::string timeSignatureToText(int numerator, int denominator);

// The time signatures of the current song: "Marker" children of a "TimeSigs" tree,
// in ascending start-time order. Answers which signature is in effect at a time,
// keeps the markers on the bar lines of the beats model and tells its listeners
// when the signatures change. Message thread only.
class TimeSignatureDataModel : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The undo manager is the one SetTree was given, or none from
        // NotifyTimeSignaturesChanged; a receiver that gets none uses its own.
        virtual void timeSignaturesChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) { }
    };

    TimeSignatureDataModel();
    ~TimeSignatureDataModel() override;

    // The numerators and denominators the model accepts; others are brought into range.
    static constexpr int minNumerator = 1;
    static constexpr int maxNumerator = 16;
    static bool isAllowedDenominator(int denominator);

    void SetBeatsModel(BeatsDataModel* beatsModel);
    BeatsDataModel* GetBeatsModel() const { return m_beatsModel; }

    juce::ValueTree& GetTree() { return m_tree; }
    int GetNumMarkers() const { return m_tree.getNumChildren(); }

    // Index of the marker in effect at the time; 0 at or before the first marker, -1
    // with no markers and a time after 0. Callers treat any index outside the list as
    // no marker.
    int GetMarkerIndexAtTime(double time) const;

    // A marker's values. A piece of "markerText" that is not a number reads as 4, a
    // numerator outside 1..16 is brought into it and a denominator other than 2, 4, 8
    // or 16 reads as 4, so no reader ever divides by zero.
    static TimeSignature ReadTimeSignature(const juce::ValueTree& marker);

    // One record per marker; of markers within the time tolerance of each other the
    // first one's values are used for all of them.
    std::vector<TimeSignature> GetTimeSignatures() const;

    // Signature in effect at the time; 4/4 with bar number 1 without markers. Does
    // not allocate once the marker cache is built.
    TimeSignature GetTimeSignatureAtTime(double time) const;
    int GetBeatsPerBarAtTime(double time) const;
    // Start of the next marker, or the song length when none follows.
    double GetNextChangeTime(double time) const;

    static juce::ValueTree CreateMarkerTree(const TimeSignature& record);

    // Writes the record into the marker in effect at its start time (never inserts),
    // through the undo manager when one is given.
    void SetTimeSignature(const TimeSignature& record, bool notify, juce::UndoManager* undoManager = nullptr);
    void NotifyTimeSignaturesChanged();
    void SetTree(juce::ValueTree tree, juce::UndoManager* undoManager);

    // Moves every marker onto a bar line of the beats model, by bar number or by
    // time, and removes markers that no bar line holds.
    void AlignMarkersToBars(bool byBarNumber, juce::UndoManager* undoManager);

    // Puts the markers back as a saved copy of the tree holds them, without undo.
    // Keeps the live tree (the one in the song) and its marker objects where it can,
    // so earlier undo steps that point at them still find them.
    void RestoreMarkers(const juce::ValueTree& savedCopy);

    // Bumped whenever the markers change, so the beats model knows when beat times
    // derived from them are stale.
    uint32_t GetRevision() const { return m_revision; }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // Edits that bypass the model (undo and redo of marker edits among them) still
    // reach the caches through these.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override;
    void valueTreeRedirected(juce::ValueTree&) override;

private:
    void invalidateCaches();
    void ensureMarkerCache() const;

    juce::ValueTree m_tree;
    juce::ListenerList<Listener> m_listeners;
    BeatsDataModel* m_beatsModel = nullptr;

    // Each marker's own record, in tree order, for the look-ups by time.
    mutable std::vector<TimeSignature> m_markerCache;
    mutable bool m_markerCacheValid = false;
    // The list GetTimeSignatures hands out, rebuilt when empty.
    mutable std::vector<TimeSignature> m_recordCache;
    uint32_t m_revision = 0;

    JUCE_DECLARE_NON_COPYABLE(TimeSignatureDataModel)
};
