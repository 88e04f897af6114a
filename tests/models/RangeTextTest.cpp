/*
 * Checks that RangeText reads "start|end" text forgivingly and writes it with six decimals, both
 * directly and through a juce::CachedValue<juce::Range<float>> bound to a ValueTree property.
 */
#include "models/RangeText.h"

#include <gtest/gtest.h>

namespace
{

TEST(RangeTextTest, ReadsForgivingly)
{
    struct Case
    {
        const char* text;
        double start;
        double end;
    };
    // Each row gives the text and the expected start and end; fields past the second are dropped,
    // and a part that does not parse reads as 0.
    const Case cases[] = {
        { "2.5|7", 2.5, 7.0 },
        { "1.500000|3.000000", 1.5, 3.0 },
        { "7|2.5", 7.0, 7.0 }, // the end never lies before the start
        { "4", 4.0, 4.0 },
        { "", 0.0, 0.0 },
        { "abc", 0.0, 0.0 },
        { "  -1.25abc|x", -1.25, 0.0 },
        { "1|2|3", 1.0, 2.0 },
        { "|5", 0.0, 5.0 },
        { "1e2|2E3", 100.0, 2000.0 },
        // Values that would poison every view dividing by a range read as 0.
        { "nan|inf", 0.0, 0.0 },
        { "1e999|5", 0.0, 5.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto r = RangeText::fromText(c.text);
        EXPECT_DOUBLE_EQ(r.getStart(), c.start);
        EXPECT_DOUBLE_EQ(r.getEnd(), c.end);
    }
}

TEST(RangeTextTest, WritesSixDecimalsAndRoundTripsThroughCachedValues)
{
    EXPECT_EQ(RangeText::toText({ 1.25, 2.0 }), "1.250000|2.000000");
    EXPECT_EQ(RangeText::toText({ -0.25, 0.0 }), "-0.250000|0.000000");

    juce::ValueTree tree("T");
    juce::CachedValue<juce::Range<float>> floats(tree, "f", nullptr);
    floats = juce::Range<float>(0.5f, 1.75f);
    EXPECT_EQ(tree.getProperty("f").toString(), "0.500000|1.750000");
    // Changing the property directly must reach the cached value, which parses the new text, so
    // "3|2" reads back as 3..3.
    tree.setProperty("f", "3|2", nullptr);
    EXPECT_EQ(floats.get(), juce::Range<float>(3.0f, 3.0f));
}

} // namespace
