/*
 * Tests the colour picker and the numeric text field by setting colours, clicking the
 * custom-colour button and sending synthetic mouse events straight to their handlers. Change
 * messages are asynchronous, so tests run the message loop through pump before counting messages
 * or reading state that a callback updates.
 */
#include "ui/look/ColorPicker.h"
#include "ui/look/NumericTextEditor.h"

#include <gtest/gtest.h>

namespace
{
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Counts every change message the picker broadcasts.
struct CountingListener : juce::ChangeListener
{
    int messages = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++messages; }
};

// Supplies twelve opaque swatch colours whose blue channel steps by 20, so the layout of the
// swatch grid can be checked.
struct TwelveSwatches : ColorPicker
{
    explicit TwelveSwatches(int flags)
        : ColorPicker(flags, 4, 7)
    {
    }
    int getNumSwatches() const override { return 12; }
    juce::Colour getSwatchColour(int i) const override { return juce::Colour(0xff000000u | (juce::uint32)(i * 20)); }
};

TEST(ColorPicker, OpaqueUnlessAlphaAndOneMessagePerChange)
{
    ColorPicker picker(ColorPicker::showColourAtTop | ColorPicker::showSliders, 4, 7);
    picker.setSize(300, 400);
    CountingListener listener;
    picker.addChangeListener(&listener);

    // The 0x80 alpha is dropped because these flags give no alpha control, so the stored colour is
    // opaque and the preview text shows only RGB.
    picker.setCurrentColour(juce::Colour(0x80ff0000));
    EXPECT_EQ(picker.getCurrentColour().getARGB(), 0xffff0000u);
    EXPECT_EQ(picker.getPreviewText(), "FF0000");
    pump(50);
    EXPECT_EQ(listener.messages, 1);
    // Setting the colour the picker already holds sends no further message, so the count stays at
    // 1.
    picker.setCurrentColour(juce::Colour(0xffff0000));
    pump(50);
    EXPECT_EQ(listener.messages, 1);

    // Slider text is read digit by digit, other characters skipped.
    EXPECT_EQ(picker.getSlider(0)->getValueFromText("7g"), 7.0);
    picker.removeChangeListener(&listener);
}

TEST(ColorPicker, SwatchPopupAndTheCustomButton)
{
    TwelveSwatches picker(224);
    picker.setSize(200, 120);
    ASSERT_EQ(picker.getNumSwatchComponents(), 12);
    // Swatches 0 to 7 share a row, and swatch 8 starts the next row 22 pixels lower at the same x
    // as swatch 0.
    EXPECT_EQ(picker.getSwatchComponent(7)->getY(), picker.getSwatchComponent(0)->getY());
    EXPECT_EQ(picker.getSwatchComponent(8)->getY(), picker.getSwatchComponent(0)->getY() + 22);
    EXPECT_EQ(picker.getSwatchComponent(8)->getX(), picker.getSwatchComponent(0)->getX());
    EXPECT_TRUE(picker.getCustomColourButton().isVisible());
    EXPECT_GT(picker.getCustomColourButton().getY(), picker.getSwatchComponent(11)->getBottom());
    // With only the swatch popup flags, the preview, sliders and colour square are not created at
    // all.
    EXPECT_EQ(picker.getPreview(), nullptr);
    EXPECT_EQ(picker.getSlider(0), nullptr);
    EXPECT_EQ(picker.getColourSpace(), nullptr);

    // The click switches the picker to another flag set and resizes it to 300 by 400. After that,
    // the preview, the square and three sliders show, but the fourth slider stays hidden.
    picker.getCustomColourButton().triggerClick();
    pump(50);
    EXPECT_EQ(picker.getFlags(), 58);
    EXPECT_EQ(picker.getBounds().getWidth(), 300);
    EXPECT_EQ(picker.getBounds().getHeight(), 400);
    EXPECT_TRUE(picker.getPreview()->isVisible());
    EXPECT_TRUE(picker.getColourSpace()->isVisible());
    EXPECT_TRUE(picker.getSlider(2)->isVisible());
    EXPECT_FALSE(picker.getSlider(3)->isVisible());
}

TEST(ColorPicker, ButtonTakesTheReservedStripWithoutSwatches)
{
    ColorPicker picker(ColorPicker::showSwatches | ColorPicker::showCustomButton, 4, 7);
    picker.setSize(200, 100);
    // The flags ask for swatches but the base class supplies none, so no swatch components exist
    // and the button takes the strip at the bottom.
    EXPECT_EQ(picker.getNumSwatchComponents(), 0);
    EXPECT_EQ(picker.getCustomColourButton().getBounds(), juce::Rectangle<int>(4, 72, 188, 24));
}

TEST(ColorPicker, LowerEdgeOfTheSquareIsBlack)
{
    ColorPicker picker(ColorPicker::showColourspace, 4, 7);
    picker.setSize(300, 300);
    picker.setCurrentColour(juce::Colour(0xff3080c0));
    auto* square = picker.getColourSpace();
    ASSERT_NE(square, nullptr);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // One point lies just above the bottom edge and one lies past it. Both give brightness 0, so
    // points beyond the square are clamped to its lower edge.
    for (int y : { square->getHeight() - 7, square->getHeight() + 40 })
    {
        const juce::Point<float> at(40.0f, (float)y);
        const juce::MouseEvent e(mouse, at, {}, 1.0f, 0, 0, 0, 0, square, square, juce::Time::getCurrentTime(), at,
                                 juce::Time::getCurrentTime(), 1, false);
        square->mouseDrag(e);
        EXPECT_EQ(picker.getBrightness(), 0.0f);
        EXPECT_EQ(picker.getCurrentColour().getARGB(), 0xff000000u);
    }
}

// Builds a drag event whose mouse-down position is downAt, against which the field measures how
// far the mouse has moved.
juce::MouseEvent dragEvent(juce::Component& on, juce::Point<float> downAt, juce::Point<float> at)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(mouse, at, {}, 1.0f, 0, 0, 0, 0, &on, &on, juce::Time::getCurrentTime(), downAt,
                            juce::Time::getCurrentTime(), 1, false);
}

TEST(NumericTextEditor, VerticalDragsChangeTheWholeNumber)
{
    NumericTextEditor field("tempo", "%", 3, 2000, 10.0, 250.0, 1.0);
    field.setBounds(0, 0, 60, 20);
    int dragged = 0;
    field.onValueDragged = [&](NumericTextEditor*, float) { ++dragged; };

    struct Step
    {
        const char* text;
        float downY, moveY;
        const char* shown;
        int callbacks;
    };
    // Each step sets the text, presses at downY and ends at moveY. Going from 100 to 124 is a gain
    // of 24, a tenth of the 240 span from 10 to 250. Dragging 3000 pixels down clamps at the
    // minimum of 10.
    const Step steps[] = {
        { "100", 1000.0f, 1002.0f, "100", 0 }, // under the threshold
        { "12.6", 1000.0f, 1003.0f, "13", 1 }, // passing the threshold: dy is 0
        { "100", 1000.0f, 800.0f, "124", 1 }, // 0.375 + 0.1 of the range
        { "100", 0.0f, 3000.0f, "10", 1 },
    };
    for (const auto& step : steps)
    {
        field.setText(step.text, juce::dontSendNotification);
        dragged = 0;
        const juce::Point<float> down(10.0f, step.downY);
        field.mouseDown(dragEvent(field, down, down));
        // A move of more than 3 pixels first gets a drag exactly 3 pixels away, so the threshold
        // is crossed before the final drag that sets the value.
        if (step.moveY - step.downY > 3.0f || step.downY - step.moveY > 3.0f)
            field.mouseDrag(dragEvent(field, down, { 10.0f, step.downY + (step.moveY > step.downY ? 3.0f : -3.0f) }));
        field.mouseDrag(dragEvent(field, down, { 10.0f, step.moveY }));
        EXPECT_EQ(field.getText(), step.shown) << step.text << " to " << step.moveY;
        EXPECT_EQ(dragged > 0, step.callbacks > 0) << step.text;
    }
}

TEST(NumericTextEditor, TypedTextIsLimitedToMaxLength)
{
    NumericTextEditor field("reps", {}, 3, 100, 0.0, 20.0, 1.0);
    field.setBounds(0, 0, 60, 20);
    field.showEditor();
    auto* editor = field.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    // Input is limited to three characters and non-digits are dropped, so "9999" keeps three nines
    // and "1a2" becomes "12".
    editor->insertTextAtCaret("9999");
    EXPECT_EQ(editor->getText(), "999");
    editor->clear();
    editor->insertTextAtCaret("1a2");
    EXPECT_EQ(editor->getText(), "12");
}
} // namespace
