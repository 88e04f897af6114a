/*
 * Edits the text and colour of one or more markers on a track through two juce::Values that the
 * label editor and colour cell are bound to. setEditedMarkers loads the last of the markers into
 * the Values with change handling switched off, and a 1 ms timer turns it back on. From then on,
 * valueChanged writes each change into the target markers through the track's undo manager.
 * Stepping, deleting and closing all go through currentIndex and the hosted editor's
 * finishEditingMarker and applyToMarkers. Deleting moves the panel to a surviving marker first and
 * closes it when none remain.
 */
#include "ui/markers/MarkerEditControl.h"

#include "core/Identifiers.h"
#include "core/RunLog.h"
#include "models/MarkerLabelSet.h"
#include "ui/look/ThemeColours.h"
#include "ui/markers/GenericMarker.h"
#include "ui/markers/MarkerPrompts.h"
#include "ui/markers/MarkerTrack.h"

MarkerEditControl::MarkerEditControl(MarkerTrack* ownerTrack, int lines, bool showNavigation, bool showOkCancel,
                                     bool showChangeAllToggle, std::shared_ptr<MarkerLabelSet> set,
                                     LabelTextEditor* givenEditor)
    : track(ownerTrack)
    , numLines(lines)
    , labelSet(std::move(set))
    , enableValueChangesTimer(
          [this]
          {
              // One-shot timer: it lets changes through again once the message loop has run after
              // a load.
              enableValueChangesTimer.stopTimer();
              ignoreValueChanges = false;
          })
{
    addLabelButton.setTooltip("Add the 'Text' and 'Color' to the list of defined marker labels. If an entry for "
                              "'Text' already exists, then its color will be updated.");
    labelSchemeButton.setTooltip("Display the Label-Color scheme designer.");

    // Only an editor made here gets the Escape and Return handlers; a given editor is left as it
    // came.
    const bool madeHere = givenEditor == nullptr;
    editor.reset(madeHere ? new LabelTextEditor(labelSet, numLines) : givenEditor);
    editor->setHost(this);
    if (madeHere)
    {
        auto& field = editor->getTextField();
        field.onEscapeKey = [this] { close(true); };
        field.onReturnKey = [this]
        {
            // In a multi-line field Return adds a line, so it must not close the panel.
            if (editor->getTextField().isMultiLine())
                return;
            // Starting a new transaction before closing keeps the edits made in this panel as one
            // undo step, apart from whatever comes next.
            if (track != nullptr && track->getUndoManager() != nullptr)
                track->getUndoManager()->beginNewTransaction();
            close(false);
        };
    }

    colourEditor = std::make_unique<ColorEditorComponent>(colourValue, juce::Colours::white, false,
                                                          new MarkerColorSwatchPicker(224, labelSet), false);
    colourLabel.attachToComponent(colourEditor.get(), true);

    addAndMakeVisible(*editor);
    addAndMakeVisible(*colourEditor);
    addAndMakeVisible(colourLabel);
    addAndMakeVisible(addLabelButton);
    addAndMakeVisible(labelSchemeButton);
    addAndMakeVisible(deleteButton);
    addChildComponent(changeAllToggle);
    changeAllToggle.setVisible(showChangeAllToggle);
    changeAllToggle.setToggleState(false, juce::dontSendNotification);
    addChildComponent(previousButton);
    addChildComponent(nextButton);
    previousButton.setVisible(showNavigation);
    nextButton.setVisible(showNavigation);
    addChildComponent(okButton);
    addChildComponent(cancelButton);
    okButton.setVisible(showOkCancel);
    cancelButton.setVisible(showOkCancel);

    previousButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    previousButton.setTooltip("Edit the previous marker's properties [shift+ctrl+tab]");
    previousButton.addShortcut(juce::KeyPress(juce::KeyPress::tabKey,
                                              juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, 0));
    nextButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    nextButton.setTooltip("Edit the next marker's properties [ctrl+tab]");
    nextButton.addShortcut(juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::ctrlModifier, 0));
    for (auto* button : { &previousButton, &nextButton, &deleteButton })
        button->setWantsKeyboardFocus(false);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);

    previousButton.onClick = [this] { stepMarker(-1); };
    nextButton.onClick = [this] { stepMarker(1); };
    deleteButton.onClick = [this] { deleteEditedMarkers(); };
    addLabelButton.onClick = [this] { addTextToLabelSet(); };
    labelSchemeButton.onClick = [this]
    {
        if (onShowSchemeEditor)
            onShowSchemeEditor();
    };
    okButton.onClick = [this] { close(false); };
    cancelButton.onClick = [this] { close(true); };

    const auto preferred = getPreferredSize();
    setSize(preferred.x, preferred.y);
}

MarkerEditControl::~MarkerEditControl()
{
    enableValueChangesTimer.stopTimer();
    textValue.removeListener(this);
    colourValue.removeListener(this);
    colourEditor.reset();
    editor.reset();
}

void MarkerEditControl::setEditedMarkers(const std::vector<GenericMarker*>& markers, int flags)
{
    // An empty list does nothing, so the panel keeps editing its previous markers.
    if (markers.empty())
        return;
    editFlags = flags;
    // Listeners are detached and changes ignored while the Values are reloaded, so the load is not
    // taken as an edit. JUCE delivers Value notifications asynchronously, which is why the flag is
    // only cleared later by the timer or by acceptValueChanges.
    ignoreValueChanges = true;
    textValue.removeListener(this);
    colourValue.removeListener(this);

    editedMarkers = markers;
    // The panel shows the last marker's text and colour, even when several markers are being
    // edited.
    auto* current = editedMarkers.back();
    colourValue = MarkerLabelSet::colourToText(current->getColour());
    textValue = current->getText();
    // The colour is round-tripped through its text form, so it matches what colourValue will parse
    // to later.
    colour = MarkerLabelSet::colourFromText(colourValue.toString());

    editor->getTextValue().referTo(textValue);
    colourEditor->getValue().referTo(colourValue);
    colourEditor->setDefaultColour(colour);

    // "Change all with same text" applies only to a single marker. For that case, the markers
    // sharing its text are gathered from the whole track at load time; with several markers the
    // old list is kept.
    changeAllToggle.setEnabled(editedMarkers.size() == 1);
    currentIndex = track != nullptr ? track->indexOf(current) : -1;
    if (editedMarkers.size() == 1 && track != nullptr)
    {
        sameTextMarkers.clear();
        for (auto* marker : track->getMarkers())
            if (marker->getText() == current->getText())
                sameTextMarkers.push_back(marker);
    }
    if (editor->isShowing())
        editor->selectTextAndFocus(true);
    editor->setEditedMarkers(this, editedMarkers, editFlags);

    textValue.addListener(this);
    colourValue.addListener(this);
    enableValueChangesTimer.startTimer(1);
}

void MarkerEditControl::valueChanged(juce::Value& value)
{
    // editorAppliesEdits hands all writing to the hosted editor, and without a track there is
    // nothing to write to.
    if (ignoreValueChanges || editorAppliesEdits || track == nullptr)
        return;
    auto* undo = track->getUndoManager();
    const bool textChange = value.refersToSameSourceAs(textValue);
    const juce::Value* changed = textChange ? &textValue : &colourValue;
    // Switching between text and colour edits starts a new undo transaction, so each kind can be
    // undone on its own.
    if (lastChangedValue != nullptr && lastChangedValue != changed && undo != nullptr)
        undo->beginNewTransaction();
    lastChangedValue = changed;

    const bool toSameText
        = changeAllToggle.isEnabled() && changeAllToggle.isVisible() && changeAllToggle.getToggleState();
    // A copy, so that pruning deleted markers leaves the stored lists untouched.
    auto targets = toSameText ? sameTextMarkers : editedMarkers;
    // Markers deleted since the load are no longer the track's.
    targets.erase(std::remove_if(targets.begin(), targets.end(), [this](auto* m) { return track->indexOf(m) < 0; }),
                  targets.end());

    bool widthFollowsText = false;
    if (textChange)
    {
        if (undo != nullptr)
            undo->setCurrentTransactionName(track->getTrackName() + " marker text");
        auto text = textValue.toString();
        // Text wrapped in angle brackets, such as "<x>", is written to the markers as empty text.
        if (text.startsWith("<") && text.endsWith(">"))
            text = {};
        for (auto* marker : targets)
        {
            // A marker that throws is logged and skipped, and the remaining targets are still
            // updated.
            try
            {
                marker->setMarkerText(text, undo);
                // Markers whose width follows their text need the track laid out again afterwards.
                widthFollowsText = widthFollowsText || marker->widthFromText;
            }
            catch (...)
            {
                juce::Logger::writeToLog("Exception thrown and handled attempting to set marker text");
            }
        }
    }
    else
    {
        if (undo != nullptr)
            undo->setCurrentTransactionName("marker color");
        const auto text = colourValue.toString();
        // An empty colour text stands for the colour loaded with the markers (see
        // setColourFromLabel).
        const auto newColour = text.isEmpty() ? colour : MarkerLabelSet::colourFromText(text);
        for (auto* marker : targets)
            marker->writeColour(newColour, undo);
    }
    if (widthFollowsText)
        track->setNeedsLayout(false, true);
    track->repaint();
}

juce::Point<int> MarkerEditControl::getPreferredSize() const
{
    const auto editorSize = editor->getPreferredSize();
    // An editor width of -1 means "fill the panel", which gets 340 px; a fixed width gets a 10 px
    // margin on each side. With Ok/Cancel and navigation both shown, a one-line editor (26 px)
    // gives a height of 162, otherwise 121.
    const int width = editorSize.x == -1 ? 340 : editorSize.x + 20;
    const bool tall = okButton.isVisible() && nextButton.isVisible();
    return { width, editorSize.y + (tall ? 136 : 95) };
}

void MarkerEditControl::layoutControls()
{
    const int m = margin;
    const int inner = std::max(0, getWidth() - 2 * m);
    const int right = m + inner;
    const int cw = editor->getLabelWidth();
    const auto editorSize = editor->getPreferredSize();
    const int eh = editorSize.y;
    editor->setBounds(m, m, editorSize.x == -1 ? inner : editorSize.x, eh);

    const int y1 = m + eh + 10;
    // 56 px are left on the right for the two 24 px buttons, each 4 px past the previous control.
    colourEditor->setBounds(m + cw, y1, inner - cw - 56, 24);
    addLabelButton.setBounds(colourEditor->getRight() + 4, y1, 24, 24);
    labelSchemeButton.setBounds(addLabelButton.getRight() + 4, y1, 24, 24);

    const int y2 = m + eh + 49;
    // The toggle is at most 150 px wide (216 - 66) and shrinks with narrower panels.
    changeAllToggle.setBounds(25, y2, std::min(inner - cw, 216) - 66, 22);
    if (nextButton.isVisible())
    {
        nextButton.setBounds(right - 22, y2, 22, 22);
        previousButton.setBounds(right - 44, y2, 22, 22);
    }
    if (deleteButton.isVisible())
        deleteButton.setBounds(previousButton.isVisible() ? previousButton.getX() - 90 : right - 50, y2, 50, 22);
    if (okButton.isVisible())
    {
        // Without navigation the Ok/Cancel row moves up into the second row's height.
        const int y3 = nextButton.isVisible() ? m + eh + 84 : m + eh + 45;
        okButton.setBounds(right - 150, y3, 70, 30);
        cancelButton.setBounds(right - 70, y3, 70, 30);
    }
}

void MarkerEditControl::setColourFromLabel(juce::Colour newColour)
{
    const auto text = colourValue.toString();
    // An empty colourValue means the loaded colour. Picking the colour already shown changes
    // nothing and adds no undo entry, while picking the loaded colour stores empty text again.
    const auto shown = text.isNotEmpty() ? MarkerLabelSet::colourFromText(text) : colour;
    if (shown == newColour)
        return;
    if (newColour == colour)
        colourValue = juce::String();
    else
        colourValue = newColour.toDisplayString(true);
}

void MarkerEditControl::close(bool cancelled)
{
    // The flag stops a second close from Return, Escape, Ok, Cancel or a deletion. The current
    // marker is finished before the flag is set and before applyToMarkers runs.
    if (closing)
        return;
    editor->finishEditingMarker(currentIndex);
    closing = true;
    editor->applyToMarkers(cancelled);
    if (onClose)
        onClose(cancelled);
}

void MarkerEditControl::stepMarker(int direction)
{
    if (track == nullptr)
        return;
    const int count = track->getNumMarkers();
    // Does nothing at either end. From currentIndex -1, a step forward moves to marker 0.
    if (direction < 0 ? currentIndex <= 0 : currentIndex >= count - 1)
        return;
    editor->finishEditingMarker(currentIndex);
    currentIndex += direction < 0 ? -1 : 1;
    if (auto* undo = track->getUndoManager())
        undo->beginNewTransaction();
    // The reload below is let through at once rather than after the timer.
    ignoreValueChanges = false;
    track->deselectAll();
    track->selectMarker(track->getMarkers()[static_cast<size_t>(currentIndex)]);
    const auto selection = track->getSelectedMarkers();
    if (!selection.empty())
    {
        track->bringMarkerIntoView(selection.front());
        setEditedMarkers(selection, editFlags);
    }
    if (previousButton.isVisible())
    {
        previousButton.setEnabled(currentIndex != 0);
        // Both buttons are enabled from the index after the step.
        nextButton.setEnabled(currentIndex == -1 || currentIndex < track->getNumMarkers() - 1);
    }
}

void MarkerEditControl::deleteEditedMarkers()
{
    if (track == nullptr)
        return;
    const auto doomed = track->getSelectedMarkers();
    if (doomed.empty())
        return;
    const auto isDoomed
        = [&doomed](GenericMarker* m) { return std::find(doomed.begin(), doomed.end(), m) != doomed.end(); };
    // The panel moves on to the marker after the deleted ones (or before them)
    // first, so that it never edits a deleted marker; with none left it closes.
    GenericMarker* next = nullptr;
    const auto& markers = track->getMarkers();
    // The search goes forward past the last deleted marker, then backward from the first. With
    // markers A B C D and B, C deleted, D is chosen; with C, D deleted, B is chosen.
    for (int i = track->indexOf(doomed.back()) + 1; next == nullptr && i < track->getNumMarkers(); ++i)
        if (!isDoomed(markers[static_cast<size_t>(i)]))
            next = markers[static_cast<size_t>(i)];
    for (int i = track->indexOf(doomed.front()) - 1; next == nullptr && i >= 0; --i)
        if (!isDoomed(markers[static_cast<size_t>(i)]))
            next = markers[static_cast<size_t>(i)];

    // Selecting markers can close or destroy this panel, so a SafePointer is checked after each
    // step, and the track is kept in a local in case the panel is gone.
    juce::Component::SafePointer<MarkerEditControl> self(this);
    auto* ownerTrack = track;
    ownerTrack->deselectAll();
    if (next != nullptr)
        ownerTrack->selectMarker(next);
    if (self == nullptr || closing)
        return;
    if (next != nullptr)
        setEditedMarkers({ next }, editFlags);
    ownerTrack->deleteMarkers(doomed);
    if (self == nullptr || closing)
        return;
    if (next == nullptr)
        close(true);
    else
        currentIndex = ownerTrack->indexOf(next);
}

juce::String MarkerEditControl::colourTextForLabel() const
{
    const auto text = colourValue.toString();
    return text.isNotEmpty() ? text : MarkerLabelSet::colourToText(colour);
}

void MarkerEditControl::addTextToLabelSet()
{
    if (labelSet == nullptr)
        return;
    auto& prompts = track != nullptr ? track->getPrompts() : static_cast<MarkerPrompts&>(ModalMarkerPrompts::shared());
    const auto text = textValue.toString();
    const auto colourText = colourTextForLabel();
    // A new text is simply added. If the text is already in the set, possibly via a wildcard ("*")
    // entry, the user is asked first.
    const int index = labelSet->findLabelIndex(text);
    if (index < 0)
    {
        labelSet->addLabel(text, colourText, false, 0);
        return;
    }
    juce::String name, existingColour;
    labelSet->getLabelAt(index, name, existingColour);
    // An entry without a wildcard, or one equal to the text, can only be replaced. Dismissing the
    // question (-1) or choosing "Cancel" leaves the set as it was.
    if (!name.containsChar('*') || name == text)
    {
        if (prompts.ask("Label Exists", "Do you want to replace the existing entry for '" + name + "'? ",
                        { "Replace", "Cancel" })
            == 0)
            labelSet->addLabel(name, colourText, true);
        return;
    }
    const int answer = prompts.ask("Label with Wildcard Exists",
                                   "The label matches an existing label via a wildcard, do you want to replace the "
                                   "existing entry for '"
                                       + name + "' or add a new entry? ",
                                   { "Replace", "Add", "Cancel" });
    // For a wildcard match, "Replace" recolours the wildcard entry and "Add" adds the exact text
    // as a new entry.
    if (answer == 0)
        labelSet->addLabel(name, colourText, true);
    else if (answer == 1)
        labelSet->addLabel(text, colourText, false, 0);
}

void MarkerEditControl::paint(juce::Graphics& g)
{
    g.fillAll(findColour(ThemeColours::surface0, true));
    g.setColour(findColour(ThemeColours::surface1, true));
    // Draws a 5 px surface0 frame around a surface1 area; the size is clamped at zero for tiny
    // panels.
    g.fillRect(5, 5, std::max(0, getWidth() - 10), std::max(0, getHeight() - 10));
}

bool MarkerEditControl::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::returnKey)
        close(false);
    else if (key.getKeyCode() == juce::KeyPress::escapeKey)
        close(true);
    // The key is always reported as unused, so it still reaches parent components after closing.
    return false;
}
