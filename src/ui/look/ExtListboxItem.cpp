/*
 * Draws and drives one row of an ExtListbox. Mouse events update hover and the menu button, then
 * pass to the parent in its coordinates, so the ListBox still selects, clicks and starts drags.
 * Dragging auto-scrolls the viewport near its edges. As a drop target, each row shows a line above
 * or below itself. When the drop comes from an ExtListbox whose drag description matches, the row
 * moves the dragged tree children to that side in one undo step and reselects them.
 */
#include "ui/look/ExtListboxItem.h"

#include "ui/look/ExtListbox.h"
#include "ui/look/ExtListboxContentData.h"
#include "ui/look/ThemeColours.h"

ExtListboxItem::ExtListboxItem(ExtListbox& owner_, ExtListboxContentData& content_, int row_, int options_)
    : options(options_)
    , row(row_)
    , owner(owner_)
    , content(content_)
{
    // The button first selects its own row, so the popup menu acts on this row alone. mouseOver is
    // cleared because the pointer now belongs to the menu.
    if ((options & showMenuButton) != 0)
    {
        menuButton.setButtonText("...");
        menuButton.onClick = [this]
        {
            owner.selectRow(row);
            mouseOver = false;
            owner.showPopupMenu();
        };
        addAndMakeVisible(menuButton);
    }
}

ExtListboxItem::~ExtListboxItem() = default;

// Forwards the event to the parent through a member-function pointer, translated into the parent's
// coordinates. With no parent the event is dropped.
void ExtListboxItem::passOn(const juce::MouseEvent& e, void (juce::Component::*handler)(const juce::MouseEvent&))
{
    if (auto* parent = getParentComponent())
        (parent->*handler)(e.getEventRelativeTo(parent));
}

void ExtListboxItem::mouseEnter(const juce::MouseEvent& e)
{
    mouseOver = true;
    repaint();
    passOn(e, &juce::Component::mouseEnter);
}

void ExtListboxItem::mouseExit(const juce::MouseEvent& e)
{
    mouseOver = false;
    repaint();
    passOn(e, &juce::Component::mouseExit);
}

void ExtListboxItem::mouseDown(const juce::MouseEvent& e)
{
    // Hover ends on a press, so a clicked row isn't drawn hovered. The ListBox sees the press
    // before a popup click opens the menu.
    mouseOver = false;
    passOn(e, &juce::Component::mouseDown);
    if (e.mods.isPopupMenu())
        owner.showPopupMenu();
}

void ExtListboxItem::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* viewport = owner.getViewport())
    {
        const auto p = e.getEventRelativeTo(&owner).getPosition();
        const auto visible = std::max(1, viewport->getViewHeight());
        const auto contentHeight
            = viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getHeight() : visible;
        // Speed grows with how many views tall the content is. For example, 4000 px of content in
        // a 400 px view gives 10*10-20 = 80. A list that fits gives -10, which is raised to 5, and
        // the result never exceeds 100.
        const auto speed = juce::jlimit(5, 100, (int)((double)contentHeight * 10.0 / visible - 20.0));
        viewport->autoScroll(p.x, p.y, 20, speed);
    }
    passOn(e, &juce::Component::mouseDrag);
    // Keeps drag events coming while the pointer rests at the list's edge, so the list keeps scrolling.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
        container != nullptr && container->isDragAndDropActive())
        juce::Desktop::getInstance().beginDragAutoRepeat(5);
}

void ExtListboxItem::mouseDoubleClick(const juce::MouseEvent& e)
{
    mouseOver = false;
    passOn(e, &juce::Component::mouseDoubleClick);
}

void ExtListboxItem::mouseMove(const juce::MouseEvent& e)
{
    passOn(e, &juce::Component::mouseMove);
}

void ExtListboxItem::mouseUp(const juce::MouseEvent& e)
{
    passOn(e, &juce::Component::mouseUp);
}

void ExtListboxItem::mouseMagnify(const juce::MouseEvent& e, float scale)
{
    if (auto* parent = getParentComponent())
        parent->mouseMagnify(e.getEventRelativeTo(parent), scale);
}

void ExtListboxItem::resized()
{
    contentArea = getLocalBounds();
    // The button is shown only with showMenuButton and when the row is at least
    // minWidthForMenuButton wide.
    menuButton.setVisible((options & showMenuButton) != 0 && minWidthForMenuButton <= getWidth());
    // A strip up to 30 px wide at the right holds the 28x24 button, centred. For a 200x40 row the
    // button sits at (171, 8) and contentArea is 170 px wide.
    const int strip = std::min(getWidth(), 30);
    const auto stripArea = contentArea.removeFromRight(strip);
    menuButton.setBounds(stripArea.getX() + (strip - 28) / 2, (getHeight() - 24) / 2, 28, 24);
}

void ExtListboxItem::paint(juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    // A zero backgroundColour means none was set, so the theme surface is used and hover shading
    // is allowed.
    const auto background = backgroundColour.getARGB() != 0 ? backgroundColour : findColour(ThemeColours::surface2);
    g.setColour(background);
    // colourStripOnly paints just a 4 px stripe at the left edge instead of the whole row.
    if ((options & colourStripOnly) != 0)
        g.fillRect(0, 0, 4, height);
    else
        g.fillRect(0, 0, width, height);

    const auto highlight = findColour(juce::DirectoryContentsDisplayComponent::highlightColourId);
    // Selected rows get an outline of roughly 70% highlight. With fillSelectedRow they also get a
    // fill of roughly 30%.
    if (selected)
    {
        if ((options & fillSelectedRow) != 0)
        {
            g.setColour(highlight.withAlpha((juce::uint8)0x4c));
            g.fillRect(0, 0, width, height);
        }
        g.setColour(highlight.withAlpha((juce::uint8)0xb2));
        g.drawRect(0, 0, width, height, 1);
    }
    else if (mouseOver && backgroundColour.getARGB() == 0)
    {
        // Hover shading of about 20% highlight is skipped for rows that have their own background
        // colour.
        g.setColour(highlight.withAlpha((juce::uint8)0x33));
        g.fillRect(0, 0, width, height);
    }

    // A 1 px divider runs along the bottom of unselected rows; a drop line below is drawn over it.
    if (!selected && width >= 1)
    {
        g.setColour(findColour(ThemeColours::surface1));
        g.fillRect(0, height - 1, width, 1);
    }
    if (dropIndicatorBelow)
    {
        g.setColour(content.getDropIndicatorColour());
        g.fillRect(0, height - 1, width, 1);
    }
    else if (dropIndicatorAbove)
    {
        g.setColour(content.getDropIndicatorColour());
        g.fillRect(0, 0, width, 1);
    }

    // The row source paints everything left of the menu button.
    const int buttonWidth = (options & showMenuButton) != 0 ? menuButton.getWidth() : 0;
    content.paintRow(row, g, { 0, 0, width - buttonWidth, height }, *this);
}

void ExtListboxItem::updateDropIndicator(const SourceDetails& details)
{
    // The upper half of the row means above. In a 40 px row, y 19 is above and y 20 is below.
    dropIndicatorAbove = details.localPosition.y < getHeight() / 2;
    dropIndicatorBelow = !dropIndicatorAbove;
    repaint();
}

void ExtListboxItem::itemDragEnter(const SourceDetails& details)
{
    updateDropIndicator(details);
}

void ExtListboxItem::itemDragMove(const SourceDetails& details)
{
    updateDropIndicator(details);
}

void ExtListboxItem::itemDragExit(const SourceDetails&)
{
    dropIndicatorAbove = dropIndicatorBelow = false;
    repaint();
}

void ExtListboxItem::itemDropped(const SourceDetails& details)
{
    auto* source = dynamic_cast<ExtListbox*>(details.sourceComponent.get());
    // Only a drop whose description equals the one the source list gives for its current selection
    // is treated as a row move. Any other drop just clears the indicators.
    if (source != nullptr && details.description == source->getDragSourceDescription(source->getSelectedRows()))
    {
        const bool above = details.localPosition.y < getHeight() / 2;
        const auto selectedRows = source->getSelectedRows();
        auto& tree = content.tree;
        auto& undo = content.undoManager;

        // The dragged children are held as trees, not indices, because each move shifts indices.
        // Each one is looked up again just before it moves.
        juce::Array<juce::ValueTree> dragged;
        for (int i = 0; i < selectedRows.size(); ++i)
            dragged.add(tree.getChild(selectedRows[i]));

        undo.beginNewTransaction("move row(s)");
        // anchor is the row the next dragged row lands next to. Rows from below the target move to
        // its chosen side and push anchor down; rows from above move into the target's slot. For
        // example, with rows 0-4 and {1,3} dragged above row 0: row 1 moves to 0, then row 3 moves
        // to 1. The order becomes 1,3,0,2,4 and rows 0-1 are selected.
        int anchor = row;
        const int last = tree.getNumChildren() - 1;
        for (const auto& child : dragged)
        {
            const int i = tree.indexOf(child);
            if (i < 0)
                continue;
            int destination = i;
            if (i > anchor)
            {
                destination = above ? anchor : anchor + 1;
                ++anchor;
            }
            else if (i < anchor)
                destination = above ? anchor - 1 : anchor;
            else if (above)
                ++anchor; // the target itself is dragged: the rest follow it
            // Clamped so a move past the last row stays in range.
            destination = std::min(destination, last);
            if (destination != i)
                tree.moveChild(i, destination, &undo);
        }

        // The new selection starts where the first dragged child ended up and spans as many rows
        // as were dragged.
        const int first = dragged.isEmpty() ? -1 : tree.indexOf(dragged.getFirst());
        undo.beginNewTransaction();

        if (first >= 0)
        {
            owner.deselectAllRows();
            owner.selectRangeOfRows(first, first + dragged.size() - 1);
            owner.updateContent();
            owner.repaint();
        }
    }
    // The indicators clear whether or not the drop was taken.
    dropIndicatorAbove = dropIndicatorBelow = false;
    repaint();
}
