#include "document/SongTitle.h"

#include <gtest/gtest.h>

TEST(SongTitle, CleanedForASearch)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Song_Name", "Song Name" },
        // The dash becomes a blank, and only one of the three blanks goes.
        { "a - b", "a  b" },
        { "Title (Remastered 2011)", "Title" },
        { "Title [Live] (Demo)", "Title" },
        // Greedy: from the first opening to the last closing bracket of a line.
        { "A (x) B (y) C", "A C" },
        { "A [x\nB] C", "A [x\nB] C" },
        { "One, Two", "One Two" },
        { "  \t padded \n", "padded" },
        { "(all gone)", "" },
        { "", "" },
        { "open ( never closed", "open ( never closed" },
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(cleanSongTitle(title), expected) << title;
}

TEST(SongTitle, HugeTitleIsCleanedWithoutTrouble)
{
    std::string title(100000, 'x');
    for (size_t i = 0; i < title.size(); i += 7)
        title[i] = i % 2 ? '(' : ')';
    title += " - end";
    const auto cleaned = cleanSongTitle(title);
    EXPECT_FALSE(cleaned.empty());
    EXPECT_EQ(cleaned.substr(cleaned.size() - 3), "end");
}
