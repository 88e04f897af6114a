/*
 * Draws the playhead handle as a filled pentagon and slides it sideways with a transform, mapping
 * the transport's playhead time into the bar track's visible range. It registers with the
 * transport when built and leaves when destroyed; both resizing and playhead changes call placeAt.
 */
#include "ui/timeline/PlayheadMarker.h"

#include "models/ViewAreaDataModel.h"
#include "ui/look/ThemeColours.h"
#include "ui/timeline/BarTrack.h"

PlayheadMarker::PlayheadMarker(TransportModel& transport, BarTrack& barTrack)
    : m_transport(transport)
    , m_barTrack(barTrack)
{
    setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    setPaintingIsUnclipped(true);
    m_transport.addListener(this);
}

PlayheadMarker::~PlayheadMarker()
{
    m_transport.removeListener(this);
}

void PlayheadMarker::resized()
{
    const float a = static_cast<float>(std::max(getWidth() - 2, 0));
    const float h = static_cast<float>(std::max(getHeight() - 2, 0));
    // The sides drop to 40% of the inner height and then taper to the tip; e.g. a height of 12
    // gives h 10 and s 5.
    const float s = 1.0f + 0.4f * h;
    m_outline.clear();
    m_outline.setUsingNonZeroWinding(true);
    m_outline.startNewSubPath(1.0f, 1.0f);
    m_outline.lineTo(a + 1.0f, 1.0f);
    m_outline.lineTo(a + 1.0f, s);
    m_outline.lineTo(a / 2.0f + 1.0f, h + 1.0f);
    m_outline.lineTo(1.0f, s);
    m_outline.closeSubPath();
    placeAt(m_transport.GetPlayheadTime());
}

void PlayheadMarker::placeAt(double seconds)
{
    const auto visible = m_barTrack.getViewArea().visibleRange().get();
    const double w = m_barTrack.getWidth();
    const double length = visible.getLength();
    // Moving back by half the width centres the tip, and then the time is mapped. With a track
    // width of 1000 and a visible range of 10–20 s, a time of 15 s adds 500. A zero width or an
    // empty range keeps only the offset.
    double tx = 2.0 - getWidth() / 2;
    if (w >= 1.0 && length > 0.0)
        tx += w * seconds / length - visible.getStart() * w / length;
    setTransform(juce::AffineTransform::translation(static_cast<float>(tx), 0.0f));
}

void PlayheadMarker::paint(juce::Graphics& g)
{
    if (g.getClipBounds().isEmpty() || m_outline.isEmpty())
        return;
    g.setColour(findColour(ThemeColours::playhead).withAlpha(1.0f));
    g.fillPath(m_outline);
    g.setColour(juce::Colours::black);
    g.strokePath(m_outline, juce::PathStrokeType(1.0f));
}
