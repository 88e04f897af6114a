#pragma once

#include "ui/look/ColorPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MarkerLabelSet;

// A colour cell bound to a value that holds a colour as hexadecimal text. It
// draws that colour; a click opens a popup with its colour picker, and every
// colour picked there is written back into the value.
class ColorEditorComponent : public juce::Component, private juce::Value::Listener, private juce::ChangeListener
{
public:
    // Takes ownership of the picker.
    ColorEditorComponent(const juce::Value& value, juce::Colour defaultColour, bool canResetToDefault,
                         ColorPicker* picker, bool compact);
    ~ColorEditorComponent() override;

    juce::Value& getValue() { return value; }
    void setDefaultColour(juce::Colour colour)
    {
        defaultColour = colour;
        repaint();
    }
    juce::Colour getDefaultColour() const { return defaultColour; }

    // The popup's size for a picker: 300 wide; 400 high with the preview,
    // sliders or colour space, else the edge gaps, the swatch rows of 22 px
    // and the "Custom Color..." button.
    static juce::Rectangle<int> popupSizeFor(int flags, int edgeGap, int numSwatches);
    ColorPicker& getPicker() { return *picker; }
    void setUndoManager(juce::UndoManager* manager) { undoManager = manager; }
    juce::UndoManager* getUndoManager() const { return undoManager; }

    // The colour the cell shows (the default colour for an empty text).
    juce::Colour getColour() const;

    // Opens the popup asynchronously unless one is already open.
    void showPopupIfNotActive();
    bool isPopupActive() const { return popup != nullptr; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    class PopupHolder;

    void valueChanged(juce::Value&) override { repaint(); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::Value value;
    juce::Colour defaultColour;
    bool canResetToDefault;
    bool compact;
    juce::UndoManager* undoManager = nullptr;
    std::unique_ptr<ColorPicker> picker;
    juce::Component::SafePointer<juce::CallOutBox> popup;

    JUCE_DECLARE_NON_COPYABLE(ColorEditorComponent)
};

// A colour picker whose swatches are the label colours of a label-colour scheme.
class MarkerColorSwatchPicker : public ColorPicker
{
public:
    MarkerColorSwatchPicker(int flags, std::shared_ptr<MarkerLabelSet> scheme);

    int getNumSwatches() const override;
    juce::Colour getSwatchColour(int index) const override;
    void setSwatchColour(int index, juce::Colour colour) override;
    juce::String getSwatchName(int index) const override;

private:
    std::shared_ptr<MarkerLabelSet> scheme;
};
