/*
 * Checks that moveToTrash moves a folder into the user's trash under a free name with a .trashinfo
 * record, and fails for a missing path.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>

TEST(Trash, MovedItemsKeepTheirNamesFreeAndRecordWhereTheyCameFrom)
{
    const auto trash = juce::File("~/.local/share/Trash");
    for (int i = 0; i < 2; ++i)
    {
        auto folder = juce::File("~/work/cache");
        ASSERT_TRUE(folder.getChildFile("a.bin").create());
        ASSERT_TRUE(moveToTrash(folder));
        EXPECT_FALSE(folder.exists());
    }
    EXPECT_TRUE(trash.getChildFile("files/cache/a.bin").existsAsFile());
    // The second folder named cache is stored as cache.2.
    EXPECT_TRUE(trash.getChildFile("files/cache.2").isDirectory());
    const auto info = trash.getChildFile("info/cache.2.trashinfo").loadFileAsString();
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + juce::File("~/work/cache").getFullPathName() + "\nDeletionDate="));

    EXPECT_FALSE(moveToTrash(juce::File("~/never-there")));
}
