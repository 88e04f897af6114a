/*
 * Exercises MarkerLabelSetEditor on the section scheme of the default schemes, bound into
 * MarkerLabelSets. ScriptedLabelSetPrompt answers file choosers and questions from queued values
 * and records the messages it shows. The editor's context ties it to the temporary folder, that
 * prompt, a reset that reloads the default document, and a counter for track colour refreshes.
 * open() builds an editor and takes its snapshot, and the tests check that closeWith(0) puts back
 * every scheme as it was at that point.
 */
#include "ui/look/MarkerLabelSetEditor.h"

#include "core/Identifiers.h"
#include "ui/look/BuiltInLabelSets.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/look/ScriptedLabelSetPrompt.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Label names in tree order.
juce::StringArray labelNames(const juce::ValueTree& scheme)
{
    juce::StringArray names;
    for (const auto& label : scheme)
        names.add(label[IDs::name].toString());
    return names;
}

// The built-in schemes of every kind, bound as the application binds them,
// with an editor on the section scheme.
class MarkerLabelSetEditorTest : public ::testing::Test
{
protected:
    juce::ValueTree schemesTree;
    MarkerLabelSets schemes;
    ScriptedLabelSetPrompt prompt;
    juce::ValueTree windowPos { "WindowPos" };
    juce::File folder = juce::File::createTempFile("schemes");
    int trackRefreshes = 0;
    std::unique_ptr<MarkerLabelSetEditor> editor;

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        auto element = BuiltInLabelSets::parseDefaultDocument();
        ASSERT_NE(element, nullptr);
        schemesTree = juce::ValueTree::fromXml(*element);
        // MarkerLabelSets works on schemesTree from here on, so the edits the tests make show up
        // in allXml().
        ASSERT_TRUE(schemes.bindTo(schemesTree));
    }

    void TearDown() override
    {
        // The editor is destroyed before its folder is removed.
        editor.reset();
        folder.deleteRecursively();
    }

    MarkerLabelSetEditorContext context()
    {
        MarkerLabelSetEditorContext c;
        c.allSchemes = &schemes;
        c.labelSetsFolder = folder;
        c.windowPos = windowPos;
        c.prompt = &prompt;
        // Reloads the defaults from a freshly parsed document each time it is called.
        c.resetAllSchemes = [this]
        {
            auto element = BuiltInLabelSets::parseDefaultDocument();
            schemes.loadFromTree(*element);
        };
        // The import test expects exactly one refresh per import attempt, even when the import
        // fails.
        c.refreshAllTrackColours = [this] { ++trackRefreshes; };
        return c;
    }

    std::shared_ptr<MarkerLabelSet> scheme() { return schemes.getSectionLabelSet(); }

    MarkerLabelSetEditor& open(std::shared_ptr<MarkerLabelSet> edited = nullptr)
    {
        // The snapshot is taken before any edit, and cancelling restores the schemes to it.
        editor = std::make_unique<MarkerLabelSetEditor>(edited != nullptr ? edited : scheme(), nullptr, context());
        editor->takeSnapshot();
        return *editor;
    }

    // Clears the section scheme and adds each name with black as its colour.
    void setLabels(const juce::StringArray& names)
    {
        auto tree = scheme()->tree();
        tree.removeAllChildren(nullptr);
        for (const auto& name : names)
            scheme()->addLabel(name, "ff000000", false);
    }

    juce::String allXml() const { return schemes.tree().toXmlString(); }
};

// A list step whose undo still reads its own state after it has changed the scheme.
struct MoveLabel : juce::UndoableAction
{
    MoveLabel(juce::ValueTree scheme, int from, int to)
        : tree(scheme)
        , from(from)
        , to(to)
    {
    }
    bool perform() override { return move(from, to); }
    // Undo moves the label back by calling move with the indices swapped.
    bool undo() override { return move(to, from); }
    bool move(int a, int b)
    {
        tree.moveChild(a, b, nullptr);
        // Reports success only when b is still a valid index after the move.
        return tree.getNumChildren() > b;
    }

    juce::ValueTree tree;
    int from, to;
};
} // namespace

TEST_F(MarkerLabelSetEditorTest, LaysOutAndKeepsTheCheckBoxState)
{
    auto& e = open();
    EXPECT_EQ(e.getName(), "MarkerLabelSetEditor");
    EXPECT_EQ(e.getBounds(), juce::Rectangle<int>(0, 0, 300, 400));
    EXPECT_EQ(e.schemeMenuButton->getBounds(), juce::Rectangle<int>(266, 9, 24, 24));
    EXPECT_EQ(e.list.getBounds(), juce::Rectangle<int>(8, 36, 284, 324));
    EXPECT_EQ(e.applyColoursToggle.getBounds(), juce::Rectangle<int>(8, 367, 284, 23));
    EXPECT_EQ(e.list.getList().getNumRows(), scheme()->tree().getNumChildren());

    // On the first opening the box is ticked; its last state is kept.
    EXPECT_TRUE(e.applyColoursToggle.getToggleState());
    e.applyColoursToggle.setToggleState(false, juce::dontSendNotification);
    editor.reset();
    // A new editor opens with the toggle state the previous one was left in.
    EXPECT_FALSE(open().applyColoursToggle.getToggleState());
}

TEST_F(MarkerLabelSetEditorTest, AddNewNumbersAfterTheHighestColourLabel)
{
    struct Case
    {
        bool fromListMenu;
        int expectedIndex;
    };
    // The list menu's item 1 adds the new label at the end (index 3), and the editor menu adds it
    // at the front (index 0). Either way it is named "<color 8>", one past the highest "<color
    // N>", and it is white.
    for (const auto c : { Case { true, 3 }, Case { false, 0 } })
    {
        setLabels({ "Verse*", "<color 1>", "<color 7>" });
        auto& e = open();
        if (c.fromListMenu)
            EXPECT_TRUE(e.listData.menuItemChosen(1, {}));
        else
            e.handleMenuResult(MarkerLabelSetEditor::addNewId);
        const auto names = labelNames(scheme()->tree());
        ASSERT_EQ(names.size(), 4);
        EXPECT_EQ(names[c.expectedIndex], "<color 8>");
        EXPECT_EQ(scheme()->getLabelColour(c.expectedIndex), juce::Colours::white);
        EXPECT_EQ(e.list.getList().getNumRows(), 4);
    }
}

TEST_F(MarkerLabelSetEditorTest, DeletingEveryRowKeepsTheFirstLabel)
{
    setLabels({ "A", "B", "C", "D" });
    auto& e = open();
    // Selecting all four rows and deleting still leaves the first label, A.
    e.list.getList().selectRangeOfRows(0, 3);
    e.handleMenuResult(MarkerLabelSetEditor::deleteId);
    EXPECT_EQ(labelNames(scheme()->tree()), juce::StringArray { "A" });

    juce::PopupMenu menu;
    juce::SparseSet<int> first;
    first.addRange({ 0, 1 });
    e.listData.addMenuItems(menu, first);
    juce::PopupMenu::MenuItemIterator it(menu);
    // For a selection of row 0 alone, the second menu item is "Delete item", and it is disabled.
    ASSERT_TRUE(it.next() && it.next());
    EXPECT_EQ(it.getItem().text, "Delete item");
    EXPECT_FALSE(it.getItem().isEnabled);
}

TEST_F(MarkerLabelSetEditorTest, LightenAndDarkenLayGreyOverTheColours)
{
    struct Case
    {
        juce::uint32 from;
        int menuId;
        juce::uint32 to;
    };
    // Lighten turns black into 333333 and darken turns white into e4e4e4, and both labels change.
    const Case cases[] = {
        { 0xff000000, MarkerLabelSetEditor::lightenId, 0xff333333 },
        { 0xffffffff, MarkerLabelSetEditor::darkenId, 0xffe4e4e4 },
    };
    for (const auto& c : cases)
    {
        setLabels({ "A", "B" });
        scheme()->setLabelColours({ juce::Colour(c.from), juce::Colour(c.from) });
        open().handleMenuResult(c.menuId);
        EXPECT_EQ(scheme()->getLabelColour(0).getARGB(), c.to);
        EXPECT_EQ(scheme()->getLabelColour(1).getARGB(), c.to);
    }
}

TEST_F(MarkerLabelSetEditorTest, ExportWritesAnMsetFileThatImportsBackEqual)
{
    const auto original = scheme()->tree().createCopy();
    auto& e = open();
    // The chosen name has no extension, so the export must write mine.mset.
    prompt.chosenFiles.push_back(folder.getChildFile("mine"));
    e.handleMenuResult(MarkerLabelSetEditor::exportId);

    const auto written = folder.getChildFile("mine.mset");
    ASSERT_TRUE(written.existsAsFile());
    EXPECT_EQ(prompt.chooserTitles.back(), "Export Marker Track Label-Color Scheme");
    const auto command = "xmllint --noout '" + written.getFullPathName() + "'";
    EXPECT_EQ(std::system(command.toRawUTF8()), 0);
    // A successful export records its folder as the last export folder.
    EXPECT_EQ(schemes.getLastExportFolder(), folder.getFullPathName());

    // Replaces the labels and then imports the exported file, which must bring back the scheme
    // exactly as it was.
    setLabels({ "Other" });
    prompt.chosenFiles.push_back(written);
    e.handleMenuResult(MarkerLabelSetEditor::importId);
    EXPECT_TRUE(scheme()->tree().isEquivalentTo(original));
    EXPECT_EQ(e.list.getList().getNumRows(), original.getNumChildren());
}

TEST_F(MarkerLabelSetEditorTest, FailedExportSaysSoAndKeepsTheOldFile)
{
    const auto target = folder.getChildFile("mine.mset");
    ASSERT_TRUE(target.replaceWithText("old contents"));
    // An immutable folder refuses the temporary file, even to root.
    const auto lock = "chattr +i '" + folder.getFullPathName() + "'";
    ASSERT_EQ(std::system(lock.toRawUTF8()), 0);

    auto& e = open();
    prompt.chosenFiles.push_back(target);
    // The queued answer accepts the overwrite question.
    prompt.answers.push_back(true); // overwrite
    e.handleMenuResult(MarkerLabelSetEditor::exportId);

    const auto unlock = "chattr -i '" + folder.getFullPathName() + "'";
    ASSERT_EQ(std::system(unlock.toRawUTF8()), 0);
    EXPECT_EQ(target.loadFileAsString(), "old contents");
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown.back().text.startsWith("Couldn't write to the file"));
    // After the failed export, no export folder is recorded and the folder holds only the original
    // file, with no temporary file left behind.
    EXPECT_TRUE(schemes.getLastExportFolder().isEmpty());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
              1);
}

TEST_F(MarkerLabelSetEditorTest, CancelRestoresEverySchemeAndOkKeepsTheEdits)
{
    // Another set of all schemes, to import while the dialog is open.
    auto changed = schemes.tree().createCopy();
    for (auto kind : changed)
        for (auto label : kind)
            label.setProperty(IDs::color, "FF123456", nullptr);
    const auto otherFile = folder.getChildFile("other.mset");
    ASSERT_TRUE(otherFile.replaceWithText(changed.toXmlString()));

    // Result 0 cancels the dialog and result 1 accepts it.
    for (const int result : { 0, 1 })
    {
        const auto before = allXml();
        auto& e = open();
        auto tree = scheme()->tree();
        tree.getChild(0).setProperty(IDs::name, "Renamed", nullptr);
        tree.getChild(1).setProperty(IDs::color, "FF00FF00", nullptr);
        // The move goes through the list's own undo manager, like a drag in the list.
        tree.moveChild(0, 2, &e.listData.undoManager);
        e.handleMenuResult(MarkerLabelSetEditor::addNewId);
        // After the add, row 3 is selected and then deleted.
        e.list.getList().selectRow(3);
        e.handleMenuResult(MarkerLabelSetEditor::deleteId);
        prompt.chosenFiles.push_back(otherFile);
        e.handleMenuResult(MarkerLabelSetEditor::importAllId);
        // Import all must also have changed the chord scheme, not only the edited section scheme.
        ASSERT_EQ(schemes.getChordLabelSet()->tree().getChild(0)[IDs::color].toString(), "FF123456");
        e.handleMenuResult(MarkerLabelSetEditor::resetAllId);
        tree.getChild(0).setProperty(IDs::name, "After reset", nullptr);
        e.listData.generateColours(0);
        const auto edited = allXml();
        ASSERT_NE(edited, before);

        // Cancelling must restore every scheme, including those changed by import and reset.
        // Accepting keeps the edits. Either way the list's row count must follow the scheme.
        e.closeWith(result, {});
        EXPECT_EQ(allXml(), result == 0 ? before : edited) << "result " << result;
        EXPECT_EQ(e.list.getList().getNumRows(), scheme()->tree().getNumChildren());
        editor.reset();
    }
}

TEST_F(MarkerLabelSetEditorTest, UndoingAListStepDefersClearingTheHistory)
{
    // Every change of the scheme clears the list's history, also the changes
    // an undo makes; the step being undone must outlive its own undo.
    setLabels({ "A", "B", "C" });
    auto& e = open();
    auto& undo = e.listData.undoManager;
    undo.perform(new MoveLabel(scheme()->tree(), 0, 2), "Move");
    ASSERT_EQ(labelNames(scheme()->tree()), (juce::StringArray { "B", "C", "A" }));
    ASSERT_TRUE(undo.canUndo());

    // Cmd+Z in the list undoes the move, and redo is possible straight afterwards. The history is
    // cleared only once the message loop has run.
    EXPECT_TRUE(e.list.getList().keyPressed(juce::KeyPress('Z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ(labelNames(scheme()->tree()), (juce::StringArray { "A", "B", "C" }));
    EXPECT_TRUE(undo.canRedo());
    pump(30);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(MarkerLabelSetEditorTest, ImportOfAnythingButAllSchemesSaysInvalidAndChangesNothing)
{
    // A single scheme, an all-schemes root holding only one kind, text that is not XML, and an
    // empty file. Each must be refused with the same message.
    const char* contents[] = {
        "<SectionLabelSet><Label name=\"X\" color=\"ff000000\"/></SectionLabelSet>",
        "<MarkerLabelSets><SectionLabelSet/></MarkerLabelSets>",
        "not xml at all",
        "",
    };
    auto& e = open();
    const auto before = allXml();
    for (const auto* text : contents)
    {
        const auto file = folder.getChildFile("bad.mset");
        ASSERT_TRUE(file.replaceWithText(text));
        prompt.shown.clear();
        prompt.chosenFiles.push_back(file);
        const auto refreshes = trackRefreshes;
        e.handleMenuResult(MarkerLabelSetEditor::importAllId);
        ASSERT_EQ(prompt.shown.size(), 1u) << text;
        EXPECT_EQ(prompt.shown[0].title, "Invalid data file");
        EXPECT_EQ(prompt.shown[0].text, "The selected file doesn't contain the Label-Color schemes for ALL tracks.");
        EXPECT_EQ(allXml(), before) << text;
        // A refused import must not record an import folder.
        EXPECT_TRUE(schemes.getLastImportFolder().isEmpty());
        // The track colours are refreshed once per attempt, even when the import is refused.
        EXPECT_EQ(trackRefreshes, refreshes + 1);
    }
}
