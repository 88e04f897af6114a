#pragma once

#include "core/LambdaTimer.h"
#include "ui/look/ColorEditorComponent.h"
#include "ui/markers/LabelTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class GenericMarker;
class MarkerLabelSet;
class MarkerTrack;

// The panel that edits the text and colour of the selected markers of one
// track: a label editor, a colour cell, "+" (add to the label set), "..."
// (the scheme designer), "<" and ">" to step through the markers, "Delete",
// and optionally "Change all with same text" and "Ok"/"Cancel". Every edit
// goes into the marker trees at once through the track's undo manager;
// closing only tells the hosted editor and the host whether it was confirmed.
class MarkerEditControl : public juce::Component, private juce::Value::Listener
{
public:
    // Takes ownership of the editor; makes a plain one when it is null.
    MarkerEditControl(MarkerTrack* track, int numLines, bool showNavigation, bool showOkCancel,
                      bool showChangeAllToggle, std::shared_ptr<MarkerLabelSet> labelSet, LabelTextEditor* editor);
    ~MarkerEditControl() override;

    virtual void setEditedMarkers(const std::vector<GenericMarker*>& markers, int editFlags);
    virtual juce::Point<int> getPreferredSize() const;
    void layoutControls();
    void setColourFromLabel(juce::Colour newColour);

    // Called with true after Escape or "Cancel", with false after Return or "Ok".
    std::function<void(bool cancelled)> onClose;
    // Opens the label-colour scheme designer ("...").
    std::function<void()> onShowSchemeEditor;

    bool isClosing() const { return closing; }
    void closeAsCancelled() { close(true); }
    void close(bool cancelled);

    MarkerTrack* getTrack() const { return track; }
    LabelTextEditor& getEditor() { return *editor; }
    ColorEditorComponent& getColourEditor() { return *colourEditor; }
    juce::Value& getTextValue() { return textValue; }
    juce::Value& getColourValue() { return colourValue; }
    const std::vector<GenericMarker*>& getEditedMarkers() const { return editedMarkers; }
    const std::vector<GenericMarker*>& getSameTextMarkers() const { return sameTextMarkers; }
    int getCurrentIndex() const { return currentIndex; }
    void setEditorAppliesEdits(bool on) { editorAppliesEdits = on; }
    // Lets the changes caused by a load through at once (the 1 ms timer does it otherwise).
    void acceptValueChanges() { ignoreValueChanges = false; }

    juce::TextButton& getAddLabelButton() { return addLabelButton; }
    juce::TextButton& getPreviousButton() { return previousButton; }
    juce::TextButton& getNextButton() { return nextButton; }
    juce::TextButton& getDeleteButton() { return deleteButton; }
    juce::TextButton& getOkButton() { return okButton; }
    juce::ToggleButton& getChangeAllToggle() { return changeAllToggle; }

    void stepMarker(int direction);
    void deleteEditedMarkers();
    void addTextToLabelSet();

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void valueChanged(juce::Value& value) override;
    juce::String colourTextForLabel() const;

    int margin = 10;
    std::vector<GenericMarker*> editedMarkers;
    std::vector<GenericMarker*> sameTextMarkers;
    MarkerTrack* track = nullptr;
    bool closing = false;
    int editFlags = 0;
    int currentIndex = -1;
    int numLines = 1;
    juce::Value textValue;
    juce::Value colourValue;
    juce::Colour colour;
    const juce::Value* lastChangedValue = nullptr;
    bool ignoreValueChanges = false;
    bool editorAppliesEdits = false;
    std::unique_ptr<LabelTextEditor> editor;
    std::shared_ptr<MarkerLabelSet> labelSet;
    juce::Label colourLabel { {}, "Color:" };
    std::unique_ptr<ColorEditorComponent> colourEditor;
    juce::TextButton addLabelButton { "+" };
    juce::TextButton labelSchemeButton { "..." };
    juce::ToggleButton changeAllToggle { "Change all with same text" };
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton okButton { "Ok" };
    juce::TextButton cancelButton { "Cancel" };
    LambdaTimer enableValueChangesTimer;

    JUCE_DECLARE_NON_COPYABLE(MarkerEditControl)
};
