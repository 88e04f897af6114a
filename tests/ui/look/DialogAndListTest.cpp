/*
 * Covers DialogPanelWithOkClose in two ways: its layout for different margins and Cancel settings,
 * and how Return and Escape end a real modal DialogWindow through validateExit. It also covers
 * ExtListbox over a ValueTree of uid items: dropping selected rows moves them as one undoable
 * step, and deleteRows removes the selection from the last row back. The modal checks run the JUCE
 * message loop for fixed times with pump, so the async launch, the key handling and the modal
 * callback get to run.
 */
#include "ui/look/DialogPanelWithOkClose.h"
#include "ui/look/ExtListboxContentData.h"
#include "ui/look/ExtListboxDraggable.h"
#include "ui/look/ExtListboxItem.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Runs the message loop for the given time so that queued async work, such as the modal launch and
// its callback, takes place.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Every panel in these tests wraps content of a known size, so the expected bounds can be worked
// out from the margin alone.
juce::Component* sizedContent(int w, int h)
{
    auto* content = new juce::Component();
    content->setSize(w, h);
    return content;
}

TEST(DialogPanel, LaysOutContentAndButtons)
{
    struct Case
    {
        int margin;
        bool cancel;
        juce::Rectangle<int> panel, content, cancelButton, okButton;
    };
    // Worked case 1: content 300x200 at margin 10 gives a content area of (10, 10, 300, 210),
    // whose bottom is 210. The buttons are 80x30 at y 230. Cancel ends 20 pixels before the right
    // edge of the 320-wide panel, and OK sits 100 pixels left of Cancel. With margin 0 every gap
    // shrinks by 10. Without Cancel, OK takes Cancel's place.
    const Case cases[] = {
        { 10, true, { 0, 0, 320, 270 }, { 10, 10, 300, 210 }, { 220, 230, 80, 30 }, { 120, 230, 80, 30 } },
        { 0, true, { 0, 0, 300, 250 }, { 0, 0, 300, 200 }, { 210, 210, 80, 30 }, { 110, 210, 80, 30 } },
        { 10, false, { 0, 0, 320, 270 }, { 10, 10, 300, 210 }, {}, { 220, 230, 80, 30 } },
    };
    for (const auto& c : cases)
    {
        DialogPanelWithOkClose panel(sizedContent(300, 200), c.margin, juce::Colours::black, c.cancel);
        panel.resized();
        EXPECT_EQ(panel.getBounds(), c.panel);
        EXPECT_EQ(panel.getContentComponent()->getBounds(), c.content);
        EXPECT_EQ(panel.getOkButton().getBounds(), c.okButton);
        EXPECT_EQ(panel.getCancelButton().isVisible(), c.cancel);
        if (c.cancel)
        {
            EXPECT_EQ(panel.getCancelButton().getBounds(), c.cancelButton);
        }
        // The OK button carries the name "OnDlg" in every layout.
        EXPECT_EQ(panel.getOkButton().getName(), "OnDlg");
    }
}

// Opens the panel in a real modal dialog window and presses a key on it.
struct ModalDialog
{
    // validateExit records each ok flag it is asked about and answers with allowExit. pump(50)
    // lets the async launch finish, so the window is modal before any key is pressed.
    explicit ModalDialog(bool showCancel)
    {
        panel = new DialogPanelWithOkClose(sizedContent(300, 200), 10, juce::Colours::black, showCancel);
        panel->validateExit = [this](bool ok)
        {
            asked.push_back(ok);
            return allowExit;
        };
        juce::DialogWindow::LaunchOptions options;
        // The dialog window owns the panel, so the raw panel pointer is valid only while the
        // window exists.
        options.content.setOwned(panel);
        options.dialogTitle = "Test";
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        window = options.launchAsync();
        // Stores the modal return value. It stays empty while the dialog is still open.
        juce::ModalComponentManager::getInstance()->attachCallback(
            window, juce::ModalCallbackFunction::create([this](int r) { result = r; }));
        pump(50);
    }

    // A dialog that is still open is ended with 0, and the pump lets its callback run.
    // getComponent returns null once the window has been deleted, and deleting null does nothing.
    ~ModalDialog()
    {
        if (!result.has_value() && window != nullptr)
        {
            window->exitModalState(0);
            pump(20);
        }
        delete window.getComponent();
    }

    void press(int keyCode, juce::ModifierKeys modifiers)
    {
        // Calls keyPressed on the panel directly rather than through a window peer. The pump then
        // lets the modal exit and its callback complete.
        panel->keyPressed(juce::KeyPress(keyCode, modifiers, 0));
        pump(100);
    }

    juce::Component::SafePointer<juce::DialogWindow> window;
    DialogPanelWithOkClose* panel;
    std::vector<bool> asked;
    bool allowExit = true;
    std::optional<int> result;
};

// Return counts as OK even with Shift and Ctrl held, giving result 1 and validateExit(true).
// Escape with no Cancel button gives result 0 and validateExit(false). If validateExit refuses,
// the window stays modal and no result arrives.
TEST(DialogPanel, ReturnAndEscapeEndTheModalDialog)
{
    {
        ModalDialog dialog(true);
        dialog.press(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
        EXPECT_EQ(dialog.result, 1);
        EXPECT_EQ(dialog.asked, std::vector<bool> { true });
    }
    {
        ModalDialog dialog(false);
        ASSERT_FALSE(dialog.panel->getCancelButton().isVisible());
        dialog.press(juce::KeyPress::escapeKey, {});
        EXPECT_EQ(dialog.result, 0);
        EXPECT_EQ(dialog.asked, std::vector<bool> { false });
    }
    {
        ModalDialog dialog(true);
        dialog.allowExit = false;
        dialog.press(juce::KeyPress::returnKey, {});
        EXPECT_FALSE(dialog.result.has_value());
        EXPECT_EQ(dialog.asked.size(), 1u);
        EXPECT_TRUE(dialog.window != nullptr && dialog.window->isCurrentlyModal());
    }
}

// Five children carrying uid 0 to 4 in tree order. order() reads the uids back, so it shows the
// current row order.
struct Rows : ExtListboxContentData
{
    explicit Rows(int count)
    {
        for (int i = 0; i < count; ++i)
            tree.appendChild(juce::ValueTree("item", { { "uid", i } }), nullptr);
    }
    juce::var getDragDescription() override { return "rows"; }

    std::vector<int> order() const
    {
        std::vector<int> ids;
        for (const auto& child : tree)
            ids.push_back((int)child["uid"]);
        return ids;
    }
};

// rows is declared before holder, so it is built first. The holder is constructed with it, so this
// order of members must be kept.
struct ListFixture
{
    ListFixture()
        : rows(5)
        , holder(rows)
    {
        holder.setSize(300, 400);
        // Creates the row components, so item() can find an ExtListboxItem for each row.
        list().updateContent();
    }

    ExtListbox& list() { return holder.getList(); }

    ExtListboxItem& item(int row)
    {
        auto* item = dynamic_cast<ExtListboxItem*>(list().getComponentForRowNumber(row));
        EXPECT_NE(item, nullptr);
        return *item;
    }

    // Drops the selected rows on the upper or lower half of a row.
    void drop(std::vector<int> selected, int target, bool upperHalf)
    {
        list().deselectAllRows();
        for (auto r : selected)
            list().selectRow(r, false, false);
        auto& on = item(target);
        // The drop point is 5 pixels from the top of the target row for the upper half, and 5
        // pixels from its bottom for the lower half.
        const juce::DragAndDropTarget::SourceDetails details(list().getDragSourceDescription({}), &list(),
                                                             { 10, upperHalf ? 5 : on.getHeight() - 5 });
        on.itemDropped(details);
    }

    std::vector<int> selectedRows()
    {
        std::vector<int> selected;
        const auto rows = list().getSelectedRows();
        for (int i = 0; i < rows.size(); ++i)
            selected.push_back(rows[i]);
        return selected;
    }

    Rows rows;
    ExtListboxDraggable holder;
};

TEST(ExtListbox, DropsMoveTheRowsAsOneUndoableBlock)
{
    struct Case
    {
        std::vector<int> dragged;
        int target;
        bool upper;
        std::vector<int> order, selected;
    };
    // Upper half inserts before the target and lower half after it. Case 1: rows 0 and 1 dropped
    // before row 3 give 2,0,1,3,4. Case 3 moves the non-adjacent rows 0 and 4 together before row
    // 2. In every case the moved rows end up selected at indices 1 and 2.
    const Case cases[] = {
        { { 0, 1 }, 3, true, { 2, 0, 1, 3, 4 }, { 1, 2 } },
        { { 3, 4 }, 0, false, { 0, 3, 4, 1, 2 }, { 1, 2 } },
        { { 0, 4 }, 2, true, { 1, 0, 4, 2, 3 }, { 1, 2 } },
    };
    for (const auto& c : cases)
    {
        ListFixture f;
        f.drop(c.dragged, c.target, c.upper);
        EXPECT_EQ(f.rows.order(), c.order);
        EXPECT_EQ(f.selectedRows(), c.selected);

        // A single Cmd+Z must undo the whole move, bring back the original order and leave no row
        // selected.
        EXPECT_TRUE(f.list().keyPressed(juce::KeyPress('Z', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ(f.rows.order(), (std::vector<int> { 0, 1, 2, 3, 4 }));
        EXPECT_TRUE(f.selectedRows().empty());
    }
}

// The ranges are half-open, so the selection is rows 1, 2 and 4. The listener shows that they are
// removed from the highest index down, and one undo brings all of them back.
TEST(ExtListbox, DeleteRowsRemovesLastFirstInOneStep)
{
    ListFixture f;
    std::vector<int> removed;
    struct Recorder : juce::ValueTree::Listener
    {
        std::vector<int>* removed;
        void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree& child, int) override
        {
            removed->push_back((int)child["uid"]);
        }
    } recorder;
    recorder.removed = &removed;
    f.rows.tree.addListener(&recorder);

    juce::SparseSet<int> selection;
    selection.addRange({ 1, 3 });
    selection.addRange({ 4, 5 });
    f.rows.deleteRows(selection);
    EXPECT_EQ(removed, (std::vector<int> { 4, 2, 1 }));
    EXPECT_EQ(f.rows.order(), (std::vector<int> { 0, 3 }));

    f.rows.undoManager.undo();
    EXPECT_EQ(f.rows.order(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    // recorder is declared after f, so it is destroyed first. It must be detached before then, or
    // the tree would keep a pointer to it.
    f.rows.tree.removeListener(&recorder);
}
} // namespace
