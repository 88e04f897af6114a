#pragma once

#include "models/ViewAreaDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The timeline's horizontal scroll bar: its limits are the song, its thumb the
// visible range. Moving the thumb scrolls the view area; it never zooms. The
// model outlives the bar. Message thread only.
class WaveformViewScrollbar : public juce::ScrollBar,
                              private juce::ScrollBar::Listener,
                              private ViewAreaDataModel::Listener
{
public:
    explicit WaveformViewScrollbar(ViewAreaDataModel& viewArea);
    ~WaveformViewScrollbar() override;

private:
    void scrollBarMoved(juce::ScrollBar*, double newRangeStart) override;
    void totalRangeChanged(const juce::Range<double>& range) override;
    void visibleRangeChanged(const juce::Range<double>& range) override;

    ViewAreaDataModel& m_viewArea;
};
