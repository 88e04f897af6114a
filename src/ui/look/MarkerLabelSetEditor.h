#pragma once

#include "models/MarkerLabelSet.h"
#include "ui/look/ColorEditorComponent.h"
#include "ui/look/ExtListboxContentData.h"
#include "ui/look/ExtListboxDraggable.h"
#include "ui/look/ExtListboxItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LabelColourableTrack;
class LabelSetPrompt;
class MarkerLabelSets;
class MarkerLabelSetEditor;

// What the scheme editor needs of the program around it.
struct MarkerLabelSetEditorContext
{
    // The application's schemes of all track kinds; may be null (then the
    // all-schemes menu items find nothing to work on).
    MarkerLabelSets* allSchemes = nullptr;
    // The folder of the scheme files (quick import, chooser start).
    juce::File labelSetsFolder;
    // The settings tree that keeps dialog positions and the check box state.
    juce::ValueTree windowPos;
    // Questions, messages and file choosers.
    LabelSetPrompt* prompt = nullptr;
    // Puts the built-in schemes in place of all schemes.
    std::function<void()> resetAllSchemes;
    // Re-applies every track header's scheme to its track.
    std::function<void()> refreshAllTrackColours;
};

// A label of a list row that hands mouse events to its row, so that a click
// selects the row and a drag moves it; double-click still edits.
class LabelInListBox : public juce::Label
{
public:
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};

// A colour cell of a list row: hands mouse events to the row and opens its
// popup on a plain click.
class ColorEditorComponentInListBox : public ColorEditorComponent
{
public:
    using ColorEditorComponent::ColorEditorComponent;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
};

// The rows of the scheme editor: the labels of the scheme itself.
class MarkerSetListboxData : public ExtListboxContentData
{
public:
    MarkerSetListboxData(MarkerLabelSetEditor& owner, std::shared_ptr<MarkerLabelSet> scheme);

    juce::var getDragDescription() override { return "labelSet"; }
    void deleteRows(const juce::SparseSet<int>& rows) override;
    ExtListboxItem* createRowItem(int row, ExtListbox& list) override;
    ExtListboxItem* updateRowItem(ExtListboxItem* existing, int row, bool selected) override;
    void addMenuItems(juce::PopupMenu& menu, const juce::SparseSet<int>& selectedRows) override;
    bool menuItemChosen(int result, const juce::SparseSet<int>& rows) override;
    void paintRow(int, juce::Graphics&, juce::Rectangle<int>, ExtListboxItem&) override { }

    // Adds "<color N>" (N one above the highest such number) at the index; -1 appends.
    void addNewLabel(int index);
    // Mode below 2: golden-ratio hues; 2: the cover-art colours.
    void generateColours(int mode);
    void multiplySaturation(float factor);
    // Lays white (amount above 0) or black (below) of that strength over every colour.
    void subdueColours(float amount);

    static juce::String deleteItemText(const juce::SparseSet<int>& rows);

    juce::ValueTree savedTree;
    MarkerLabelSetEditor* ownerEditor;
    std::shared_ptr<MarkerLabelSet> labelSet;
};

class MarkerSetListboxItem : public ExtListboxItem
{
public:
    MarkerSetListboxItem(ExtListbox& list, MarkerSetListboxData& content, int row);

    void bindToRow(int newRow);
    void resized() override;

    std::shared_ptr<MarkerLabelSet> labelSet;
    LabelInListBox nameLabel;
    std::unique_ptr<ColorEditorComponentInListBox> colourCell;
};

// The modal editor of one label-colour scheme: every edit goes straight into
// the scheme; Cancel puts back every scheme as it was when the dialog opened.
class MarkerLabelSetEditor : public juce::Component, private juce::ValueTree::Listener, private MarkerLabelSet::Listener
{
public:
    using Callback = std::function<void(int result, bool applyColours, MarkerLabelSet* scheme)>;

    enum MenuIds
    {
        addNewId = 1,
        deleteId = 2,
        importId = 3,
        exportId = 4,
        generateId = 5,
        generateFromCoverId = 6,
        increaseSaturationId = 7,
        decreaseSaturationId = 8,
        lightenId = 9,
        darkenId = 10,
        refreshTrackId = 11,
        importAllId = 15,
        exportAllId = 16,
        resetAllId = 17,
        quickImportBaseId = 1000,
    };

    MarkerLabelSetEditor(std::shared_ptr<MarkerLabelSet> scheme, LabelColourableTrack* track,
                         MarkerLabelSetEditorContext context);
    ~MarkerLabelSetEditor() override;

    static void ShowModalState(const juce::String& title, std::shared_ptr<MarkerLabelSet> scheme,
                               LabelColourableTrack* track, juce::Component* centreAround,
                               const juce::String& toggleText, Callback callback, const juce::String& quickImportFolder,
                               MarkerLabelSetEditorContext context);

    // Takes the snapshots that Cancel restores.
    void takeSnapshot();
    // The closing steps with the dialog's result (1 Ok, 0 Cancel).
    void closeWith(int result, const Callback& callback);

    juce::PopupMenu buildSchemeMenu();
    void handleMenuResult(int result);
    void refreshList();
    void refreshAllTrackColours();

    void paint(juce::Graphics& g) override;
    void resized() override;

    LabelColourableTrack* track;
    std::shared_ptr<MarkerLabelSet> labelSet;
    std::unique_ptr<juce::Component> schemeMenuButton;
    MarkerSetListboxData listData;
    ExtListboxDraggable list;
    juce::ToggleButton applyColoursToggle { "Refresh track colors" };
    juce::String quickImportFolder;
    juce::Array<juce::File> quickImportFiles;

private:
    void labelSetChanged(const juce::ValueTree&) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { followTree(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { followTree(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { followTree(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { followTree(); }
    void valueTreeParentChanged(juce::ValueTree&) override { followTree(); }
    void followTree();
    void clearUndoHistory();

    juce::PopupMenu buildQuickImportMenu();
    void importScheme();
    void exportTree(const juce::ValueTree& tree, bool allSchemes);
    void importAllSchemes();
    juce::File chooserStart(bool forExport, bool withFallback) const;
    juce::ValueTree watchedTree;
    MarkerLabelSetEditorContext context;
    // Every scheme as it was on opening, for Cancel.
    juce::ValueTree savedAllSchemes;
    bool clearPending = false;

    JUCE_DECLARE_NON_COPYABLE(MarkerLabelSetEditor)
};
