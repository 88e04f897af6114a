#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class ExtraMarkerTrack;

// The bar track's edit state as the bar-grid commands change it.
struct BarTrackEditState
{
    bool barEditMode = false;
    bool fixedBpmEditMode = false;
    // Index of the bar line being dragged, -1 for none.
    int draggedBar = -1;
    // Set whenever an edit mode is entered.
    bool editModeEntered = false;
};

// What the analyses and the analysis commands use of the main window's work
// area. Each track may be missing; the defaults do what a missing track does.
class AnalysisWorkArea
{
public:
    virtual ~AnalysisWorkArea() = default;

    // Shows a reference track under the key; the work area keeps it.
    virtual void addExtraTrack(std::shared_ptr<ExtraMarkerTrack> track, const juce::String& key) = 0;
    // Drops a reference track; a null pointer changes nothing.
    virtual void removeExtraTrack(const std::shared_ptr<ExtraMarkerTrack>& track) = 0;

    // The time-signature track deletes every marker it may delete.
    virtual void deleteTimeSignatureMarkers() { }
    // The chord track replaces chord qualities by simpler ones ("simplify
    // chords", undoable).
    virtual void simplifyChords() { }
    // The chord track moves its chords onto beats, in the current transaction.
    virtual void tidyChordsToBeats() { }

    // The bar track's state; none without a bar track.
    virtual BarTrackEditState* getBarTrackEditState() { return nullptr; }
    virtual void repaintBarTrack() { }
    // Opens the bar track's editor for the bars of the loop region.
    virtual void showBarEditorForLoopedRegions() { }
};
