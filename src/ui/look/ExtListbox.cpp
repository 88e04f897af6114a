/*
 * Adapts a juce::ListBox into a list over an ExtListboxContentData and acts as its own
 * ListBoxModel, passing each model callback on to the row source. The row count comes from the
 * source's tree, and the source creates or recycles the ExtListboxItem row components. Undo and
 * redo keys go to the source's undo manager, and popup menus go to its menu hooks. Only a
 * reference to the source is kept, so the source must outlive the list.
 */
#include "ui/look/ExtListbox.h"

#include "ui/look/ExtListboxContentData.h"
#include "ui/look/ExtListboxItem.h"

ExtListbox::ExtListbox(ExtListboxContentData& content_)
    : juce::ListBox({}, nullptr)
    , content(content_)
{
    // The model is the object itself, so it can only be set once construction reaches the body.
    setModel(this);
}

ExtListbox::~ExtListbox()
{
    // Detaches the model before the ListBox base is torn down, so the list makes no model call
    // into this already-destroyed part.
    setModel(nullptr);
}

int ExtListbox::getNumRows()
{
    // An invalid tree gives an empty list rather than an error.
    return content.tree.isValid() ? content.tree.getNumChildren() : 0;
}

juce::Component* ExtListbox::refreshComponentForRow(int row, bool isRowSelected, juce::Component* existing)
{
    ExtListboxItem* item;
    // A recycled ExtListboxItem is offered back to the row source, which may return it or a
    // replacement. Any other component is dropped and a fresh row is made. The ListBox owns what
    // is returned here, so a replaced component must be deleted here.
    if (auto* existingItem = dynamic_cast<ExtListboxItem*>(existing))
    {
        item = content.updateRowItem(existingItem, row, isRowSelected);
        if (item != existingItem)
            delete existingItem;
    }
    else
    {
        delete existing;
        item = content.createRowItem(row, *this);
    }
    // Row index and selection are set again after updateRowItem, because an override may not set
    // them. A null item leaves the row without a component.
    if (item != nullptr)
    {
        item->row = row;
        item->selected = isRowSelected;
        item->repaint();
    }
    return item;
}

juce::var ExtListbox::getDragSourceDescription(const juce::SparseSet<int>&)
{
    return content.getDragDescription();
}

void ExtListbox::selectedRowsChanged(int lastRowSelected)
{
    content.rowSelectionChanged(lastRowSelected);
}

void ExtListbox::listBoxItemClicked(int row, const juce::MouseEvent& e)
{
    content.rowClicked(row, e);
}

void ExtListbox::listBoxItemDoubleClicked(int row, const juce::MouseEvent& e)
{
    content.rowDoubleClicked(row, e);
}

void ExtListbox::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

bool ExtListbox::keyPressed(const juce::KeyPress& key)
{
    // Only the four keyboard modifiers are kept, so a held mouse button or similar flag doesn't
    // break the exact matches below. Command+Z undoes and Command+Shift+Z redoes.
    const auto mods = key.getModifiers().getRawFlags()
        & (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier
           | juce::ModifierKeys::ctrlModifier);
    if (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z')
    {
        const bool undo = mods == juce::ModifierKeys::commandModifier;
        const bool redo = mods == (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
        if (undo || redo)
        {
            if (undo)
                content.undoManager.undo();
            else
                content.undoManager.redo();
            // Selection is cleared because after an undo the selected indices may point at other
            // rows.
            deselectAllRows();
            updateContent();
            repaint();
            return true;
        }
    }
    return juce::ListBox::keyPressed(key);
}

juce::ScaledImage ExtListbox::createSnapshotOfRows(const juce::SparseSet<int>& rows, int& x, int& y)
{
    return juce::ListBox::createSnapshotOfRows(rows, x, y);
}

void ExtListbox::showPopupMenu()
{
    const auto rows = getSelectedRows();
    juce::PopupMenu menu;
    content.addMenuItems(menu, rows);

    // A menu holding nothing, or only separators, isn't shown.
    bool hasItem = false;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        hasItem = hasItem || !it.getItem().isSeparator;
    if (!hasItem)
        return;

    // The menu is asynchronous, so the list may be gone when the result arrives. The rows are
    // captured by value, so the choice acts on the selection as it was when the menu opened.
    juce::Component::SafePointer<ExtListbox> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safe, rows](int result)
                       {
                           if (safe == nullptr)
                               return;
                           if (safe->content.menuItemChosen(result, rows))
                           {
                               safe->deselectAllRows();
                               safe->updateContent();
                           }
                       });
}
