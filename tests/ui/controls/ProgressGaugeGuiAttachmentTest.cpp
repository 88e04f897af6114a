/*
 * Tests the progress gauge, which shows a title label, a bar with time-left text and an optional
 * abort button for one ProgressMonitorTask. TimedTask gives the task a hand-set clock, so time
 * strings can be checked exactly after direct calls to updateProgress. One test instead relies on
 * the gauge's own timer to poll the task. Others check the layout of the three children at several
 * widths, that abort cancels the task and relabels the gauge, and the painted pixels after a PNG
 * round trip.
 */
#include "ui/controls/ProgressGaugeGuiAttachment.h"

#include "core/MessageLoopTestUtils.h"
#include "ui/look/AppLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Returns the first direct child of the requested type, or nullptr, without searching
// grandchildren.
template <typename ChildType> ChildType* findChild(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ChildType*>(child))
            return typed;
    return nullptr;
}

// A timing task on a clock the test sets by hand.
struct TimedTask
{
    // Starts timing at once so the task counts as running. Cases that need an idle task overwrite
    // m_state afterwards.
    TimedTask() { task->startTiming(); }

    // Sets the finish estimate relative to the hand clock: with now at 10000000, finishIn(90000)
    // stores 10090000, 90 s ahead.
    void finishIn(int64_t remainingMs) { task->m_estimatedFinishMs = now + remainingMs; }

    int64_t now = 10000000;
    // The clock lambda reads now through this, so adding to now moves the task's time as well.
    std::shared_ptr<ProgressMonitorTask> task
        = std::make_shared<ProgressMonitorTask>("Separating", [this] { return now; });
};

TEST(ProgressGaugeGuiAttachmentTest, ShowsTimeLeftRoundedUpToWholeSeconds)
{
    struct Case
    {
        int64_t remainingMs;
        const char* text;
    };
    // Time left is rounded up to whole seconds and clamped at zero. So 5 ms shows 0:01, 61001 ms
    // shows 1:02, and 3599001 ms rounds to 3600 s, which is the first value shown with hours,
    // 1:00:00.
    const Case cases[] = {
        { 90000, "1:30" }, { 3599000, "59:59" }, { 3599001, "1:00:00" }, { 5, "0:01" },
        { 0, "0:00" },     { -2500, "0:00" }, // the estimate is already past
        { 60000, "1:00" }, { 61001, "1:02" },    { 3661000, "1:01:01" }, { 36000000, "10:00:00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.remainingMs);
        TimedTask timed;
        // No abort button is needed here, only the time text.
        ProgressGaugeGuiAttachment gauge("Stems", timed.task, false);
        // The estimate is set after the gauge exists, and updateProgress reads it.
        timed.finishIn(c.remainingMs);
        gauge.updateProgress();
        EXPECT_EQ(gauge.getTimeText(), c.text);
    }
}

TEST(ProgressGaugeGuiAttachmentTest, ShowsTheEstimateOfARunningJob)
{
    TimedTask timed;
    ProgressGaugeGuiAttachment gauge("Stems", timed.task, false);
    // One second for a quarter of the work gives 4000 ms in all, or 3000 ms left, which matches
    // the expected 0:03.
    timed.now += 1000;
    timed.task->setProgress(0.25);
    gauge.updateProgress();
    EXPECT_EQ(gauge.getBarValue(), 0.25);
    EXPECT_EQ(gauge.getTimeText(), "0:03");

    // A further 2500 ms leaves 500 ms before the same estimate, which rounds up to 0:01.
    timed.now += 2500;
    gauge.updateProgress();
    EXPECT_EQ(gauge.getTimeText(), "0:01") << "counts down on the task's clock";
}

TEST(ProgressGaugeGuiAttachmentTest, ShowsNoTimeTextWithoutAnEstimateOrWhenBusy)
{
    struct Case
    {
        const char* name;
        bool withTask;
        bool timing;
        int64_t remainingMs; // -1: no estimate
        bool busy;
        double expectedBar;
    };
    // Busy shows -1, a value that juce::ProgressBar draws as an indeterminate bar. Without a task
    // the bar stays at 0, and no row produces any time text.
    const Case cases[] = {
        { "not timing", true, false, 90000, false, 0.4 },
        { "timing, no estimate yet", true, true, -1, false, 0.4 },
        { "busy", true, true, 90000, true, -1.0 },
        { "no task", false, false, -1, false, 0.0 },
        { "busy without task", false, false, -1, true, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimedTask timed;
        if (!c.timing)
            timed.task->m_state = ProgressMonitorTask::stateIdle;
        timed.task->m_progress = 0.4;
        // -1 marks an estimate that does not exist yet.
        timed.task->m_estimatedFinishMs = c.remainingMs < 0 ? -1 : timed.now + c.remainingMs;

        ProgressGaugeGuiAttachment gauge("Stems", c.withTask ? timed.task : nullptr, false);
        gauge.setBusy(c.busy);
        gauge.updateProgress();
        EXPECT_EQ(gauge.getBarValue(), c.expectedBar);
        EXPECT_EQ(gauge.getTimeText(), "");
    }
}

TEST(ProgressGaugeGuiAttachmentTest, PollsItsTaskOnItsOwnTimer)
{
    auto task = std::make_shared<ProgressMonitorTask>("Job");
    ProgressGaugeGuiAttachment gauge("Job", task, false);
    // The gauge's timer is already running once construction ends.
    EXPECT_TRUE(gauge.isTimerRunning());
    task->setProgress(0.6);
    // Nothing calls updateProgress here, so only the gauge's own timer can carry 0.6 to the bar.
    ASSERT_TRUE(pumpUntil([&] { return gauge.getBarValue() == 0.6; }));
}

TEST(ProgressGaugeGuiAttachmentTest, LaysOutLabelBarAndButton)
{
    struct Box
    {
        int x, width;
    };
    struct Case
    {
        int width;
        bool abortButton;
        Box label, bar, button;
    };
    // In the rows, the label sits at x 3 and is at most 100 wide, e.g. 44 at width 50. The bar
    // starts 5 pixels after the label and ends 8 from the right: at width 250 it spans 108 to 242,
    // 134 wide. With a button, the bar ends 5 pixels before it (222 - 5 - 108 = 109). Every width
    // clamps at 0.
    const Case cases[] = {
        { 250, false, { 3, 100 }, { 108, 134 }, {} }, { 250, true, { 3, 100 }, { 108, 109 }, { 222, 25 } },
        { 117, false, { 3, 100 }, { 108, 1 }, {} },   { 116, false, { 3, 100 }, { 108, 0 }, {} },
        { 50, false, { 3, 44 }, { 52, 0 }, {} },      { 120, true, { 3, 100 }, { 108, 0 }, { 103, 14 } },
        { 4, true, { 3, 0 }, { 8, 0 }, { 3, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << (c.abortButton ? " with button" : ""));
        ProgressGaugeGuiAttachment gauge("Title", nullptr, c.abortButton);
        EXPECT_EQ(gauge.getBounds(), juce::Rectangle<int>(0, 0, 250, 25)) << "new gauges are 250 x 25";
        gauge.setSize(c.width, 25);

        auto* label = findChild<juce::Label>(gauge);
        auto* bar = findChild<juce::ProgressBar>(gauge);
        auto* button = findChild<juce::TextButton>(gauge);
        // The button exists even without abortButton, and only its visibility differs.
        ASSERT_TRUE(label != nullptr && bar != nullptr && button != nullptr);

        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(c.label.x, 3, c.label.width, 19));
        EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(c.bar.x, 3, c.bar.width, 19));
        EXPECT_EQ(button->isVisible(), c.abortButton);
        if (c.abortButton)
        {
            EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(c.button.x, 3, c.button.width, 19));
        }
    }
}

TEST(ProgressGaugeGuiAttachmentTest, AbortButtonCancelsTheTask)
{
    for (auto withTask : { true, false })
    {
        SCOPED_TRACE(withTask ? "with task" : "without task");
        auto task = std::make_shared<ProgressMonitorTask>("Job");
        bool hookCalled = false;
        // The hook must run exactly when the gauge holds the task.
        task->m_onCancel = [&] { hookCalled = true; };
        ProgressGaugeGuiAttachment gauge("Stems", withTask ? task : nullptr, true);
        auto* label = findChild<juce::Label>(gauge);
        auto* button = findChild<juce::TextButton>(gauge);
        ASSERT_TRUE(label != nullptr && button != nullptr);
        EXPECT_EQ(label->getText(), "Stems");
        EXPECT_EQ(button->getButtonText(), "X");
        EXPECT_EQ(button->getTooltip(), "Abort");
        EXPECT_FALSE(button->getWantsKeyboardFocus());

        button->triggerClick();
        // The relabel is waited for with pumpUntil rather than checked at once.
        ASSERT_TRUE(pumpUntil([&] { return label->getText() == "Canceling..."; }));
        EXPECT_EQ(task->isCancelled(), withTask);
        EXPECT_EQ(hookCalled, withTask);
    }
}

// Renders a gauge off screen and checks the pixels against its layout: the
// body in the surface colour, the outline on the edge, the bar between x 108
// and 242 filled to the task's progress, the time text on it.
TEST(ProgressGaugeGuiAttachmentTest, RendersBodyOutlineAndBar)
{
    AppLookAndFeel lookAndFeel;
    TimedTask timed;
    timed.task->m_progress = 0.25;
    timed.finishIn(90000);

    ProgressGaugeGuiAttachment gauge("Stems", timed.task, false);
    // The look and feel supplies the bar colours probed below.
    gauge.setLookAndFeel(&lookAndFeel);
    gauge.updateProgress();

    const auto barFill = lookAndFeel.findColour(juce::ProgressBar::foregroundColourId);
    const auto barBack = lookAndFeel.findColour(juce::ProgressBar::backgroundColourId);

    // The bar glides towards a new value on its own timer; wait until it has
    // reached a quarter (its fill ends at x 108 + 33.5).
    juce::Image image;
    // Retakes the snapshot on each pump until x 140 shows the fill colour, just inside the quarter
    // mark at 108 + 134 / 4 = 141.5.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            image = gauge.createComponentSnapshot(gauge.getLocalBounds());
            return image.getPixelAt(140, 12) == barFill;
        }));
    // Detached before lookAndFeel goes out of scope, since the gauge keeps a reference to it.
    gauge.setLookAndFeel(nullptr);

    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto pngFile = home.getChildFile("gauge.png");
    {
        // juce::FileOutputStream appends to an existing file, so an old file is deleted first. The
        // image is then written and decoded back for the checks.
        pngFile.deleteFile();
        juce::FileOutputStream out(pngFile);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    const juce::Image decoded = juce::ImageFileFormat::loadFrom(pngFile);
    ASSERT_EQ(decoded.getWidth(), 250);
    ASSERT_EQ(decoded.getHeight(), 25);

    const juce::Colour surface(0xff1b1b1b);
    const juce::Colour outline(0xffceaf5a);
    // Compares each channel, alpha included, within the given tolerance.
    auto near = [](juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
            && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
    };

    struct Probe
    {
        const char* what;
        int x, y;
        juce::Colour expected;
        int tolerance;
    };
    // The 1-pixel outline is centred on the gauge's edge, so the edge pixels
    // show it at half strength over the body.
    const juce::Colour edge = surface.interpolatedWith(outline, 0.5f);
    // x 143 is the first probe past the fill end at 141.5, and x 242 is the first pixel after the
    // bar, since 108 + 134 = 242.
    const Probe probes[] = {
        { "body between label and bar", 105, 12, surface, 0 },
        { "body right of the bar", 245, 12, surface, 0 },
        { "body above the bar", 150, 2, surface, 0 },
        { "top edge", 150, 0, edge, 12 },
        { "bottom edge", 150, 24, edge, 12 },
        { "left edge", 0, 12, edge, 12 },
        { "right edge", 249, 12, edge, 12 },
        { "filled part of the bar", 125, 12, barFill, 0 },
        { "fill ends at a quarter", 143, 12, barBack, 0 },
        { "empty part of the bar", 225, 12, barBack, 0 },
        { "right end of the bar", 240, 12, barBack, 0 },
        { "body just right of the bar", 242, 12, surface, 0 },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE(p.what);
        const auto pixel = decoded.getPixelAt(p.x, p.y);
        EXPECT_TRUE(near(pixel, p.expected, p.tolerance))
            << pixel.toDisplayString(true) << " expected " << p.expected.toDisplayString(true);
    }
    EXPECT_LT(decoded.getPixelAt(0, 0).getAlpha(), 0x80) << "the corners are rounded";

    // The title is drawn in the label's area, the time text in the bar's middle.
    auto pixelsUnlike = [&](juce::Colour background, int left, int right)
    {
        int count = 0;
        for (int y = 3; y < 22; ++y)
            for (int x = left; x < right; ++x)
                count += decoded.getPixelAt(x, y) != background ? 1 : 0;
        return count;
    };
    EXPECT_GT(pixelsUnlike(surface, 3, 103), 20);
    EXPECT_GT(pixelsUnlike(barBack, 155, 195), 20);
}

} // namespace
