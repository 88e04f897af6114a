/*
 * Turns a label into a number field. A click opens a text editor that accepts only digits and a
 * minus sign, plus a point when allowDecimal is set. A vertical drag maps the pointer's travel
 * onto range. mouseDown captures the shown value as the drag's start. Once the pointer has moved
 * three pixels, mouseDrag writes the rounded result back as the label text and reports it through
 * onValueDragged.
 */
#include "ui/look/NumericTextEditor.h"

#include "ui/look/ThemeColours.h"

#include <cmath>

namespace
{
// True only when this component and every ancestor are enabled, because disabling a parent leaves
// its children's own enabled flag set.
bool enabledWithParents(const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}
} // namespace

NumericTextEditor::NumericTextEditor(const juce::String& componentName, const juce::String& unitText_, int maxLength_,
                                     int dragPixels_, double rangeStart, double rangeEnd, double interval)
    : juce::Label(componentName, {})
    , range(rangeStart, rangeEnd, interval)
    , unitText(unitText_)
    , maxLength(maxLength_)
    , dragPixels(dragPixels_)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    setJustificationType(juce::Justification::right);
    // Editing starts on a single or double click, and losing focus keeps the typed text instead of
    // discarding it.
    setEditable(true, true, false);
    // Applies the theme colours straight away; the look and feel calls this again whenever it
    // changes.
    lookAndFeelChanged();
}

NumericTextEditor::~NumericTextEditor() = default;

void NumericTextEditor::mouseDown(const juce::MouseEvent& e)
{
    if (enabledWithParents(*this))
    {
        isDragging = false;
        dragStartPos = lastDragPos = e.position;
        // Text that does not parse as a number starts the drag from 0.
        startValue = currentValue = (double)getText().getFloatValue();
    }
    juce::Label::mouseDown(e);
}

void NumericTextEditor::mouseDrag(const juce::MouseEvent& e)
{
    if (!enabledWithParents(*this) || !dragEnabled)
        return;

    if (!isDragging)
    {
        // Movement under three pixels still counts as a click, so the label can still be clicked
        // into editing.
        if (juce::roundToInt(e.position.getDistanceFrom(e.mouseDownPosition)) < 3)
            return;
        isDragging = true;
        // Measuring from here stops the value jumping by the three pixels already travelled.
        dragStartPos = e.position;
        if (onDragStart)
            onDragStart();
    }

    const auto dy = dragStartPos.y - e.position.y;
    if (dy != 0.0f)
    {
        // Upward travel is positive, and dragPixels is the travel that covers the whole range. For
        // example, with range 0 to 100, dragPixels 200 and a start of 50, moving 40 pixels up
        // gives 0.5 + 0.2 = 0.7, which is 70.
        const auto p = juce::jlimit(0.0, 1.0, range.convertTo0to1(startValue) + (double)dy / (double)dragPixels);
        currentValue = range.convertFrom0to1(p);
    }
    // This also clamps a start value that lies outside the range when the pointer is back on its
    // starting line.
    currentValue = juce::jlimit(range.start, range.end, currentValue);

    // Only whole numbers are shown and reported while dragging, even when allowDecimal is set.
    const auto n = (int)std::round((float)currentValue);
    setText(juce::String(n), juce::sendNotification);
    lastDragPos = e.position;
    if (onValueDragged)
        onValueDragged(this, (float)n);
}

juce::TextEditor* NumericTextEditor::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    // The editor takes ownership of the filter (true), and typed input is capped at maxLength
    // characters.
    editor->setInputFilter(
        new juce::TextEditor::LengthAndCharacterRestriction(maxLength, allowDecimal ? "-0123456789." : "-0123456789"),
        true);
    return editor;
}

void NumericTextEditor::lookAndFeelChanged()
{
    auto& lnf = getLookAndFeel();
    const auto text = lnf.findColour(ThemeColours::onDisplayScreen);
    setColour(juce::Label::textColourId, text);
    // Outline and background stay transparent until editing starts, so only the text shows over
    // whatever is behind the label.
    setColour(juce::Label::outlineColourId, juce::Colour(0x00000000));
    setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::Label::backgroundWhenEditingColourId, lnf.findColour(ThemeColours::displayScreen));
    setColour(juce::Label::textWhenEditingColourId, text);
    setColour(juce::Label::outlineWhenEditingColourId, juce::Colour(0x00000000));
}
