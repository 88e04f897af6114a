#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A label showing a whole number that can be typed into after a click, or
// changed by dragging up and down over it like a knob.
class NumericTextEditor : public juce::Label
{
public:
    NumericTextEditor(const juce::String& componentName, const juce::String& unitText, int maxLength, int dragPixels,
                      double rangeStart, double rangeEnd, double interval);
    ~NumericTextEditor() override;

    std::function<void()> onDragStart;
    std::function<void(NumericTextEditor*, float)> onValueDragged;

    juce::NormalisableRange<double> range;
    juce::String unitText;
    int maxLength;
    bool allowDecimal = false;
    bool dragEnabled = true;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    bool isDragging = false;
    juce::Point<float> dragStartPos, lastDragPos;
    double currentValue = 0.0, startValue = 0.0;
    int dragPixels;

    JUCE_DECLARE_NON_COPYABLE(NumericTextEditor)
};
