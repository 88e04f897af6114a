/*
 * Tests LambdaTimer, a JUCE timer that calls a stored callback on each tick, by pumping the
 * message loop. Ticks keep coming until stopTimer. Stopping from inside the callback gives exactly
 * one tick. Destroying a running timer stops it, and a null callback ticks harmlessly. The absence
 * of ticks is shown with pumpPast, which waits for a slower sentinel timer.
 */
#include "core/LambdaTimer.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Waits out a period much longer than the timer under test, on a timer of
// its own, so a tick that should not come would have had time to come.
bool pumpPast(int periodMs)
{
    bool fired = false;
    LambdaTimer sentinel([&] { fired = true; });
    sentinel.startTimer(periodMs);
    // Both timers tick on the same message loop. By the time a 100 ms sentinel fires, a 5 ms timer
    // still running would have ticked many times.
    return pumpUntil([&] { return fired; });
}

TEST(LambdaTimerTest, RunsTheCallbackOnEveryTickUntilStopped)
{
    int ticks = 0;
    LambdaTimer timer([&] { ++ticks; });
    EXPECT_FALSE(timer.isTimerRunning()) << "a new timer does not start by itself";

    timer.startTimer(5);
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    timer.stopTimer();
    const int ticksWhenStopped = ticks;
    ASSERT_TRUE(pumpPast(100));
    EXPECT_EQ(ticks, ticksWhenStopped);
}

TEST(LambdaTimerTest, CallbackThatStopsItsTimerRunsOnce)
{
    int ticks = 0;
    std::unique_ptr<LambdaTimer> timer;
    timer = std::make_unique<LambdaTimer>(
        [&]
        {
            // The timer stops before the count rises. A tick that came after this one would push
            // ticks past 1.
            timer->stopTimer();
            ++ticks;
        });
    timer->startTimer(5);
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 1; }));
    ASSERT_TRUE(pumpPast(100));
    EXPECT_EQ(ticks, 1);
}

TEST(LambdaTimerTest, DestroyingARunningTimerStopsIt)
{
    auto ticks = std::make_shared<int>(0);
    auto timer = std::make_unique<LambdaTimer>([ticks] { ++*ticks; });
    timer->startTimer(5);
    ASSERT_TRUE(pumpUntil([&] { return *ticks >= 1; }));

    timer.reset();
    const int ticksWhenDestroyed = *ticks;
    ASSERT_TRUE(pumpPast(100));
    EXPECT_EQ(*ticks, ticksWhenDestroyed);
}

TEST(LambdaTimerTest, EmptyCallbackTicksWithoutEffect)
{
    LambdaTimer timer(nullptr);
    // Calling the callback directly covers the null case at once, before any real tick.
    timer.timerCallback();
    timer.startTimer(5);
    EXPECT_TRUE(pumpPast(50));
}

} // namespace
