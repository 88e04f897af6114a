#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ExtListboxContentData;

// A list box over an ExtListboxContentData, which is also its own model: rows
// are ExtListboxItem components, Ctrl+Z / Ctrl+Shift+Z undo and redo the
// row source's moves and deletions, and a popup click shows its menu.
class ExtListbox : public juce::ListBox, public juce::ListBoxModel
{
public:
    explicit ExtListbox(ExtListboxContentData& content);
    ~ExtListbox() override;

    ExtListboxContentData& getContent() const { return content; }

    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    juce::ScaledImage createSnapshotOfRows(const juce::SparseSet<int>& rows, int& x, int& y) override;

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override { }
    juce::Component* refreshComponentForRow(int row, bool isRowSelected, juce::Component* existing) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rowsToDescribe) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& e) override;

    // Lets the row source fill a menu for the selected rows and shows it when
    // it holds an item; the result goes back to the row source.
    void showPopupMenu();

private:
    ExtListboxContentData& content;

    JUCE_DECLARE_NON_COPYABLE(ExtListbox)
};
