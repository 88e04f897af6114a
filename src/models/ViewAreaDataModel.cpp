/*
 * Holds the waveform view's total and visible time ranges and its scroll and zoom settings in one
 * value tree, and turns each property change into a typed Listener call while no song binding is
 * in progress. Two values live outside the tree: the visible length, floored at minVisibleLength
 * and announced on its own, and the zoom factor, the visible width over the total length.
 * SetVisibleRange and ScrollTo shift a requested span so that it fits the total range.
 * AutoScrollToPlayhead chooses a new view start from the playhead according to the auto-scroll
 * type, asking the transport through its narrow interface whether it plays or loops.
 */
#include "models/ViewAreaDataModel.h"

#include "core/Identifiers.h"
#include "core/RefreshAndNotify.h"
#include "models/TransportStateInterface.h"

#include <cmath>

namespace
{

// The zone as single-precision constants widened, as the settings store it.
const juce::Range<double> defaultJumpScrollZone { static_cast<double>(0.1f), static_cast<double>(0.9f) };

} // namespace

ViewAreaDataModel::ViewAreaDataModel()
    : m_tree(IDs::WaveView)
{
    m_totalRange.referTo(m_tree, IDs::totalRange, nullptr, {});
    m_visibleRange.referTo(m_tree, IDs::visibleRange, nullptr, {});
    m_autoScrollType.referTo(m_tree, IDs::autoScrollType, nullptr, static_cast<int>(AutoScrollType::Jump));
    m_zoomRefPoint.referTo(m_tree, IDs::zoomRefPoint, nullptr, static_cast<int>(ZoomRefPoint::ViewLeft));
    m_jumpScrollZone.referTo(m_tree, IDs::jumpScrollZone, nullptr, defaultJumpScrollZone);
    m_playheadConstant.referTo(m_tree, IDs::playheadConstant, nullptr, 0.5f);
    m_mouseWheelAction.referTo(m_tree, IDs::mouseWheelAction, nullptr, static_cast<int>(MouseWheelAction::Zoom));
    // The visible length is floored even before a song is bound.
    m_visibleLength = std::max(m_visibleRange.get().getLength(), minVisibleLength);
    m_tree.addListener(this);
}

ViewAreaDataModel::~ViewAreaDataModel()
{
    m_tree.removeListener(this);
}

void ViewAreaDataModel::BeginBinding()
{
    m_bindingInProgress = true;
    m_autoScrollHold = 0;
}

void ViewAreaDataModel::EndBinding()
{
    const double width = m_visibleRange.get().getLength();
    m_visibleLength = std::max(width, minVisibleLength);
    const double total = totalLength();
    // Uses the unfloored width: total {0,200} and visible {50,100} give 0.25; a total of zero
    // length counts as not zoomed.
    m_zoomFactor = total > 0.0 ? width / total : 1.0;
    m_bindingInProgress = false;

    // The visible length set above is not announced; listeners learn of it through the replayed
    // visible range.
    for (const auto* id : { &IDs::totalRange, &IDs::visibleRange, &IDs::zoomRefPoint, &IDs::autoScrollType,
                            &IDs::playheadConstant, &IDs::jumpScrollZone, &IDs::mouseWheelAction })
        valueTreePropertyChanged(m_tree, *id);
}

double ViewAreaDataModel::totalLength() const
{
    return m_totalRange.get().getLength();
}

void ViewAreaDataModel::setVisibleLength(double length)
{
    // Floored and announced only on a change.
    length = std::max(length, minVisibleLength);
    if (length == m_visibleLength)
        return;
    m_visibleLength = length;
    m_listeners.call([length](Listener& l) { l.visibleLengthChanged(length); });
}

bool ViewAreaDataModel::isPlaying() const
{
    // Without a transport the view counts as not playing.
    return m_transport != nullptr && m_transport->getTransportPlayState() == TransportStateInterface::playing;
}

void ViewAreaDataModel::SetVisibleRange(double a, double b, juce::UndoManager* undoManager)
{
    // A NaN from a view's pixel-to-time mapping would end up in the song file.
    if (!std::isfinite(a) || !std::isfinite(b))
        return;

    const auto total = m_totalRange.get();
    if (b > total.getEnd())
    {
        // A span past the end is moved left, keeping its width: with a total of {0,100}, {90,120}
        // becomes {70,100}.
        a += total.getEnd() - b;
        b = std::max(a, total.getEnd());
    }
    if (a < 0.0)
    {
        // A negative start is then moved right: {-10,30} becomes {0,40}.
        b = std::max(b - a, 0.0);
        a = 0.0;
    }
    // Before a song is loaded the total has no length; the view then counts as
    // not zoomed rather than dividing by zero.
    m_zoomFactor = total.getLength() > 0.0 ? (b - a) / total.getLength() : 1.0;

    const juce::Range<double> range { a, b };
    // The zoom factor above is updated even when the range is unchanged.
    if (range == m_visibleRange.get())
        return;

    // Listeners hear the new visible length before the new range.
    setVisibleLength(b - a);
    m_visibleRange.setValue(range, undoManager);
}

void ViewAreaDataModel::ScrollTo(double s)
{
    if (!std::isfinite(s))
        return;

    // The current visible length is kept; only the start moves, fitted as in SetVisibleRange.
    const double length = m_visibleLength;
    const auto total = m_totalRange.get();
    double e = std::max(s, s + length);
    if (e > total.getEnd())
    {
        s += total.getEnd() - e;
        e = std::max(s, total.getEnd());
    }
    if (s < 0.0)
    {
        e = std::max(e - s, 0.0);
        s = 0.0;
    }
    m_zoomFactor = total.getLength() > 0.0 ? length / total.getLength() : 1.0;

    const juce::Range<double> range { s, e };
    // Scrolls are written without an undo manager, so they cannot be undone.
    if (range != m_visibleRange.get())
        m_visibleRange.setValue(range, nullptr);
}

void ViewAreaDataModel::ScrollLeft()
{
    // While the song scrolls under a fixed playhead, a manual scroll would be
    // undone at the next playhead update.
    if (GetAutoScrollType() == AutoScrollType::Continuous && isPlaying())
        return;
    const auto visible = m_visibleRange.get();
    // Steps by scrollStepFraction of the visible width.
    ScrollTo(visible.getStart() - scrollStepFraction * visible.getLength());
}

void ViewAreaDataModel::ScrollRight()
{
    if (GetAutoScrollType() == AutoScrollType::Continuous && isPlaying())
        return;
    const auto visible = m_visibleRange.get();
    ScrollTo(visible.getStart() + scrollStepFraction * visible.getLength());
}

void ViewAreaDataModel::AutoScrollToPlayhead(double p)
{
    switch (GetAutoScrollType())
    {
    case AutoScrollType::Continuous:
    {
        // Puts the playhead at that fraction of the visible width: length 20, fraction 0.5 and p
        // 50 give a start of 40.
        const double s = p - m_visibleLength * static_cast<double>(m_playheadConstant.get());
        if (p > s)
            ScrollTo(s);
        break;
    }
    case AutoScrollType::Jump:
    {
        const auto visible = m_visibleRange.get();
        const double width = visible.getLength();
        const auto zone = m_jumpScrollZone.get();

        // A loop that fits in the view is watched whole; jumping after the
        // playhead would hide its start at every pass.
        if (m_transport != nullptr && m_transport->isTransportLooping())
        {
            const auto loop = m_transport->getTransportLoopRegion();
            if (visible.getStart() <= loop.getStart() && visible.getEnd() >= loop.getEnd())
                return;
        }
        // With visible {0,20} and zone {0.1,0.9}, a playhead anywhere from 0 to 18 leaves the view
        // alone.
        if (visible.getStart() <= p && p <= visible.getStart() + zone.getEnd() * width)
            return;

        // The playhead then lands at the zone start: p 19 gives a start of 17, pulled back so the
        // view does not pass the total end.
        double s = p - zone.getStart() * width;
        const double totalEnd = m_totalRange.get().getEnd();
        if (s + width > totalEnd)
            s = totalEnd - width;
        ScrollTo(s);
        break;
    }
    case AutoScrollType::NoScroll:
    default:
        break;
    }
}

void ViewAreaDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes made during a binding are replayed by EndBinding.
    if (m_bindingInProgress || tree != m_tree)
        return;

    if (property == IDs::totalRange)
        refreshAndNotify(m_totalRange, m_listeners, &Listener::totalRangeChanged);
    else if (property == IDs::visibleRange)
        refreshAndNotify(m_visibleRange, m_listeners, &Listener::visibleRangeChanged);
    else if (property == IDs::zoomRefPoint)
        refreshAndNotify<ZoomRefPoint>(m_zoomRefPoint, m_listeners, &Listener::zoomRefPointChanged);
    else if (property == IDs::autoScrollType)
        refreshAndNotify<AutoScrollType>(m_autoScrollType, m_listeners, &Listener::autoScrollTypeChanged);
    else if (property == IDs::playheadConstant)
        refreshAndNotify(m_playheadConstant, m_listeners, &Listener::playheadConstantChanged);
    else if (property == IDs::jumpScrollZone)
        refreshAndNotify(m_jumpScrollZone, m_listeners, &Listener::jumpScrollZoneChanged);
    else if (property == IDs::mouseWheelAction)
        refreshAndNotify<MouseWheelAction>(m_mouseWheelAction, m_listeners, &Listener::mouseWheelActionChanged);
}
