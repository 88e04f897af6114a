/*
 * Default behaviour for a row source. The rows are the children of tree, deletions go through
 * undoManager, and the menu and click hooks do nothing until a subclass overrides them.
 */
#include "ui/look/ExtListboxContentData.h"

#include "ui/look/ExtListboxItem.h"

ExtListboxContentData::ExtListboxContentData() = default;
ExtListboxContentData::~ExtListboxContentData() = default;

void ExtListboxContentData::deleteRows(const juce::SparseSet<int>& rows)
{
    undoManager.beginNewTransaction("Delete song(s)");
    // Walks the ranges and their rows from the end, so each removal leaves the lower indices still
    // to remove unchanged. For example, rows {1,2,5} are removed as 5, then 2, then 1.
    for (int r = rows.getNumRanges(); --r >= 0;)
    {
        const auto range = rows.getRange(r);
        for (int row = range.getEnd(); --row >= range.getStart();)
            tree.removeChild(row, &undoManager);
    }
    // Closes the transaction so later edits don't join the deletion's undo step.
    undoManager.beginNewTransaction();
}

ExtListboxItem* ExtListboxContentData::createRowItem(int row, ExtListbox& list)
{
    return new ExtListboxItem(list, *this, row, ExtListboxItem::fillSelectedRow | ExtListboxItem::showMenuButton);
}

ExtListboxItem* ExtListboxContentData::updateRowItem(ExtListboxItem* existing, int row, bool selected)
{
    // Keeps the same component and only sets its row and selection, so the list never replaces it.
    existing->row = row;
    existing->selected = selected;
    return existing;
}

juce::Colour ExtListboxContentData::getDropIndicatorColour()
{
    return juce::Colour(0xff32cd32);
}

void ExtListboxContentData::addMenuItems(juce::PopupMenu&, const juce::SparseSet<int>&) { }

bool ExtListboxContentData::menuItemChosen(int, const juce::SparseSet<int>&)
{
    return false;
}

void ExtListboxContentData::rowDoubleClicked(int, const juce::MouseEvent&) { }
void ExtListboxContentData::rowClicked(int, const juce::MouseEvent&) { }
void ExtListboxContentData::rowSelectionChanged(int) { }

void ExtListboxContentData::paintRow(int row, juce::Graphics& g, juce::Rectangle<int> area, ExtListboxItem&)
{
    g.setColour(juce::Colour(0xffd3d3d3));
    g.fillRect(area);
    g.setColour(juce::Colours::black);
    g.drawRect(area, 1);
    // Shows the row's itemIdProperty value as text; a row without that property shows empty text.
    g.drawText(tree.getChild(row).getProperty(itemIdProperty).toString(), area, juce::Justification::centred, true);
}
