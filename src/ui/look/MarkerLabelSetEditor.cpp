/*
 * Edits one marker label-colour scheme in a modal dialog. MarkerSetListboxData exposes the
 * scheme's tree as list rows. Each row is a MarkerSetListboxItem whose name label and colour cell
 * are bound to one child's properties, and the data class adds the add, delete and colour
 * operations. MarkerLabelSetEditor lays the list out under a header with a drop-down menu for
 * those operations plus import, export and reset. It listens to the scheme, so an outside change
 * refreshes the list and drops its undo history. ShowModalState snapshots the scheme, and all
 * tracks' schemes when given, before the dialog opens, so Cancel can restore them in closeWith.
 */
#include "ui/look/MarkerLabelSetEditor.h"

#include "core/SafeFileReplace.h"
#include "models/LabelSetPrompt.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/DialogPanelWithOkClose.h"
#include "ui/look/ExtListbox.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/look/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const juce::Identifier windowPosProperty { "LabelSetEditor" };
const juce::Identifier applyColoursProperty { "LabelSetEditor.ApplyColors" };
const juce::Identifier nameProperty { "name" };
const juce::Identifier colourProperty { "color" };

// A right-click and a left click with Ctrl held both count as a menu click.
bool isPopupClick(const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu() || (e.mods.isLeftButtonDown() && e.mods.isCtrlDown());
}
} // namespace

// These forwarders let the row under a label or colour cell see hover, presses and drags as if the
// child weren't there, so selection and row dragging still work over them.
void LabelInListBox::mouseMove(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseMove(e.getEventRelativeTo(parent));
}

void LabelInListBox::mouseEnter(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseEnter(e.getEventRelativeTo(parent));
}

void LabelInListBox::mouseExit(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseExit(e.getEventRelativeTo(parent));
}

void LabelInListBox::mouseDown(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown(e.getEventRelativeTo(parent));
}

void LabelInListBox::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e.getEventRelativeTo(parent));
}

void LabelInListBox::mouseUp(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e.getEventRelativeTo(parent));
}

void ColorEditorComponentInListBox::mouseMove(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseMove(e.getEventRelativeTo(parent));
}

void ColorEditorComponentInListBox::mouseEnter(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseEnter(e.getEventRelativeTo(parent));
}

void ColorEditorComponentInListBox::mouseExit(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseExit(e.getEventRelativeTo(parent));
}

void ColorEditorComponentInListBox::mouseDown(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown(e.getEventRelativeTo(parent));
    // The picker is shown only when this cell and all its ancestors are enabled and the click
    // isn't a menu click; the row handles menu clicks instead.
    for (juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return;
    if (isPopupClick(e))
        return;
    // A new transaction keeps the picker's colour change out of any earlier undo step.
    if (auto* undo = getUndoManager())
        undo->beginNewTransaction();
    showPopupIfNotActive();
}

void ColorEditorComponentInListBox::mouseUp(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e.getEventRelativeTo(parent));
}

MarkerSetListboxData::MarkerSetListboxData(MarkerLabelSetEditor& owner, std::shared_ptr<MarkerLabelSet> scheme)
    : ownerEditor(&owner)
    , labelSet(std::move(scheme))
{
    // ValueTree is a shared handle, so the rows edit the scheme's own tree, not a copy.
    tree = labelSet->tree();
}

void MarkerSetListboxData::deleteRows(const juce::SparseSet<int>& rows)
{
    // A scheme keeps at least its first label.
    auto remaining = rows;
    // When every row is selected, row 0 is taken out of the set. For example, deleting all of
    // {0,1,2} removes only rows 1 and 2.
    if (remaining.size() == tree.getNumChildren())
        remaining.removeRange({ 0, 1 });
    ExtListboxContentData::deleteRows(remaining);
}

ExtListboxItem* MarkerSetListboxData::createRowItem(int row, ExtListbox& list)
{
    return new MarkerSetListboxItem(list, *this, row);
}

ExtListboxItem* MarkerSetListboxData::updateRowItem(ExtListboxItem* existing, int row, bool selected)
{
    existing->row = row;
    existing->selected = selected;
    // The label and colour cell are rebound so a recycled row shows and edits its new child rather
    // than the old one.
    if (auto* item = dynamic_cast<MarkerSetListboxItem*>(existing))
        item->bindToRow(row);
    return existing;
}

juce::String MarkerSetListboxData::deleteItemText(const juce::SparseSet<int>& rows)
{
    // Counts from the first to the last selected row, gaps included. For example, {2,5} spans 4
    // rows and reads "Delete items", while a single row reads "Delete item".
    const auto span = rows.isEmpty() ? 0 : rows[rows.size() - 1] - rows[0] + 1;
    return span > 1 ? "Delete items" : "Delete item";
}

void MarkerSetListboxData::addMenuItems(juce::PopupMenu& menu, const juce::SparseSet<int>& selectedRows)
{
    menu.addItem(1, "Add new...");
    // Ids 1 and 2 are the ones menuItemChosen checks. Delete is enabled only with a selection and
    // more than one label.
    menu.addItem(2, deleteItemText(selectedRows), !selectedRows.isEmpty() && tree.getNumChildren() > 1);
}

bool MarkerSetListboxData::menuItemChosen(int result, const juce::SparseSet<int>& rows)
{
    if (result == 1)
    {
        // The new label goes at the first selected row, or at -1 when nothing is selected.
        addNewLabel(rows.isEmpty() ? -1 : rows[0]);
        return true;
    }
    if (result == 2)
    {
        deleteRows(rows);
        return true;
    }
    return false;
}

void MarkerSetListboxData::addNewLabel(int index)
{
    const juce::String prefix { "<color " };
    int highest = 0;
    bool found = false;
    // Finds the highest number after the "<color " prefix among the names. For example, "<color
    // 3>" and "<color 7>" lead to "<color 8>", and with no such name the new label is "<color 1>".
    // A name whose text after the prefix isn't a number counts as 0.
    for (const auto& name : labelSet->getLabelNames(true))
    {
        if (!name.startsWith(prefix))
            continue;
        const auto number = name.substring(prefix.length()).getIntValue();
        highest = found ? std::max(highest, number) : number;
        found = true;
    }
    const auto n = found ? highest + 1 : 1;
    labelSet->addLabel(prefix + juce::String(n) + ">", "0xFFFFFFFF", false, index);
    // Only a real position is scrolled to; -1 leaves the view where it is.
    if (index >= 0)
        ownerEditor->list.getList().scrollToEnsureRowIsOnscreen(index);
}

void MarkerSetListboxData::generateColours(int mode)
{
    if (mode < 2)
    {
        const auto count = tree.getNumChildren();
        // The hue starts at a random offset and steps by 0.618034 per label, wrapping to stay at
        // or below 1. For example, a start of 0.1 gives 0.718, 0.336, then 0.954.
        auto x = static_cast<double>(std::rand()) * std::pow(2.0, -30.0);
        std::vector<juce::Colour> colours;
        for (int i = 0; i < count; ++i)
        {
            x += 0.618034;
            while (x > 1.0)
                x -= 1.0;
            // Saturation 0.5 and brightness 0.95 are the same for every label; only the hue
            // differs.
            colours.push_back(juce::Colour::fromHSV(static_cast<float>(x), 0.5f, 0.95f, 1.0f));
        }
        labelSet->setLabelColours(colours);
        return;
    }

    // Modes 2 and up take colours from the look-and-feel's coverColours. With any other
    // look-and-feel nothing changes.
    auto* lnf = dynamic_cast<AppLookAndFeel*>(&ownerEditor->getLookAndFeel());
    if (lnf == nullptr)
        return;
    if (lnf->labelPalette.empty())
        AppLookAndFeel::generateLabelColours(*lnf, false, lnf->labelPalette);
    auto palette = lnf->coverColours;
    for (auto& c : palette)
    {
        const int red = c.getRed(), green = c.getGreen(), blue = c.getBlue();
        const auto high = std::max({ red, green, blue });
        const auto low = std::min({ red, green, blue });
        // Saturation is (max-min)/max of the channels. For example, (200,150,150) gives 0.25, so
        // that colour is made more saturated, brighter, and overlaid with a 40% white layer.
        const auto s = high == 0 ? 0.0f : static_cast<float>(high - low) / static_cast<float>(high);
        if (s < 0.5f)
            c = c.withMultipliedSaturation(1.4f)
                    .withMultipliedBrightness(1.5f)
                    .overlaidWith(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66)));
    }
    // An empty palette leaves the scheme unchanged.
    if (palette.empty())
        return;
    auto colours = labelSet->getLabelColours();
    // Only the first labels, as many as the palette has colours, are recoloured; the rest keep
    // their colours.
    for (size_t i = 0; i < std::min(palette.size(), colours.size()); ++i)
        colours[i] = palette[i];
    labelSet->setLabelColours(colours);
}

void MarkerSetListboxData::multiplySaturation(float factor)
{
    // Scales the saturation of every label by factor. The menu uses 1.4 to increase and 0.7 to
    // decrease.
    auto colours = labelSet->getLabelColours();
    for (auto& c : colours)
        c = c.withMultipliedSaturation(factor);
    labelSet->setLabelColours(colours);
}

void MarkerSetListboxData::subdueColours(float amount)
{
    juce::Colour layer;
    // A positive amount overlays white at that opacity, so 0.2 gives alpha 51. A negative amount
    // overlays black at its magnitude. Both are capped at full opacity, and zero overlays
    // transparent black, leaving colours as they were.
    if (amount > 0.0f)
        layer = juce::Colours::white.withAlpha(
            static_cast<juce::uint8>(amount >= 1.0f ? 255 : juce::roundToInt(amount * 255.0f)));
    else
        layer = juce::Colours::black.withAlpha(
            static_cast<juce::uint8>(amount >= 0.0f ? 0 : (amount > -1.0f ? juce::roundToInt(-amount * 255.0f) : 255)));
    auto colours = labelSet->getLabelColours();
    for (auto& c : colours)
        c = c.overlaidWith(layer);
    labelSet->setLabelColours(colours);
}

MarkerSetListboxItem::MarkerSetListboxItem(ExtListbox& list, MarkerSetListboxData& content, int row)
    : ExtListboxItem(list, content, row, 0)
    , labelSet(content.labelSet)
{
    // The name is edited only on a double click.
    nameLabel.setEditable(false, true, false);
    nameLabel.setFont(juce::Font(16.0f));
    // The colour cell starts with an empty Value and white. bindToRow then connects it and the
    // name label to the row's child.
    colourCell = std::make_unique<ColorEditorComponentInListBox>(juce::Value(), juce::Colours::white, false,
                                                                 new MarkerColorSwatchPicker(26, labelSet), false);
    bindToRow(row);
    addAndMakeVisible(nameLabel);
    addAndMakeVisible(*colourCell);
}

void MarkerSetListboxItem::bindToRow(int newRow)
{
    auto schemeTree = content.tree;
    // An out-of-range row keeps the previous bindings.
    if (newRow < 0 || newRow >= schemeTree.getNumChildren())
        return;
    auto child = schemeTree.getChild(newRow);
    // referTo makes the label and cell read and write the child's name and color properties
    // directly. With no undo manager given, these edits aren't recorded in the list's undo
    // history.
    nameLabel.getTextValue().referTo(child.getPropertyAsValue(nameProperty, nullptr));
    colourCell->getValue().referTo(child.getPropertyAsValue(colourProperty, nullptr));
}

void MarkerSetListboxItem::resized()
{
    ExtListboxItem::resized();
    const auto half = getWidth() / 2;
    nameLabel.setBounds(0, 0, half, getHeight());
    // The name takes the left half and the colour cell the right half, inset by 2 px. At 300x28
    // the cell is 146x24 at x 152.
    colourCell->setBounds(half + 2, 2, std::max(0, getWidth() - half - 4), std::max(0, getHeight() - 4));
}

MarkerLabelSetEditor::MarkerLabelSetEditor(std::shared_ptr<MarkerLabelSet> scheme, LabelColourableTrack* track_,
                                           MarkerLabelSetEditorContext context_)
    : track(track_)
    , labelSet(std::move(scheme))
    , listData(*this, labelSet)
    , list(listData)
    , watchedTree(labelSet->tree())
    , context(std::move(context_))
{
    setName("MarkerLabelSetEditor");
    auto& listBox = list.getList();
    // Rows are 28 px high, and one vertical scroll step moves one row.
    listBox.setRowHeight(28);
    listBox.getViewport()->setSingleStepSizes(20, 28);
    listBox.setColour(juce::ListBox::backgroundColourId, findColour(ThemeColours::surface2));
    addAndMakeVisible(list);

    schemeMenuButton.reset(AppLookAndFeel::createDropDownButton());
    addAndMakeVisible(*schemeMenuButton);
    // The menu is built afresh on each click, so the quick-import files and the delete state are
    // current. The SafePointer covers the editor closing before the click or the asynchronous
    // result is handled.
    if (auto* button = dynamic_cast<juce::Button*>(schemeMenuButton.get()))
    {
        juce::Component::SafePointer<MarkerLabelSetEditor> self(this);
        button->onClick = [self]
        {
            if (self == nullptr)
                return;
            self->buildSchemeMenu().showMenuAsync(
                juce::PopupMenu::Options().withTargetComponent(self->schemeMenuButton.get()),
                [self](int result)
                {
                    if (self != nullptr)
                        self->handleMenuResult(result);
                });
        };
    }

    addAndMakeVisible(applyColoursToggle);
    // The toggle starts on unless a saved state says otherwise.
    applyColoursToggle.setToggleState(!context.windowPos.hasProperty(applyColoursProperty)
                                          || static_cast<bool>(context.windowPos[applyColoursProperty]),
                                      juce::dontSendNotification);

    // Listeners are attached last, once the list and controls exist for labelSetChanged to
    // refresh.
    labelSet->addListener(this);
    watchedTree.addListener(this);
    setSize(300, 400);
}

MarkerLabelSetEditor::~MarkerLabelSetEditor()
{
    // The listeners are removed first, so the final notification below doesn't come back into this
    // editor's labelSetChanged.
    labelSet->removeListener(this);
    watchedTree.removeListener(this);
    // The tracks that listen to the scheme pick up the final colours.
    labelSet->notifyLabelColoursChanged();
    // The toggle state is kept for the next time the editor opens.
    if (context.windowPos.isValid())
        context.windowPos.setProperty(applyColoursProperty, applyColoursToggle.getToggleState(), nullptr);
}

void MarkerLabelSetEditor::ShowModalState(const juce::String& title, std::shared_ptr<MarkerLabelSet> scheme,
                                          LabelColourableTrack* track, juce::Component* centreAround,
                                          const juce::String& toggleText, Callback callback,
                                          const juce::String& quickImportFolder, MarkerLabelSetEditorContext context)
{
    // windowPos is copied out before context is moved into the editor, because the modal callback
    // still needs it.
    auto windowPos = context.windowPos;
    auto* editor = new MarkerLabelSetEditor(std::move(scheme), track, std::move(context));
    if (toggleText.isNotEmpty())
        editor->applyColoursToggle.setButtonText(toggleText);
    editor->quickImportFolder = quickImportFolder;
    // The snapshot is taken before any change, so Cancel in closeWith can restore it.
    editor->takeSnapshot();

    // The panel holds the editor as its content and ends the dialog with 1 for Ok and 0 for Cancel
    // or Escape.
    auto* panel = new DialogPanelWithOkClose(editor, 10, juce::Colour(0xFF000000), true);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.content.setOwned(panel);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;

    auto* window = options.create();
    // The window is limited to 200-600 px wide and 300-1000 px high. It reopens at its last
    // position and size when a state was saved.
    window->setResizeLimits(200, 300, 600, 1000);
    const auto state = windowPos[windowPosProperty].toString();
    if (state.isNotEmpty())
        window->restoreWindowStateFromString(state);

    juce::Component::SafePointer<juce::DialogWindow> safeWindow(window);
    juce::Component::SafePointer<MarkerLabelSetEditor> safeEditor(editor);
    // The window deletes itself when dismissed, hence the SafePointers. The editor first applies
    // or reverts the result, then the window's position and size are saved.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safeWindow, safeEditor, windowPos, callback](int result) mutable
                                {
                                    if (safeEditor != nullptr)
                                        safeEditor->closeWith(result, callback);
                                    if (safeWindow != nullptr && windowPos.isValid())
                                        windowPos.setProperty(windowPosProperty, safeWindow->getWindowStateAsString(),
                                                              nullptr);
                                }),
                            true);
}

void MarkerLabelSetEditor::takeSnapshot()
{
    // createCopy makes a deep copy, so later edits to the scheme leave the snapshot as it was.
    const auto schemeTree = labelSet->tree();
    if (schemeTree.isValid())
        listData.savedTree = schemeTree.createCopy();
    // The reset and the all-schemes import change the schemes of every track
    // kind, so Cancel must be able to put all of them back.
    if (context.allSchemes != nullptr && context.allSchemes->tree().isValid())
        savedAllSchemes = context.allSchemes->tree().createCopy();
}

void MarkerLabelSetEditor::closeWith(int result, const Callback& callback)
{
    // A non-zero result (Ok) hands the outcome to the callback when there is one. Only without a
    // callback does the toggle apply the colours to the track here.
    if (result != 0)
    {
        if (callback)
            callback(result, applyColoursToggle.getToggleState(), labelSet.get());
        else if (applyColoursToggle.getToggleState())
            labelSet->applyLabelColoursToTrack(track);
        return;
    }

    // The listener is off while restoring, so copying back doesn't trigger labelSetChanged. The
    // all-schemes snapshot is loaded first and this scheme's own snapshot after, so this scheme
    // ends as it was when the dialog opened.
    labelSet->removeListener(this);
    if (savedAllSchemes.isValid() && context.allSchemes != nullptr)
    {
        if (auto xml = savedAllSchemes.createXml())
            context.allSchemes->loadFromTree(*xml);
    }
    if (listData.savedTree.isValid())
    {
        auto schemeTree = labelSet->tree();
        schemeTree.copyPropertiesAndChildrenFrom(listData.savedTree, nullptr);
    }
    labelSet->addListener(this);
}

void MarkerLabelSetEditor::labelSetChanged(const juce::ValueTree&)
{
    // The scheme may now hold a different tree, so the rows are pointed at it again. The old undo
    // steps refer to the previous rows and are dropped.
    listData.tree = labelSet->tree();
    clearUndoHistory();
    auto& listBox = list.getList();
    listBox.deselectAllRows();
    listBox.updateContent();
    listBox.repaint();
}

void MarkerLabelSetEditor::clearUndoHistory()
{
    auto& undo = listData.undoManager;
    // Outside an undo or redo, the history is cleared at once.
    if (!undo.isPerformingUndoRedo())
    {
        undo.clearUndoHistory();
        return;
    }
    // Clearing now would delete the very step that is being undone or redone.
    if (clearPending)
        return;
    // clearPending lets only one deferred clear be queued. That call runs later on the message
    // thread and tries again, deferring once more if still inside an undo or redo.
    clearPending = true;
    juce::Component::SafePointer<MarkerLabelSetEditor> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (self == nullptr)
                return;
            self->clearPending = false;
            self->clearUndoHistory();
        });
}

void MarkerLabelSetEditor::followTree()
{
    // Refreshes the rows and layout but keeps the selection, unlike refreshList.
    list.getList().updateContent();
    resized();
    repaint();
}

void MarkerLabelSetEditor::refreshList()
{
    auto& listBox = list.getList();
    // Selection is cleared because after adding, deleting or importing, the selected indices may
    // refer to other labels.
    listBox.deselectAllRows();
    listBox.updateContent();
    listBox.repaint();
}

void MarkerLabelSetEditor::refreshAllTrackColours()
{
    if (context.refreshAllTrackColours)
        context.refreshAllTrackColours();
}

juce::PopupMenu MarkerLabelSetEditor::buildQuickImportMenu()
{
    juce::File folder = context.labelSetsFolder;
    // A quickImportFolder starting with / or ~ is used as a path of its own. Any other non-empty
    // value is taken relative to labelSetsFolder, and an empty value uses labelSetsFolder itself.
    if (quickImportFolder.startsWith("/") || quickImportFolder.startsWith("~"))
        folder = juce::File(quickImportFolder);
    else if (quickImportFolder.isNotEmpty())
        folder = context.labelSetsFolder.getChildFile(quickImportFolder);

    quickImportFiles.clear();
    if (folder.isDirectory())
    {
        // Only the folder's own .mset files are listed, sorted by full path ignoring case. Each
        // entry's menu id is quickImportBaseId plus its index here, which handleMenuResult maps
        // back.
        quickImportFiles = folder.findChildFiles(juce::File::findFiles, false, "*.mset");
        std::sort(quickImportFiles.begin(), quickImportFiles.end(),
                  [](const juce::File& a, const juce::File& b)
                  { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    }

    juce::PopupMenu menu;
    for (int i = 0; i < quickImportFiles.size(); ++i)
        menu.addItem(quickImportBaseId + i, quickImportFiles[i].getFileNameWithoutExtension());
    // With no files, a single disabled entry explains why the submenu is empty.
    if (quickImportFiles.isEmpty())
        menu.addItem(quickImportBaseId, "No Label-Color scheme files found", false);
    return menu;
}

juce::PopupMenu MarkerLabelSetEditor::buildSchemeMenu()
{
    const auto rows = list.getList().getSelectedRows();
    juce::PopupMenu menu;
    menu.addItem(addNewId, "Add new...");
    // Delete is enabled by the same rule as the row menu: a selection and more than one label.
    menu.addItem(deleteId, MarkerSetListboxData::deleteItemText(rows),
                 !rows.isEmpty() && labelSet->tree().getNumChildren() > 1);
    menu.addSeparator();
    menu.addItem(refreshTrackId, "Refresh track colors");
    menu.addSeparator();
    menu.addSubMenu("Quick Import", buildQuickImportMenu());
    menu.addItem(importId, "Import...");
    menu.addItem(importAllId, "Import Label-Color Schemes from ALL tracks...");
    menu.addItem(exportId, "Export...");
    menu.addItem(exportAllId, "Export Label-Color Schemes from ALL tracks...");
    menu.addSeparator();
    menu.addItem(resetAllId, "Reset DEFAULT Label-Color Schemes for ALL tracks");
    menu.addSeparator();
    menu.addItem(generateId, "Generate colors");
    menu.addItem(generateFromCoverId, "Generate colors from Cover Art");
    menu.addItem(increaseSaturationId, "Increase saturation");
    menu.addItem(decreaseSaturationId, "Decrease saturation");
    menu.addItem(lightenId, "Lighten");
    menu.addItem(darkenId, "Darken");
    return menu;
}

void MarkerLabelSetEditor::handleMenuResult(int result)
{
    const auto rows = list.getList().getSelectedRows();
    switch (result)
    {
    // 0 means the menu was dismissed without a choice.
    case 0:
        return;
    case addNewId:
        // With no selection this passes index 0, whereas the row menu passes -1.
        listData.addNewLabel(rows.isEmpty() ? 0 : rows[0]);
        refreshList();
        return;
    case deleteId:
        listData.deleteRows(rows);
        refreshList();
        return;
    case refreshTrackId:
        labelSet->applyLabelColoursToTrack(track);
        return;
    case importId:
        importScheme();
        return;
    case exportId:
        if (labelSet->tree().isValid())
            exportTree(labelSet->tree(), false);
        return;
    case importAllId:
        importAllSchemes();
        return;
    case exportAllId:
        if (context.allSchemes != nullptr && context.allSchemes->tree().isValid())
            exportTree(context.allSchemes->tree(), true);
        return;
    case resetAllId:
        if (context.resetAllSchemes)
            context.resetAllSchemes();
        // A reset changes every track kind's scheme, so all track colours are refreshed along with
        // the list.
        refreshAllTrackColours();
        refreshList();
        return;
    case generateId:
        listData.generateColours(0);
        return;
    case generateFromCoverId:
        listData.generateColours(2);
        return;
    case increaseSaturationId:
        listData.multiplySaturation(1.4f);
        return;
    case decreaseSaturationId:
        listData.multiplySaturation(0.7f);
        return;
    case lightenId:
        listData.subdueColours(0.2f);
        return;
    case darkenId:
        listData.subdueColours(-0.1f);
        return;
    default:
        break;
    }

    // Any other id is a quick-import entry. With no files, the placeholder's index 0 is out of
    // range and nothing is imported. The list is refreshed only after a successful import.
    const auto index = result - quickImportBaseId;
    if (index >= 0 && index < quickImportFiles.size() && context.prompt != nullptr
        && labelSet->importLabelColourScheme(quickImportFiles[index], *context.prompt))
        refreshList();
}

juce::File MarkerLabelSetEditor::chooserStart(bool forExport, bool withFallback) const
{
    // Without the all-schemes object, labelSetsFolder is used directly. Otherwise the last folder
    // used in the same direction wins, then the other direction's, then labelSetsFolder only when
    // withFallback is set; failing all these, an empty File.
    if (context.allSchemes == nullptr)
        return context.labelSetsFolder;
    const auto& first
        = forExport ? context.allSchemes->getLastExportFolder() : context.allSchemes->getLastImportFolder();
    const auto& second
        = forExport ? context.allSchemes->getLastImportFolder() : context.allSchemes->getLastExportFolder();
    if (first.isNotEmpty())
        return juce::File(first);
    if (second.isNotEmpty())
        return juce::File(second);
    return withFallback ? context.labelSetsFolder : juce::File();
}

void MarkerLabelSetEditor::importScheme()
{
    if (context.prompt == nullptr)
        return;
    const auto file = context.prompt->chooseFileToOpen("Import Marker track Label-Color Scheme...",
                                                       chooserStart(false, true), "*.mset");
    // The import folder is remembered only after a successful import; the list is refreshed either
    // way.
    if (file != juce::File() && labelSet->importLabelColourScheme(file, *context.prompt)
        && context.allSchemes != nullptr)
        context.allSchemes->setLastImportFolder(file.getParentDirectory().getFullPathName());
    refreshList();
}

void MarkerLabelSetEditor::exportTree(const juce::ValueTree& tree, bool allSchemes)
{
    if (context.prompt == nullptr)
        return;
    // For an all-schemes export, an unset export folder is seeded from the import folder, and the
    // chooser gets no fallback folder.
    if (allSchemes && context.allSchemes != nullptr && context.allSchemes->getLastExportFolder().isEmpty())
        context.allSchemes->setLastExportFolder(context.allSchemes->getLastImportFolder());
    const auto start = allSchemes ? chooserStart(true, false) : chooserStart(true, true);
    auto file = context.prompt->chooseFileToSave("Export Marker Track Label-Color Scheme", start, "*.mset");
    if (file == juce::File())
        return;
    // A name without an extension gets .mset. An existing file needs confirmation before it is
    // replaced.
    if (file.getFileExtension().isEmpty())
        file = file.withFileExtension(".mset");
    if (file.exists() && !MarkerLabelSet::confirmOverwrite(file.getFullPathName(), *context.prompt))
        return;

    const auto xml = tree.toXmlString();
    // The XML is written as 8-bit text with newline line ends through replaceFileSafely, which
    // reports whether the write completed.
    const auto outcome
        = replaceFileSafely(file, [&xml](juce::OutputStream& out) { out.writeText(xml, false, false, "\n"); });
    if (outcome != SafeFileReplace::written)
    {
        // The previous file, if any, is left as it was.
        context.prompt->tell("Export failed", "Couldn't write to the file " + file.getFullPathName(), "Ok");
        return;
    }
    // The export folder is remembered only after a successful write.
    if (context.allSchemes != nullptr)
        context.allSchemes->setLastExportFolder(file.getParentDirectory().getFullPathName());
}

void MarkerLabelSetEditor::importAllSchemes()
{
    if (context.prompt == nullptr)
        return;
    // An unset import folder is seeded from the export folder before the chooser opens.
    if (context.allSchemes != nullptr && context.allSchemes->getLastImportFolder().isEmpty())
        context.allSchemes->setLastImportFolder(context.allSchemes->getLastExportFolder());
    const auto start = context.allSchemes != nullptr ? juce::File(context.allSchemes->getLastImportFolder())
                                                     : context.labelSetsFolder;
    const auto file = context.prompt->chooseFileToOpen("Import Marker Track Label-Color Scheme...", start, "*.mset");
    if (file != juce::File() && context.allSchemes != nullptr)
    {
        // The root tag must match the all-schemes tree type, ignoring case. The folder is
        // remembered only when loadFromTree succeeds.
        auto root = juce::XmlDocument::parse(file);
        const auto allType = context.allSchemes->tree().getType().toString();
        // Anything but an all-schemes document is refused before a scheme is touched.
        if (root == nullptr || !root->getTagName().equalsIgnoreCase(allType)
            || !MarkerLabelSets::isValidTree(juce::ValueTree::fromXml(*root)))
            context.prompt->tell("Invalid data file",
                                 "The selected file doesn't contain the Label-Color schemes for ALL tracks.", "Ok");
        else if (context.allSchemes->loadFromTree(*root))
            context.allSchemes->setLastImportFolder(file.getParentDirectory().getFullPathName());
    }
    // Track colours and the list are refreshed even when nothing was imported.
    refreshAllTrackColours();
    refreshList();
}

void MarkerLabelSetEditor::paint(juce::Graphics& g)
{
    // A header bar inset by 8 px and at most 26 px high carries the column titles, split at half
    // the width. At 300 px wide, w is 284, with "Text" at x 12 and "Color" at x 154.
    const auto w = std::max(getWidth() - 16, 0);
    const auto hh = std::min(std::max(getHeight() - 16, 0), 26);
    g.fillAll(schemeMenuButton->findColour(ThemeColours::surface1));
    g.setColour(
        schemeMenuButton->findColour(ThemeColours::surface2)
            .overlaidWith(
                schemeMenuButton->findColour(ThemeColours::controlPrimary).withAlpha(static_cast<juce::uint8>(0x14))));
    g.fillRect(8, 8, w, hh);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.setColour(findColour(juce::GroupComponent::textColourId));
    g.drawText("Text", juce::Rectangle<int>(12, 8, std::max(w / 2 - 8, 0), hh), juce::Justification::centredLeft, true);
    g.drawText("Color", juce::Rectangle<int>(w / 2 + 12, 8, std::max(w - w / 2 - 8, 0), hh),
               juce::Justification::centredLeft, true);
}

void MarkerLabelSetEditor::resized()
{
    // At 300x400, w is 284, a is 384 and the header is 26 px. The menu button sits at (266, 9). c
    // is 32, so the toggle is at y 367 and 23 px high. The list gets the remaining 326 px less a 2
    // px gap: 324 px from y 36.
    const auto w = std::max(getWidth() - 16, 0);
    const auto a = std::max(getHeight() - 16, 0);
    const auto hh = std::min(a, 26);
    schemeMenuButton->setBounds(w - 18, 9, 24, 24);
    // When the space under the header can't fit 32 px, the toggle takes all of it and the list
    // gets none. Below 10 px, the toggle gets zero height.
    const auto c = a - hh - 32 < 0 ? a - hh : 32;
    applyColoursToggle.setBounds(8, a - c + 15, w, c < 10 ? 0 : c - 9);
    const auto r = a - hh - c;
    const auto g = std::min(r, 2);
    list.setBounds(8, hh + g + 8, w, r - g);
}
