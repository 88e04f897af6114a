#pragma once

#include "models/RangeText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>

class TransportStateInterface;

// How the timeline views follow the playhead.
enum class AutoScrollType : int
{
    NoScroll = 0,
    Jump = 1, // scroll when the playhead is about to leave the view
    Continuous = 2, // the playhead stays put and the song moves under it
};

// Which point keeps its screen position while zooming.
enum class ZoomRefPoint : int
{
    Playhead = 0,
    ViewLeft = 1,
    ViewMiddle = 2,
    Mouse = 3,
};

// What the mouse wheel does over the timeline views.
enum class MouseWheelAction : int
{
    Zoom = 0,
    Scroll = 1,
};

// The stretch of the song that every timeline view shows, and how the views
// follow the playhead. All views share it, so zooming or scrolling one moves
// all of them. It is view state: nothing here goes through the song's undo
// history unless a caller passes an undo manager. Message thread only.
class ViewAreaDataModel : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void totalRangeChanged(const juce::Range<double>& range) { }
        virtual void visibleRangeChanged(const juce::Range<double>& range) { }
        virtual void visibleLengthChanged(double seconds) { }
        virtual void autoScrollTypeChanged(AutoScrollType type) { }
        virtual void mouseWheelActionChanged(MouseWheelAction action) { }
        virtual void zoomRefPointChanged(ZoomRefPoint point) { }
        virtual void jumpScrollZoneChanged(const juce::Range<double>& zone) { }
        virtual void playheadConstantChanged(float fraction) { }
    };

    // The visible length never drops below this, so views can divide by it.
    static constexpr double minVisibleLength = 0.0001;
    // Share of the visible width that one scroll command moves.
    static constexpr double scrollStepFraction = 0.1;

    ViewAreaDataModel();
    ~ViewAreaDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // Not owned; the scroll commands and auto-scroll ask it whether playback
    // runs and where the loop is. Without one the transport counts as stopped
    // and not looping.
    void SetTransport(const TransportStateInterface* transport) { m_transport = transport; }

    juce::ValueTree& GetTree() { return m_tree; }

    // The properties. They have no setters: writers assign the cached values
    // (the song binding, the settings), and listeners hear of the change.
    juce::CachedValue<juce::Range<double>>& totalRange() { return m_totalRange; }
    juce::CachedValue<juce::Range<double>>& visibleRange() { return m_visibleRange; }
    juce::CachedValue<int>& autoScrollType() { return m_autoScrollType; }
    juce::CachedValue<int>& zoomRefPoint() { return m_zoomRefPoint; }
    juce::CachedValue<juce::Range<double>>& jumpScrollZone() { return m_jumpScrollZone; }
    juce::CachedValue<float>& playheadConstant() { return m_playheadConstant; }
    juce::CachedValue<int>& mouseWheelAction() { return m_mouseWheelAction; }

    AutoScrollType GetAutoScrollType() const { return static_cast<AutoScrollType>(m_autoScrollType.get()); }
    double GetVisibleLength() const { return m_visibleLength; }
    double GetZoomFactor() const { return m_zoomFactor; }

    // Raised while the user holds the mouse down in the work area: the views
    // then leave the view where it is when the playhead moves.
    void RaiseAutoScrollHold() { ++m_autoScrollHold; }
    void LowerAutoScrollHold() { m_autoScrollHold = std::max(0, m_autoScrollHold - 1); }
    int GetAutoScrollHold() const { return m_autoScrollHold; }

    // The song binding brackets its writes with these: listeners hear nothing
    // in between, then every property once.
    void BeginBinding();
    void EndBinding();
    bool IsBindingInProgress() const { return m_bindingInProgress; }

    // The zoom and scroll entry point of the views. The range is moved (not
    // shrunk) to lie inside the song; a range wider than the song stays wider.
    void SetVisibleRange(double start, double end, juce::UndoManager* undoManager);
    // Moves the view to start at the time, keeping its width.
    void ScrollTo(double start);
    void ScrollLeft();
    void ScrollRight();
    // Scrolls as the auto-scroll type says so that the playhead stays in sight.
    void AutoScrollToPlayhead(double playheadTime);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    bool isPlaying() const;
    double totalLength() const;
    void setVisibleLength(double length);

    juce::ValueTree m_tree;
    juce::CachedValue<juce::Range<double>> m_totalRange;
    juce::CachedValue<juce::Range<double>> m_visibleRange;
    juce::CachedValue<int> m_autoScrollType;
    juce::CachedValue<int> m_zoomRefPoint;
    juce::CachedValue<juce::Range<double>> m_jumpScrollZone;
    juce::CachedValue<float> m_playheadConstant;
    juce::CachedValue<int> m_mouseWheelAction;

    bool m_bindingInProgress = false;
    int m_autoScrollHold = 0;
    juce::ListenerList<Listener> m_listeners;
    double m_zoomFactor = 1.0;
    double m_visibleLength = minVisibleLength;
    const TransportStateInterface* m_transport = nullptr;

    JUCE_DECLARE_NON_COPYABLE(ViewAreaDataModel)
};
