#pragma once

#include "models/BeatsDataModel.h"
#include "models/ViewAreaDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BarTrack;
class TransportModel;

// Draws the bar track's bar lines (exactly the bars it labels) and the snapping
// grid inside each bar into the view that owns it, over the view's full height,
// and repaints that view when the range, the bars or the grid settings change.
// Called from the owner's paint. The models and the bar track outlive it.
// Message thread only.
class BarLineDrawer : private ViewAreaDataModel::Listener, private BeatsDataModel::Listener
{
public:
    BarLineDrawer(juce::Component& owner, BarTrack* barTrack, ViewAreaDataModel& viewArea, TransportModel& transport,
                  BeatsDataModel& beats, int autoGridMode);
    ~BarLineDrawer() override;

    void drawBarLines(juce::Graphics& g) const;

    int getSnappingMode() const { return m_snappingMode; }
    bool isGridShown() const { return m_showGrid; }

private:
    void visibleRangeChanged(const juce::Range<double>&) override { m_owner.repaint(); }
    void zoomRefPointChanged(ZoomRefPoint) override { m_owner.repaint(); }
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool) override { m_owner.repaint(); }
    void snappingChanged(SnappingValue value) override;
    void showGridChanged(bool shown) override;
    int gridDivisions(int numerator, int denominator, int mode) const;

    juce::Component& m_owner;
    BarTrack* m_barTrack = nullptr;
    ViewAreaDataModel& m_viewArea;
    BeatsDataModel& m_beats;
    int m_snappingMode = static_cast<int>(SnappingValue::Bar);
    int m_autoGridMode = static_cast<int>(SnappingValue::Auto);
    bool m_showGrid = true;
};
