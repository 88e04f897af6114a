#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ExtListbox;
class ExtListboxItem;

// The rows of an extended list: the children of one "lbitems" tree, with the
// undo manager of the list's moves and deletions. Subclasses decide how a row
// looks, what the context menu offers and what clicks do.
class ExtListboxContentData
{
public:
    ExtListboxContentData();
    virtual ~ExtListboxContentData();

    // The description that drags of this list's rows carry; void or an empty
    // string means the rows can't be dragged.
    virtual juce::var getDragDescription() = 0;
    // Removes the rows, last first, as one undoable step.
    virtual void deleteRows(const juce::SparseSet<int>& rows);
    virtual ExtListboxItem* createRowItem(int row, ExtListbox& list);
    virtual ExtListboxItem* updateRowItem(ExtListboxItem* existing, int row, bool selected);
    virtual juce::Colour getDropIndicatorColour();
    virtual void addMenuItems(juce::PopupMenu& menu, const juce::SparseSet<int>& selectedRows);
    // True when the list should deselect and refresh afterwards.
    virtual bool menuItemChosen(int result, const juce::SparseSet<int>& rows);
    virtual void rowDoubleClicked(int row, const juce::MouseEvent& e);
    virtual void rowClicked(int row, const juce::MouseEvent& e);
    virtual void rowSelectionChanged(int lastRowSelected);
    virtual void paintRow(int row, juce::Graphics& g, juce::Rectangle<int> area, ExtListboxItem& item);

    juce::Identifier itemIdProperty { "uid" };
    juce::ValueTree tree { "lbitems" };
    juce::UndoManager undoManager;

    JUCE_DECLARE_NON_COPYABLE(ExtListboxContentData)
};
