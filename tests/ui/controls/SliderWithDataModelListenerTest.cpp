/*
 * Tests that SliderWithDataModelListener, built over a fake slider, keeps a slider and a
 * juce::CachedValue<float> in step in both directions without writing echoes back. The fixture
 * gives a "Solo" tree a "bpm" property of 100 while the CachedValue default is 120, and a listener
 * counts writes to that property, so each test can tell a real write from a read. FakeSlider
 * records the setters the binding calls and runs onValueChange at once or from the message loop,
 * depending on the notification type. Tests pump until asyncDeliveries shows the construction echo
 * before they rely on write counts or replace onValueChange.
 */
#include "ui/controls/SliderWithDataModelListener.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Behaves as juce::Slider does towards its owner: a value set with a
// notification calls onValueChange (now or from the message loop), one set
// without does not.
struct FakeSlider
{
    double value = 0.0;
    // Skew starts at 1 and symmetricSkew at true, so a test can see when the binding changes them.
    double minimum = 0.0, maximum = 0.0, interval = 0.0, skew = 1.0;
    bool symmetricSkew = true;
    // Set only through setSize; the construction test expects 40 by 200.
    int width = 0, height = 0;
    juce::String suffix;
    std::function<void()> onValueChange;
    // Counts callbacks run from the message loop, so a test can wait until the echo of an
    // asynchronous setValue has arrived.
    int asyncDeliveries = 0;
    // Each queued callback holds a copy of this pointer; the destructor clears the flag, so a
    // callback that runs after the slider is gone returns without touching it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~FakeSlider() { *alive = false; }

    void setRange(double newMin, double newMax, double newInterval)
    {
        minimum = newMin;
        maximum = newMax;
        interval = newInterval;
    }
    void setSkewFactor(double factor, bool symmetric)
    {
        skew = factor;
        symmetricSkew = symmetric;
    }
    void setSize(int w, int h)
    {
        width = w;
        height = h;
    }
    void setTextValueSuffix(const juce::String& s) { suffix = s; }
    double getValue() const { return value; }

    // dontSendNotification only stores the value, sendNotificationAsync queues the callback, and
    // any other type calls onValueChange before returning.
    void setValue(double newValue, juce::NotificationType notification)
    {
        value = newValue;
        if (notification == juce::dontSendNotification)
            return;
        if (notification == juce::sendNotificationAsync)
        {
            // The lambda holds this as a raw pointer, so the captured alive flag is the only thing
            // that stops a late delivery from reaching a destroyed slider.
            juce::MessageManager::callAsync(
                [this, flag = alive]
                {
                    if (!*flag)
                        return;
                    // Counted before the null check, so a delivery counts even when no callback is
                    // installed.
                    ++asyncDeliveries;
                    if (onValueChange)
                        onValueChange();
                });
            return;
        }
        if (onValueChange)
            onValueChange();
    }
};

// Counts property changes under one identifier; changes in child trees also reach a tree's
// listeners, so the identifier is the only filter.
struct WriteCounter : juce::ValueTree::Listener
{
    juce::Identifier id;
    int writes = 0;
    explicit WriteCounter(const juce::Identifier& property)
        : id(property)
    {
    }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property == id)
            ++writes;
    }
};

using BoundSlider = SliderWithDataModelListener<float, FakeSlider>;

class SliderWithDataModelListenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored before the counter is attached, so this write is not counted, and 100 differs
        // from the CachedValue default of 120.
        tree.setProperty(bpmId, 100.0f, nullptr);
        tree.addListener(&counter);
    }
    void TearDown() override { tree.removeListener(&counter); }

    const juce::Identifier bpmId { "bpm" };
    juce::ValueTree tree { "Solo" };
    // The default of 120 applies only while the tree lacks the property, as
    // FillsAMissingPropertyFromTheSlider relies on.
    juce::CachedValue<float> bpm { tree, bpmId, nullptr, 120.0f };
    WriteCounter counter { bpmId };
};

TEST_F(SliderWithDataModelListenerTest, IsBuiltFromTheCachedValue)
{
    BoundSlider bound(bpm, { 10.0f, 300.0f }, 1.0f, 1.0f, "bpm", " BPM");
    auto& slider = bound.getSlider();
    EXPECT_EQ(slider.value, 100.0);
    EXPECT_EQ(slider.minimum, 10.0);
    EXPECT_EQ(slider.maximum, 300.0);
    EXPECT_EQ(slider.interval, 1.0);
    // The fake starts with true, so false shows that the binding passed it explicitly.
    EXPECT_FALSE(slider.symmetricSkew);
    // No constructor argument gives this size; the binding sets 40 by 200 itself.
    EXPECT_EQ(slider.width, 40);
    EXPECT_EQ(slider.height, 200);
    EXPECT_EQ(slider.suffix, " BPM");
    EXPECT_EQ(bound.getName(), "bpm");

    // The slider's own echo of the initial value writes nothing.
    ASSERT_TRUE(pumpUntil([&] { return slider.asyncDeliveries == 1; }));
    // Zero writes after the echo has run through onValueChange means that a slider value equal to
    // the property is not written back.
    EXPECT_EQ(counter.writes, 0);
}

TEST_F(SliderWithDataModelListenerTest, FillsAMissingPropertyFromTheSlider)
{
    // With the property gone, bpm reads its default of 120, which the slider then shows.
    tree.removeProperty(bpmId, nullptr);
    // Reset so the removal above is not counted as the binding's write.
    counter.writes = 0;
    BoundSlider bound(bpm, { 10.0f, 300.0f }, 1.0f, 1.0f, "bpm", {});
    // The write only happens once the asynchronous echo arrives, so the test pumps until the
    // property reappears.
    EXPECT_TRUE(pumpUntil([this] { return tree.hasProperty(bpmId); }));
    EXPECT_EQ(static_cast<float>(tree.getProperty(bpmId)), 120.0f);
    EXPECT_EQ(counter.writes, 1);
}

TEST_F(SliderWithDataModelListenerTest, MovingTheSliderWritesOncePerChange)
{
    BoundSlider bound(bpm, { 10.0f, 300.0f }, 1.0f, 1.0f, "bpm", {});
    auto& slider = bound.getSlider();

    // A synchronous notification runs the binding's callback before setValue returns, so the write
    // is visible without pumping.
    slider.setValue(140.0, juce::sendNotificationSync);
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(bpm.get(), 140.0f);
    // The property change came back to the binding and left the slider alone.
    EXPECT_EQ(slider.value, 140.0);

    // The same value a second time must not add a write.
    slider.setValue(140.0, juce::sendNotificationSync);
    EXPECT_EQ(counter.writes, 1);

    // A real change adds exactly one write, bringing the count to 2.
    slider.setValue(90.0, juce::sendNotificationSync);
    EXPECT_EQ(counter.writes, 2);
}

TEST_F(SliderWithDataModelListenerTest, APropertyChangeMovesTheSliderWithoutWritingBack)
{
    BoundSlider bound(bpm, { 10.0f, 300.0f }, 1.0f, 1.0f, "bpm", {});
    int notifications = 0;
    auto& slider = bound.getSlider();
    // The construction echo must arrive before the callback is wrapped, or it would be counted in
    // notifications.
    ASSERT_TRUE(pumpUntil([&] { return slider.asyncDeliveries == 1; }));
    // Keeps the binding's own callback so the wrapper can count calls and still forward them.
    auto write = slider.onValueChange;
    slider.onValueChange = [&]
    {
        ++notifications;
        write();
    };

    // The binding must move the slider without calling its onValueChange; the single counted write
    // is this setProperty itself.
    tree.setProperty(bpmId, 75.0f, nullptr);
    EXPECT_EQ(slider.value, 75.0);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(counter.writes, 1);

    // The slider is expected to read 0.0 here, not the CachedValue default of 120.
    tree.removeProperty(bpmId, nullptr);
    EXPECT_EQ(slider.value, 0.0);

    // Other properties, and the same name in a child tree (whose changes reach
    // the parent's listeners), do not move it.
    tree.setProperty("other", 3, nullptr);
    // The child is also named "Solo" and gets a "bpm" property, so only the tree it changed tells
    // it apart.
    juce::ValueTree child("Solo");
    tree.appendChild(child, nullptr);
    child.setProperty(bpmId, 200.0f, nullptr);
    EXPECT_EQ(slider.value, 0.0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(SliderWithDataModelListenerTest, StopsListeningWhenDestroyed)
{
    {
        // Destroyed at the end of this block, before the property changes.
        BoundSlider bound(bpm, { 10.0f, 300.0f }, 1.0f, 1.0f, "bpm", {});
    }
    tree.setProperty(bpmId, 50.0f, nullptr);
    EXPECT_EQ(bpm.get(), 50.0f);
    // The only write counted is the test's own, and nothing from a destroyed binding touches the
    // slider or the tree.
    EXPECT_EQ(counter.writes, 1);
}

} // namespace
