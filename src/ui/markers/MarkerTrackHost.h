#pragma once

#include "models/BarBeat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MarkerTrack;

// What a marker track needs of the work area that holds it: the bar track's
// drag reference line, the bar lines drawn over the track, the bar grid, the
// waveform view that takes wheel and pinch gestures, and a few application
// states. Every operation has a harmless default, so a track without a work
// area (a test, a reference track) still works.
class MarkerTrackHost
{
public:
    virtual ~MarkerTrackHost() = default;

    virtual bool hasBarTrack() const { return false; }
    virtual void showDragReferenceLine(bool) { }
    virtual void setDragReferenceTime(double) { }
    virtual void drawBarLines(juce::Graphics&, MarkerTrack&) { }

    // The bar lines of the song in time order, one entry per bar.
    virtual std::vector<BarBeat> getBars() const { return {}; }

    // Passes a wheel or pinch gesture to the waveform view; false when there is none.
    virtual bool forwardMouseWheel(const juce::MouseEvent&, const juce::MouseWheelDetails&) { return false; }
    virtual bool forwardMouseMagnify(const juce::MouseEvent&, float) { return false; }

    // The application's command states may have changed.
    virtual void commandStatusChanged() { }

    virtual bool isPlaying() const { return false; }

    // For the section copy-and-paste items of the menu: whether the work
    // area's chord or note-marker track holds copied markers, what the main
    // viewer shows (2 = the pitch viewer) and whether the pitch viewer can
    // paste notes for the command.
    virtual bool chordTrackHasClipboard() const { return false; }
    virtual bool noteTrackHasClipboard() const { return false; }
    virtual int getMainViewerDisplaying() const { return 0; }
    virtual bool canPastePitchNotes(int) const { return false; }
    // Zooms the view to the section or the notes at the time.
    virtual void zoomViewToFit(int, double) { }
    // "DevMode" of the settings.
    virtual int getDevMode() const { return 0; }

    // Window positions kept in the settings under the window's key.
    virtual juce::String getWindowPosition(const juce::String& key) const { return storedPositions.getValue(key, {}); }
    virtual void setWindowPosition(const juce::String& key, const juce::String& position)
    {
        storedPositions.set(key, position);
    }

private:
    juce::StringPairArray storedPositions;
};
