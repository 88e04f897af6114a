/*
 * Checks that splitString cuts at every separator and keeps the empty parts at the start, between
 * adjacent separators and at the end, so n separators give n + 1 parts; an empty text gives one
 * empty part.
 */
#include "core/StringHelpers.h"

#include <gtest/gtest.h>

namespace
{

TEST(StringHelpersTest, SplitStringKeepsEveryEmptyPart)
{
    struct Case
    {
        std::string text;
        char separator;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        { "", ',', { "" } },
        { "a,,b,", ',', { "a", "", "b", "" } },
        { "no separator", ',', { "no separator" } },
        { ",", ',', { "", "" } },
        { "4/4", '/', { "4", "4" } },
        { "/osc/marker/1", '/', { "", "osc", "marker", "1" } },
        { "caf\xc3\xa9|x", '|', { "caf\xc3\xa9", "x" } },
    };
    for (const auto& c : cases)
    {
        // The text is quoted in the trace so empty and separator-only inputs stay visible.
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(splitString(c.text, c.separator), c.parts);
    }
}

} // namespace
