#pragma once

#include "analysis/AnalysisWorkArea.h"
#include "models/BeatsDataModel.h"
#include "models/TransportModel.h"
#include "models/ViewAreaDataModel.h"
#include "ui/timeline/PlayheadMarker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The bar and beat row at the top of the timeline: bar numbers, bar lines and
// beat ticks over the visible range, or a time ruler before any bars exist. Its
// menu halves, doubles and shifts the grid, adds and deletes bars and saves the
// beats file. It decides which bars are labelled; every BarLineDrawer draws
// exactly those. The models are owned elsewhere and outlive the track. Message
// thread only.
class BarTrack : public juce::Component,
                 private ViewAreaDataModel::Listener,
                 private TransportModel::Listener,
                 private BeatsDataModel::Listener
{
public:
    // Menu results besides the four grid commands.
    enum MenuItem
    {
        editBarTimesItem = 9,
        editFixedBpmItem = 10,
        saveBeatsFileItem = 11,
        barEditorItem = 12,
        addBarItem = 13,
        deleteBarItem = 14,
        halveBpmItem = 0x301020,
        doubleBpmItem = 0x301021,
        shiftBeatsLeftItem = 0x301022,
        shiftBeatsRightItem = 0x301023,
    };

    // Hears where a marker being dragged is, to draw a reference line there.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void dragReferenceLineChanged(bool visible, double seconds) = 0;
    };

    BarTrack(ViewAreaDataModel& viewArea, TransportModel& transport, BeatsDataModel& beats);
    ~BarTrack() override;

    // The song's undo manager (not owned); edits are unrecorded without one.
    void setUndoManager(juce::UndoManager* undoManager) { m_undoManager = undoManager; }
    juce::UndoManager* getUndoManager() const { return m_undoManager; }
    // Called from the destructor, so that the owner forgets the track.
    std::function<void(juce::Component*)> onDeleted;
    // Opens the bar editor for the loop region; none: the item is refused.
    std::function<void()> onShowBarEditor;
    // Whether an analysis runs (the grid edits are then refused); none: idle.
    std::function<bool()> isAnalysisRunning;

    // Both edit modes off, nothing selected, the beats' listeners told again.
    void resetEditState();
    BarTrackEditState& getEditState() { return m_editState; }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }
    void showDragReferenceLine(bool visible);
    void setDragReferenceTime(double seconds);

    // Written by each paint: the first labelled bar and the label step.
    int getFirstLabelledBar() const { return m_firstLabelledBar; }
    int getLabelStep() const { return m_labelStep; }
    int getBarZoneHeight() const { return m_barZoneHeight; }
    // The colour of the bar lines in the current edit mode.
    juce::Colour getLineColour() const;

    // The context menu for a press at the position (remembered for its items).
    juce::PopupMenu buildContextMenu(juce::Point<int> pressPosition);
    void handleMenuResult(int result);
    bool canHalveBpm() const;
    bool canDoubleBpm() const;
    bool isIdle() const { return !(isAnalysisRunning && isAnalysisRunning()); }

    ViewAreaDataModel& getViewArea() const { return m_viewArea; }
    BeatsDataModel& getBeats() const { return m_beats; }
    PlayheadMarker& getPlayheadMarker() { return m_playhead; }

    // Tick spacing of the minutes ruler (before any beat result) and of the
    // seconds ruler (a result without bars), for a visible length over a width.
    static double minutesRulerStep(double visibleLength, int width);
    static double secondsRulerStep(double visibleLength, int width);
    // Whether the last paint drew beat ticks.
    bool drewBeatTicks() const { return m_drewBeatTicks; }

    float timeToX(double seconds) const;
    double xToTime(float x) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void paintMinutesRuler(juce::Graphics& g, juce::Colour colour);
    void paintSecondsRuler(juce::Graphics& g, juce::Colour colour);
    void paintBars(juce::Graphics& g, const BeatTimings& bars);
    void drawRulerLabel(juce::Graphics& g, float x, const juce::String& text);
    bool addBarAtPress();
    void deleteBarAtPress();
    void saveBeatsFile();
    void runGridEdit(const juce::String& name, const std::function<bool(juce::UndoManager*)>& edit);

    void visibleRangeChanged(const juce::Range<double>&) override;
    void selectedRangeChanged(const juce::Range<float>& range) override;
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool) override;

    ViewAreaDataModel& m_viewArea;
    TransportModel& m_transport;
    BeatsDataModel& m_beats;
    juce::UndoManager* m_undoManager = nullptr;
    PlayheadMarker m_playhead;
    juce::ListenerList<Listener> m_listeners;

    BarTrackEditState m_editState;
    BarSelection m_selectedBars;
    juce::Range<float> m_selectionRange;
    juce::Point<int> m_pressPosition;
    int m_barZoneHeight = 10;
    int m_firstLabelledBar = 1;
    int m_labelStep = 0;
    bool m_beatsReceived = false;
    bool m_drewBeatTicks = false;
    bool m_dragReferenceVisible = false;
    double m_dragReferenceTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE(BarTrack)
};
