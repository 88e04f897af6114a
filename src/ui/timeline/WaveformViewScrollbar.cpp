/*
 * Keeps the timeline's horizontal JUCE scroll bar and the view area in step both ways. The
 * constructor copies the view area's total and visible ranges into the bar without notifying, and
 * the view area's range callbacks push later changes into the bar. A moved thumb scrolls the view
 * area to the thumb's start.
 */
#include "ui/timeline/WaveformViewScrollbar.h"

WaveformViewScrollbar::WaveformViewScrollbar(ViewAreaDataModel& viewArea)
    : juce::ScrollBar(false)
    , m_viewArea(viewArea)
{
    addListener(this);
    setRangeLimits(m_viewArea.totalRange().get(), juce::dontSendNotification);
    setCurrentRange(m_viewArea.visibleRange().get(), juce::dontSendNotification);
    setAutoHide(false);
    m_viewArea.addListener(this);
}

WaveformViewScrollbar::~WaveformViewScrollbar()
{
    m_viewArea.removeListener(this);
    removeListener(this);
}

void WaveformViewScrollbar::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    // Only the new start is passed on, so a move changes the position but never the visible
    // length.
    m_viewArea.ScrollTo(newRangeStart);
}

void WaveformViewScrollbar::totalRangeChanged(const juce::Range<double>& range)
{
    setRangeLimits(range, juce::sendNotificationAsync);
}

void WaveformViewScrollbar::visibleRangeChanged(const juce::Range<double>& range)
{
    setCurrentRange(range, juce::sendNotificationAsync);
}
