#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class GenericMarker;
class MarkerEditControl;
class MarkerLabelSet;

// What the marker edit control asks of the label editor it hosts.
class LabelTextEditorInterface
{
public:
    virtual ~LabelTextEditorInterface() = default;
    virtual juce::Value& getTextValue() = 0;
    virtual int getPreferredHeight() const = 0;
    virtual juce::Point<int> getPreferredSize() const = 0;
    virtual int getLabelWidth() const = 0;
    virtual void selectTextAndFocus(bool grabFocus) = 0;
    virtual void setNumLines(int lines) = 0;
    virtual void setEditedMarkers(MarkerEditControl* host, std::vector<GenericMarker*>& markers, int flags) = 0;
    virtual bool applyToMarkers(bool cancelled) = 0;
    virtual void finishEditingMarker(int markerIndex) = 0;
};

// A text field that refuses more than a number of lines.
class LimitedNumLinesFilter : public juce::TextEditor::InputFilter
{
public:
    explicit LimitedNumLinesFilter(int maxLines)
        : lines(maxLines)
    {
    }
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

private:
    int lines;
};

// Edits a marker's label: the caption "Text:", the text field and, when the
// track has a label set, a drop-down of its labels. The base of every kind's
// label editor.
class LabelTextEditor : public juce::Component, public LabelTextEditorInterface
{
public:
    LabelTextEditor(std::shared_ptr<MarkerLabelSet> labelSet, int numLines);
    ~LabelTextEditor() override;

    juce::Value& getTextValue() override;
    void selectTextAndFocus(bool grabFocus) override;
    juce::Point<int> getPreferredSize() const override { return { -1, getPreferredHeight() }; }
    int getPreferredHeight() const override;
    int getLabelWidth() const override;
    void setNumLines(int lines) override;
    void setEditedMarkers(MarkerEditControl*, std::vector<GenericMarker*>&, int) override { }
    bool applyToMarkers(bool) override { return true; }
    void finishEditingMarker(int) override { }

    void setHost(MarkerEditControl* newHost) { host = newHost; }
    MarkerEditControl* getHost() const { return host; }
    int getNumLines() const { return numLines; }
    juce::TextEditor& getTextField() { return textField; }
    juce::Label& getCaption() { return caption; }
    juce::Button* getDropDownButton() const { return dropDown.get(); }

    // The label menu of the drop-down, and what choosing item `result` does.
    juce::PopupMenu buildLabelMenu() const;
    void labelChosen(int result);

    void resized() override;

protected:
    int numLines = 1;
    std::shared_ptr<MarkerLabelSet> labelSet;
    MarkerEditControl* host = nullptr;
    juce::Label caption;
    juce::TextEditor textField;
    std::unique_ptr<juce::Button> dropDown;

private:
    void showLabelMenu();

    JUCE_DECLARE_WEAK_REFERENCEABLE(LabelTextEditor)
    JUCE_DECLARE_NON_COPYABLE(LabelTextEditor)
};
