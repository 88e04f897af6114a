/*
 * Checks that RectangleText writes a rectangle as x|y|width|height with six decimals. It also
 * checks that reading such text back takes missing, unreadable or non-finite pieces as 0 and
 * ignores extra pieces.
 */
#include "transcription/RectangleText.h"

#include <gtest/gtest.h>

TEST(RectangleTextTest, WritesSixDecimalsJoinedByBars)
{
    EXPECT_EQ(RectangleText::toText({ 0.0, 214.0, 0.0, 578.0 }), "0.000000|214.000000|0.000000|578.000000");
    // 1e-7 falls below the sixth decimal, so it is written as 0.000000.
    EXPECT_EQ(RectangleText::toText({ -1.5, 0.25, 1e-7, 3.0 }), "-1.500000|0.250000|0.000000|3.000000");
}

TEST(RectangleTextTest, ReadsForgivingly)
{
    struct Case
    {
        const char* text;
        juce::Rectangle<double> expected;
    };
    const Case cases[] = {
        { "0.000000|214.000000|0.000000|578.000000", { 0.0, 214.0, 0.0, 578.0 } },
        { "1|2", { 1.0, 2.0, 0.0, 0.0 } }, // missing pieces read as 0
        { "", {} },
        { "x|2|y|4|9", { 0.0, 2.0, 0.0, 4.0 } }, // unreadable pieces as 0, extra ones ignored
        { "inf|nan|3|4", { 0.0, 0.0, 3.0, 4.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RectangleText::fromText(c.text), c.expected);
    }
}
