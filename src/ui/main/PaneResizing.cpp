/*
 * Arranges components along one axis and lets draggable bars between them trade length. Each item
 * has minimum, maximum and preferred sizes. A non-negative preferred size marks a fixed item; a
 * negative one marks a proportional item that shares the length left by the fixed items and gaps.
 * layOut sizes the proportional items first, then places every item in order from the start of the
 * bounds. A PaneResizeBar among the items reports press, drag and release as phases 0, 1 and 2,
 * and the group resizes the bar's two neighbours in response.
 */
#include "ui/main/PaneResizing.h"

namespace vtra
{
namespace
{
int clampToItem(int size, const PaneResizingGroup::Item& item)
{
    // Below the minimum gives the minimum; otherwise the value is capped at the maximum.
    return size < item.minSize ? item.minSize : juce::jmin(size, item.maxSize);
}

int roundHalfUp(float value)
{
    return static_cast<int>(value + 0.5f);
}
} // namespace

PaneResizeBar::PaneResizeBar(int orientation)
    : m_orientation(orientation)
{
    setName("PaneResizeBar");
    setRepaintsOnMouseActivity(true);
    setMouseCursor(orientation == 1 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void PaneResizeBar::paint(juce::Graphics& g)
{
    getLookAndFeel().drawStretchableLayoutResizerBar(g, getWidth(), getHeight(), m_orientation == 1, isMouseOver(false),
                                                     isMouseButtonDown(false));
}

void PaneResizeBar::mouseDown(const juce::MouseEvent& event)
{
    m_positionAtPress = getPosition();
    m_listeners.call([&](Listener& l) { l.paneBarMoved(*this, 0, event); });
}

void PaneResizeBar::mouseDrag(const juce::MouseEvent& event)
{
    const auto offset = event.getEventRelativeTo(getParentComponent() != nullptr ? getParentComponent() : this)
                            .getOffsetFromDragStart();
    // Orientation 1 drags along x and any other value along y; the other coordinate stays put, and
    // the group is told after the bar has moved.
    if (m_orientation == 1)
        setTopLeftPosition(m_positionAtPress.x + offset.x, getY());
    else
        setTopLeftPosition(getX(), m_positionAtPress.y + offset.y);
    m_listeners.call([&](Listener& l) { l.paneBarMoved(*this, 1, event); });
}

void PaneResizeBar::mouseUp(const juce::MouseEvent& event)
{
    m_listeners.call([&](Listener& l) { l.paneBarMoved(*this, 2, event); });
}

PaneResizingGroup::PaneResizingGroup(int orientation, int gap)
    : m_gap(gap)
    , m_orientation(orientation)
{
}

PaneResizingGroup::~PaneResizingGroup()
{
    clear();
}

void PaneResizingGroup::addItem(const Item& item)
{
    if (auto* bar = dynamic_cast<PaneResizeBar*>(item.component.getComponent()))
    {
        bar->removeListener(this);
        // Removing first keeps a bar that is added twice from being registered twice.
        bar->addListener(this);
    }
    m_items.add(item);
}

void PaneResizingGroup::clear()
{
    for (auto& item : m_items)
        if (auto* bar = dynamic_cast<PaneResizeBar*>(item.component.getComponent()))
            bar->removeListener(this);
    m_items.clear();
}

void PaneResizingGroup::setAlongAxis(juce::Component& c, int position, int size) const
{
    if (isVertical())
        c.setBounds(c.getX(), position, c.getWidth(), size);
    else
        c.setBounds(position, c.getY(), size, c.getHeight());
}

void PaneResizingGroup::layOut(juce::Rectangle<int> r)
{
    m_bounds = r;
    int length = isVertical() ? r.getHeight() : r.getWidth();
    for (const auto& item : m_items)
        if (item.preferredSize >= 0 && item.component != nullptr)
        {
            const int s = clampToItem(sizeOf(*item.component), item);
            // A fixed item counts at its current size clamped to its limits, or at its preferred
            // size when that clamp gives 0.
            length -= s != 0 ? s : item.preferredSize;
        }
    if (m_items.size() > 1)
        length -= m_gap * (m_items.size() - 1);

    int layoutLength = isVertical() ? r.getHeight() : r.getWidth();
    int share = length;
    // When the fixed items overflow, layoutLength grows by the shortfall and the proportional
    // items share 0, so the stack runs past the end. A height of 250 with fixed items of 40 and
    // 260 gives a length of -50, a layoutLength of 300 and a share of 0.
    if (length < 0)
    {
        layoutLength -= length;
        share = 0;
    }

    juce::Array<int> proportional;
    float sum = 0.0f;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.getReference(i).preferredSize < 0)
        {
            proportional.add(i);
            sum += m_items.getReference(i).proportion;
        }
    // Proportions are normalized to sum to 1, and the normalized values are stored back into the
    // items.
    if (sum > 0.0f)
        for (int i : proportional)
            m_items.getReference(i).proportion *= 1.0f / sum;

    // Items whose share breaks their limits leave the set and the pass starts again.
    juce::Array<int> sizes;
    for (bool restart = true; restart && !proportional.isEmpty();)
    {
        restart = false;
        sizes.clearQuick();
        int rem = share;
        for (int n = 0; n < proportional.size(); ++n)
        {
            const auto& item = m_items.getReference(proportional[n]);
            // The last item takes what is left of share, clamped to its limits. The others take
            // their proportion of share, or -preferredSize hundredths of it while their component
            // has no size yet.
            int size = 0;
            if (item.component == nullptr)
                size = 0;
            else if (n == proportional.size() - 1)
                size = clampToItem(rem, item);
            else if (sizeOf(*item.component) != 0)
                size = roundHalfUp(item.proportion * static_cast<float>(share));
            else
                size = roundHalfUp(static_cast<float>(share) * 0.01f * static_cast<float>(-item.preferredSize));
            if (item.component != nullptr && (size < item.minSize || size > item.maxSize))
            {
                // The removed item keeps its current size and is placed by the final pass like a
                // fixed item.
                proportional.remove(n);
                restart = true;
                break;
            }
            sizes.add(size);
            rem -= size;
        }
    }
    for (int n = 0; n < proportional.size() && n < sizes.size(); ++n)
        if (auto* c = m_items.getReference(proportional[n]).component.getComponent())
        {
            if (isVertical())
                c->setBounds(c->getX(), c->getY(), r.getWidth(), sizes[n]);
            else
                c->setBounds(c->getX(), c->getY(), sizes[n], c->getHeight());
        }

    int position = isVertical() ? r.getY() : r.getX();
    int rem = layoutLength;
    for (const auto& item : m_items)
    {
        auto* c = item.component.getComponent();
        if (c == nullptr)
            continue;
        int s = sizeOf(*c);
        s = clampToItem(s != 0 ? s : item.preferredSize, item);
        // Too little remaining length makes rem grow instead, so an item is never cut below its
        // clamped size.
        if (rem < s + m_gap)
            rem += s + m_gap;
        const int len = juce::jmin(rem, s);
        if (isVertical())
            c->setBounds(r.getX(), position, r.getWidth(), len);
        else
            c->setBounds(position, r.getY(), len, r.getHeight());
        // The gap after an item shrinks to what remains. With a layoutLength of 800, items of 40,
        // 500 and 260 and no gap, the items start at 0, 40 and 540.
        const int g = juce::jmin(rem - len, m_gap);
        position += len + g;
        rem -= len + g;
    }
    if (onLayout)
        onLayout();
}

void PaneResizingGroup::paneBarMoved(juce::Component& bar, int phase, const juce::MouseEvent&)
{
    int index = -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.getReference(i).component.getComponent() == &bar)
            index = i;
    // Only a bar with an item on each side is handled.
    if (index <= 0 || index >= m_items.size() - 1)
        return;
    auto& prev = m_items.getReference(index - 1);
    auto& next = m_items.getReference(index + 1);
    if (prev.component == nullptr || next.component == nullptr)
        return;
    auto& p = *prev.component;
    auto& n = *next.component;

    if (phase == 0)
    {
        // Only proportional neighbours record their size at press, since only their proportion is
        // rescaled on release.
        for (auto* item : { &prev, &next })
            if (item->preferredSize < 0)
                item->sizeAtPress = sizeOf(*item->component);
        return;
    }

    int prevSize = clampToItem(positionOf(bar) - m_gap - positionOf(p), prev);
    const int total = sizeOf(p) + sizeOf(n);
    const int rest = total - prevSize;
    // Shifts prevSize so the next item stays within its limits. With prev at 300 and next at 200
    // the total is 500; a drag that makes prevSize 450 leaves a rest of 50, next's minimum of 100
    // raises that, and prevSize drops to 400.
    prevSize += rest - clampToItem(rest, next);

    const int barPosition = positionOf(p) + m_gap + prevSize;
    const int nextPosition = barPosition + sizeOf(bar) + m_gap;
    // The next item's far edge stays where it was, so the pair's combined extent is unchanged.
    const int nextSize = juce::jmax(positionOf(n) + sizeOf(n) - nextPosition, 0);
    setAlongAxis(p, positionOf(p), prevSize);
    setAlongAxis(bar, barPosition, sizeOf(bar));
    setAlongAxis(n, nextPosition, nextSize);
    if (onLayout)
        onLayout();

    // On release, each proportional neighbour's proportion scales by its new size over its size at
    // press: 0.5 with 300 growing to 400 becomes 0.667, so later layOut calls keep the dragged
    // ratio after normalizing.
    if (phase == 2)
        for (auto* item : { &prev, &next })
            if (item->preferredSize < 0 && item->sizeAtPress != 0)
                item->proportion = item->proportion * static_cast<float>(sizeOf(*item->component))
                    / static_cast<float>(item->sizeAtPress);
}
} // namespace vtra
