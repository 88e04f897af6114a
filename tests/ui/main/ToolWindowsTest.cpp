/*
 * Tests the floating tool window, the keyboard help window and the about window. `openTool` makes
 * a 300 × 200 tool window at (40, 50) with a new content component, a slot pointer and a positions
 * tree. The checks show that the window places itself in the slot, deletes the slot's earlier
 * window without calling that window's close callback, and clears the slot when it closes. When it
 * has a settings key, it writes its position to the tree on close and reads it back when reopened.
 * The keyboard help reuses one slot and the same position logic, and the about window is checked
 * at its default size along with build date formatting.
 */
#include "ui/main/AboutWindow.h"
#include "ui/main/FloatingToolWindow.h"
#include "ui/main/KeyboardHelpWindow.h"

#include <gtest/gtest.h>

namespace
{
FloatingToolWindow* openTool(FloatingToolWindow*& slot, juce::ValueTree positions, const juce::String& key = {},
                             std::function<void()> onClose = {})
{
    FloatingToolWindow::Options options;
    options.title = "Tool";
    options.settingsKey = key;
    options.width = 300;
    options.height = 200;
    options.position = juce::Point<int>(40, 50);
    options.onClose = std::move(onClose);
    // The window is made with `new` and is afterwards reached through the slot, where closing or a
    // later window removes it.
    return new FloatingToolWindow(options, new juce::Component(), &slot, std::move(positions), nullptr);
}
} // namespace

TEST(FloatingToolWindow, OneWindowPerSlotAndEscapeClosesOnce)
{
    juce::ValueTree positions("WindowPos");
    FloatingToolWindow* slot = nullptr;
    int closedFirst = 0;
    // A `SafePointer` becomes null when its component is deleted, which is how the tests detect
    // deletion.
    juce::Component::SafePointer<juce::Component> first = openTool(slot, positions, {}, [&] { ++closedFirst; });
    EXPECT_EQ(slot, first.getComponent());
    EXPECT_TRUE(first->isVisible());

    int closedSecond = 0;
    auto* second = openTool(slot, positions, {}, [&] { ++closedSecond; });
    // Replacing the window deletes the first one but does not call its `onClose`.
    EXPECT_EQ(first.getComponent(), nullptr) << "the slot's previous window is deleted";
    EXPECT_EQ(closedFirst, 0);
    EXPECT_EQ(slot, second);

    juce::Component::SafePointer<juce::Component> watch(second);
    // Escape counts as handled: it calls `onClose` once, clears the slot and deletes the window.
    EXPECT_TRUE(second->escapeKeyPressed());
    EXPECT_EQ(closedSecond, 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(watch.getComponent(), nullptr);
    EXPECT_EQ(positions.getNumProperties(), 0) << "no settings key, nothing stored";
}

TEST(FloatingToolWindow, ThePositionIsKeptUnderItsKey)
{
    juce::ValueTree positions("WindowPos");
    FloatingToolWindow* slot = nullptr;
    openTool(slot, positions, "ToolPos");
    EXPECT_EQ(slot->getPosition(), juce::Point<int>(40, 50));
    // Moving the window and then closing it stores its position under the key, and reopening with
    // the same key places it there.
    slot->setTopLeftPosition(120, 90);
    slot->closeButtonPressed();
    EXPECT_TRUE(positions["ToolPos"].toString().isNotEmpty());

    openTool(slot, positions, "ToolPos");
    EXPECT_EQ(slot->getPosition(), juce::Point<int>(120, 90));
    delete slot;

    // A stored text that is empty falls back to the given position.
    positions.setProperty("ToolPos", "", nullptr);
    openTool(slot, positions, "ToolPos");
    EXPECT_EQ(slot->getPosition(), juce::Point<int>(40, 50));
    delete slot;
}

TEST(FloatingToolWindow, AForwarderWithoutATargetUsesNoKeys)
{
    KeyListenerForwarder forwarder;
    // With no target, key presses and key state changes are reported as not used.
    EXPECT_FALSE(forwarder.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), nullptr));
    EXPECT_FALSE(forwarder.keyStateChanged(true, nullptr));
}

TEST(KeyboardHelp, OpensOnceWithItsLayoutAndRemembersWhereItWas)
{
    juce::ValueTree positions("WindowPos");
    FloatingToolWindow* slot = nullptr;
    KeyboardHelpWindow::show(slot, positions, nullptr);
    ASSERT_NE(slot, nullptr);
    auto* first = slot;
    // A second `show` with the same slot keeps the existing window rather than making a new one.
    KeyboardHelpWindow::show(slot, positions, nullptr);
    EXPECT_EQ(slot, first) << "opening again only brings it to the front";
    EXPECT_EQ(slot->getName(), "Keyboard Help");

    EXPECT_EQ(slot->getWidth(), 830);
    EXPECT_EQ(slot->getHeight(), 470);
    ASSERT_NE(dynamic_cast<KeyboardHelpWindow*>(slot->getContentComponent()), nullptr);

    auto help = std::make_unique<KeyboardHelpWindow>();
    help->setSize(830, 470);
    // At 830 × 470, the title sits at 20 to 60, the map at 80 to 410 and the link at 430 to 460,
    // all full width.
    EXPECT_EQ(help->getTitle().getBounds(), juce::Rectangle<int>(0, 20, 830, 40));
    EXPECT_EQ(help->getTitle().getText(), "Keyboard Map");
    EXPECT_EQ(help->getMap().getBounds(), juce::Rectangle<int>(0, 80, 830, 330));
    EXPECT_EQ(help->getLink().getBounds(), juce::Rectangle<int>(0, 430, 830, 30));
    EXPECT_EQ(help->getMap().getImage().getBounds(), juce::Rectangle<int>(0, 0, 819, 347));

    // Tiny sizes give empty parts, never negative ones.
    help->setSize(100, 50);
    for (auto* part :
         { static_cast<juce::Component*>(&help->getTitle()), static_cast<juce::Component*>(&help->getMap()),
           static_cast<juce::Component*>(&help->getLink()) })
        EXPECT_GE(part->getHeight(), 0);

    slot->setTopLeftPosition(33, 44);
    // Closing stores the position under the help window's own key and clears the slot, so the next
    // `show` reopens at (33, 44).
    slot->closeButtonPressed();
    EXPECT_EQ(slot, nullptr);
    KeyboardHelpWindow::show(slot, positions, nullptr);
    EXPECT_EQ(slot->getPosition(), juce::Point<int>(33, 44));
    delete slot;
}

TEST(AboutWindow, LayoutAtItsDialogSizeAndTheBuildDate)
{
    AboutWindow about;
    EXPECT_EQ(about.getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_EQ(about.getIcon().getBounds(), juce::Rectangle<int>(20, 20, 110, 110));
    EXPECT_EQ(about.getTitle().getBounds(), juce::Rectangle<int>(110, 10, 190, 60));
    EXPECT_EQ(about.getLink().getBounds(), juce::Rectangle<int>(110, 70, 190, 24));
    EXPECT_EQ(about.getVersion().getBounds(), juce::Rectangle<int>(110, 104, 190, 30));
    // At the default 300 × 200 size, the credits and notice get no height.
    EXPECT_EQ(about.getCredits().getHeight(), 0);
    EXPECT_EQ(about.getNotice().getHeight(), 0);
    EXPECT_EQ(about.getTitle().getText(), "Cadenzo Pro 5");
    EXPECT_TRUE(about.getVersion().getText().startsWith("Version 5.0.03    Build date: "));

    const std::pair<const char*, const char*> dates[]
        = { { "Aug 12 2026", "12 Aug 2026" }, { "Aug  2 2026", "2 Aug 2026" }, { "nonsense", "nonsense" } };
    for (const auto& [compiler, shown] : dates)
        EXPECT_EQ(AboutWindow::formatBuildDate(compiler), shown);
}
