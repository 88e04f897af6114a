/*
 * Checks that a tip is shown until the settings tree holds its suppressed flag, under the key the
 * passed ID function builds, and that an empty tip name is not shown.
 */
#include "ui/pitch/PitchModelDialogs.h"
#include "app/AppSettings.h"

#include <gtest/gtest.h>

TEST(PitchModelDialogsTest, ATipIsShownUntilItsFlagIsSet)
{
    juce::ValueTree settings("Settings");
    PitchModelDialogs dialogs({}, settings, AppSettings::getTipSuppressedId);
    EXPECT_TRUE(dialogs.isTipToBeShown("gpiano_algo"));
    EXPECT_FALSE(dialogs.isTipToBeShown(""));
    settings.setProperty("Tip.gpiano_algo.Suppressed", true, nullptr);
    EXPECT_FALSE(dialogs.isTipToBeShown("gpiano_algo"));
    EXPECT_TRUE(dialogs.isTipToBeShown("other_tip"));
}
