#pragma once

#include "models/LabelColourableTrack.h"
#include "ui/markers/GenericMarker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BarTrack;
class BeatsDataModel;
class MarkerLabelSet;
class ViewAreaDataModel;

// The texts and colours a marker track of one kind is built with: the track's
// name (shown in the label-colour editor's title), the name of one marker, an
// optional third text, the track's background colour id and its label-colour
// scheme (shared with the other tracks of its kind; may be null).
struct MarkerTrackTexts
{
    juce::String trackName;
    juce::String markerName;
    juce::String extraText;
    int colourId = 0;
    std::shared_ptr<MarkerLabelSet> labelSet;
};

// One marker track of the timeline: the markers of one parent tree laid out
// over the view area's visible range. The work area creates it, hands it its
// bar track once and rebinds it whenever the song's marker tree changes. The
// models are owned elsewhere and outlive the track. Message thread only.
class MarkerTrack : public juce::Component, public LabelColourableTrack
{
public:
    MarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                BeatsDataModel& beats, MarkerTrackTexts texts);
    ~MarkerTrack() override;

    // Called once by the owner right after construction.
    virtual void initialiseTrack() { }
    // Remembers the bar track whose grid the track follows.
    virtual void setBarTrack(BarTrack* barTrack) { m_barTrack = barTrack; }
    BarTrack* getBarTrack() const { return m_barTrack; }

    // Binds the track to another parent tree of markers; a null undo manager
    // makes its edits unrecorded.
    virtual void setMarkersTree(const juce::ValueTree& markersTree, juce::UndoManager* undoManager);
    const juce::ValueTree& getMarkersTree() const { return m_markersTree; }

    const juce::String& getTrackName() const { return m_texts.trackName; }
    const juce::String& getMarkerName() const { return m_texts.markerName; }
    const juce::String& getExtraText() const { return m_texts.extraText; }
    int getTrackColourId() const { return m_texts.colourId; }
    std::shared_ptr<MarkerLabelSet> getLabelSet() const { return m_texts.labelSet; }

    ViewAreaDataModel& getViewArea() const { return m_viewArea; }
    BeatsDataModel& getBeats() const { return m_beats; }
    const MarkerFactory& getMarkerFactory() const { return m_factory; }

    juce::Array<juce::ValueTree> getMarkerStates() const override;
    juce::UndoManager* getUndoManager() const override { return m_undoManager; }
    void repaintMarkers() override { repaint(); }

    void paint(juce::Graphics& g) override;

private:
    juce::ValueTree m_markersTree;
    juce::UndoManager* m_undoManager = nullptr;
    MarkerFactory m_factory;
    ViewAreaDataModel& m_viewArea;
    BeatsDataModel& m_beats;
    MarkerTrackTexts m_texts;
    BarTrack* m_barTrack = nullptr;

    JUCE_DECLARE_NON_COPYABLE(MarkerTrack)
};
