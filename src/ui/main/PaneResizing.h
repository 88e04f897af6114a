#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtra
{
// A bar between two panes that the user drags to move the boundary between
// them. Orientation 1 is a vertical bar dragged sideways; any other value a
// horizontal bar dragged up and down.
class PaneResizeBar : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // phase: 0 pressed, 1 dragged, 2 released.
        virtual void paneBarMoved(juce::Component& bar, int phase, const juce::MouseEvent& event) = 0;
    };

    explicit PaneResizeBar(int orientation = 1);

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }
    bool isVerticalBar() const { return m_orientation == 1; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    juce::Point<int> m_positionAtPress;
    juce::ListenerList<Listener> m_listeners;
    int m_orientation;
};

// Lays a row (orientation other than 1) or a column (orientation 1) of
// components out inside a rectangle, with size limits, fixed or proportional
// sizes and a gap, and follows the resize bars placed between two panes.
class PaneResizingGroup : public PaneResizeBar::Listener
{
public:
    struct Item
    {
        juce::Component::SafePointer<juce::Component> component;
        int minSize = 0;
        int maxSize = 0;
        // >= 0: a fixed size; < 0: a proportional item, and -preferred is the
        // percentage used while its component has no size yet.
        int preferredSize = 0;
        float proportion = 0.0f;
        int sizeAtPress = 0;
        float ownerValue = 0.0f;
    };

    PaneResizingGroup(int orientation, int gap);
    ~PaneResizingGroup() override;

    void addItem(const Item& item);
    void clear();
    int getNumItems() const { return m_items.size(); }
    const Item& getItem(int index) const { return m_items.getReference(index); }

    void layOut(juce::Rectangle<int> area);
    juce::Rectangle<int> getBounds() const { return m_bounds; }

    void paneBarMoved(juce::Component& bar, int phase, const juce::MouseEvent& event) override;

    // Called at the end of every layout and after every bar move.
    std::function<void()> onLayout;

private:
    bool isVertical() const { return m_orientation == 1; }
    int sizeOf(const juce::Component& c) const { return isVertical() ? c.getHeight() : c.getWidth(); }
    int positionOf(const juce::Component& c) const { return isVertical() ? c.getY() : c.getX(); }
    void setAlongAxis(juce::Component& c, int position, int size) const;

    juce::Array<Item> m_items;
    juce::Rectangle<int> m_bounds;
    int m_gap;
    int m_orientation;
};
} // namespace vtra
