/*
 * Tests the tip dialog. The tests cover how its size and visible parts follow the spec, where its
 * controls sit, how `finish` turns a button code and the check box into a result and stores the
 * suppression, and the modal `ShowDialog` path driven by the message loop. `makeSpec` builds a
 * spec named `LoopHandles` with numbered bullets. `TipSettings` installs a settings tree for the
 * dialog's static suppression lookups for as long as it lives. `findTipWindow` finds the open
 * dialog by searching the top-level windows for a dialog window holding a panel that holds the tip
 * dialog.
 */
#include "ui/main/TipDialog.h"
#include "app/AppSettings.h"
#include "ui/look/DialogPanelWithOkClose.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
void pump(int milliseconds)
{
    // Runs the message loop for the given time so that queued window creation, closing and
    // callbacks happen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

AppTipSpec makeSpec(const juce::String& body, int bullets, bool dontShowAgain)
{
    AppTipSpec spec;
    spec.name = "LoopHandles";
    spec.headline = "Drag the loop handles";
    spec.body = body;
    // Bullet texts run from "Point 1" up to "Point n".
    for (int i = 0; i < bullets; ++i)
        spec.details.add("Point " + juce::String(i + 1));
    spec.showDontShowAgain = dontShowAgain;
    return spec;
}

// A settings tree the tip dialog uses while the fixture lives.
struct TipSettings
{
    TipSettings() { AppTipDialog::setSettingsTree(&tree); }
    // Clearing the static pointer keeps the dialog from using the tree after the fixture is gone.
    ~TipSettings() { AppTipDialog::setSettingsTree(nullptr); }
    juce::ValueTree tree { "AppSettings" };
};

// The tip dialog inside the open dialog window, or null.
juce::DialogWindow* findTipWindow(AppTipDialog*& dialog, DialogPanelWithOkClose*& panel)
{
    // The out-parameters are written as the search goes, so `panel` can be set even when null is
    // returned.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if ((panel = dynamic_cast<DialogPanelWithOkClose*>(window->getContentComponent())) != nullptr)
                if ((dialog = dynamic_cast<AppTipDialog*>(panel->getContentComponent())) != nullptr)
                    return window;
    return nullptr;
}
} // namespace

TEST(TipDialog, HeightFollowsTheBodyTheBulletsAndTheCheckBox)
{
    struct Case
    {
        const char* body;
        int bullets;
        bool box;
        int height;
    };
    // Each expected height is a sum of three terms. The first is 94 with the check box and 64
    // without. The second is 94 for a body with bullets, 84 for a body without bullets, and 20 for
    // no body. The third is 16, 80, 86 or 110 for zero to three bullets.
    const Case cases[] = {
        { "Text", 1, true, 94 + 94 + 80 }, { "", 1, true, 94 + 20 + 80 },      { "Text", 1, false, 64 + 94 + 80 },
        { "", 1, false, 64 + 20 + 80 },    { "Text", 3, true, 94 + 94 + 110 }, { "Text", 0, true, 94 + 84 + 16 },
        { "", 0, true, 94 + 20 + 16 },     { "Text", 2, true, 94 + 94 + 86 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.body) + " / " + juce::String(c.bullets) + " / " + juce::String((int)c.box));
        AppTipDialog dialog(makeSpec(c.body, c.bullets, c.box));
        EXPECT_EQ(dialog.getWidth(), 500);
        EXPECT_EQ(dialog.getHeight(), c.height);
        // The details header and bullet editor are shown only when there is at least one bullet.
        EXPECT_EQ(dialog.headerLabel.isVisible(), c.bullets > 0);
        EXPECT_EQ(dialog.bulletEditor.isVisible(), c.bullets > 0);
        EXPECT_EQ(dialog.dontShowAgainButton.isVisible(), c.box);
    }
}

TEST(TipDialog, LaysOutTheCard)
{
    // One bullet, a body and the check box: 500 x 268.
    AppTipDialog withBullet(makeSpec("Text", 1, true));
    // The title spans 464 = 500 − 2 × 18, and the editors span 432 = 500 − 2 × 34.
    EXPECT_EQ(withBullet.titleLabel.getBounds(), juce::Rectangle<int>(18, 16, 464, 30));
    EXPECT_EQ(withBullet.bodyEditor.getBounds(), juce::Rectangle<int>(34, 70, 432, 54));
    EXPECT_EQ(withBullet.headerLabel.getBounds(), juce::Rectangle<int>(34, 134, 432, 18));
    EXPECT_EQ(withBullet.bulletEditor.getBounds(), juce::Rectangle<int>(34, 156, 432, 42));
    EXPECT_EQ(withBullet.dontShowAgainButton.getBounds(), juce::Rectangle<int>(18, 240, 464, 12));
    // Each bullet line is prefixed with "- ".
    EXPECT_EQ(withBullet.bulletEditor.getText(), "- Point 1");
    EXPECT_EQ(withBullet.headerLabel.getText(), "Helpful details");

    // No body and no bullets: the editors take no room.
    auto spec = makeSpec("", 0, false);
    // With `kind` set to 0, the header reads "Why this matters" instead of the first spec's
    // "Helpful details".
    spec.kind = 0;
    AppTipDialog bare(spec);
    EXPECT_TRUE(bare.bodyEditor.getBounds().isEmpty());
    EXPECT_TRUE(bare.bulletEditor.getBounds().isEmpty());
    EXPECT_EQ(bare.headerLabel.getText(), "Why this matters");

    auto three = makeSpec("Text", 3, true);
    // A set `detailsHeader` replaces the default header text.
    three.detailsHeader = "Keep in mind";
    AppTipDialog withThree(three);
    EXPECT_EQ(withThree.headerLabel.getText(), "Keep in mind");
    EXPECT_EQ(withThree.bulletEditor.getText(), "- Point 1\n- Point 2\n- Point 3");
    // Three bullets, joined by newlines, give an editor 72 high against 42 for one bullet.
    EXPECT_EQ(withThree.bulletEditor.getHeight(), 72);
}

TEST(TipDialog, ClosingGivesTheResultAndRemembersTheSuppression)
{
    TipSettings settings;
    const auto suppressed = AppSettings::getTipSuppressedId("LoopHandles");
    // The suppression property name is "Tip." + the tip name + ".Suppressed".
    EXPECT_EQ(suppressed.toString(), "Tip.LoopHandles.Suppressed");
    EXPECT_TRUE(AppTipDialog::shouldShowTip("LoopHandles"));
    // A tip with an empty name is never shown.
    EXPECT_FALSE(AppTipDialog::shouldShowTip(""));

    struct Case
    {
        const char* name;
        bool twoButtons, showBox, ticked;
        int code;
        bool accepted, dontShowAgain, stored;
    };
    // From these rows: `accepted` is true only for code 1 with an extra button. `dontShowAgain`
    // needs the box to be shown and ticked, whatever the code. The setting is stored only when
    // that holds and the name is not empty.
    const Case cases[] = {
        { "LoopHandles", false, true, false, 1, false, false, false },
        { "LoopHandles", true, true, false, 1, true, false, false },
        { "LoopHandles", true, true, false, 0, false, false, false },
        { "LoopHandles", false, false, true, 1, false, false, false },
        { "", false, true, true, 1, false, true, false },
        { "LoopHandles", true, true, true, 0, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.name) + " " + juce::String((int)c.twoButtons) + juce::String((int)c.showBox)
                     + juce::String((int)c.ticked) + juce::String(c.code));
        // Clearing the tree makes each row start with the tip not suppressed.
        settings.tree.removeAllProperties(nullptr);
        auto spec = makeSpec("Text", 0, c.showBox);
        spec.name = c.name;
        if (c.twoButtons)
            spec.extraButtonText = "Show me";
        AppTipDialog dialog(spec);
        // The tick is set without notifying listeners, so only `finish` reads it.
        dialog.dontShowAgainButton.setToggleState(c.ticked, juce::dontSendNotification);
        const auto result = dialog.finish(c.code);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(result.dontShowAgain, c.dontShowAgain);
        EXPECT_EQ(settings.tree.getNumProperties(), c.stored ? 1 : 0);
        // This always asks about `LoopHandles`, so a row with an empty name must leave that tip
        // showing.
        EXPECT_EQ(AppTipDialog::shouldShowTip("LoopHandles"), !c.stored);
    }
}

TEST(TipDialog, ShowsAModalWindowAndReportsTheButton)
{
    TipSettings settings;
    auto spec = makeSpec("Loops repeat the part you practise.", 1, true);
    // Even with an empty window title, the window still gets the name checked below.
    spec.windowTitle = {};
    spec.extraButtonText = "Show me";
    spec.buttonText = "Not now";
    std::optional<AppTipResult> result;
    // `ShowDialog` returns before the choice is made and reports it through the callback, so the
    // loop is pumped for the window to appear.
    AppTipDialog::ShowDialog(spec, nullptr, [&result](AppTipResult r) { result = r; });
    pump(50);

    AppTipDialog* dialog = nullptr;
    DialogPanelWithOkClose* panel = nullptr;
    auto* window = findTipWindow(dialog, panel);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Cadenzo Pro 5");
    EXPECT_TRUE(window->isCurrentlyModal());
    EXPECT_TRUE(window->isAlwaysOnTop());
    EXPECT_FALSE(window->isUsingNativeTitleBar());
    // `extraButtonText` becomes the OK button's text, and `buttonText` becomes the cancel button's
    // text.
    EXPECT_EQ(panel->getOkButton().getButtonText(), "Show me");
    EXPECT_EQ(panel->getCancelButton().getButtonText(), "Not now");
    EXPECT_TRUE(panel->getCancelButton().isVisible());

    dialog->dontShowAgainButton.setToggleState(true, juce::dontSendNotification);
    panel->getOkButton().triggerClick();
    // Pumps in 10 ms steps, at most 50 times, until the callback has delivered a result.
    for (int i = 0; i < 50 && !result.has_value(); ++i)
        pump(10);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->accepted);
    EXPECT_TRUE(result->dontShowAgain);
    EXPECT_FALSE(AppTipDialog::shouldShowTip("LoopHandles"));
    // A further pump lets the window's removal complete before the search.
    pump(20);
    EXPECT_EQ(findTipWindow(dialog, panel), nullptr);
}
