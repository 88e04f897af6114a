#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// A message-thread timer that runs a stored callback on every tick. Held as a
// member to run work later; the owner starts and stops it. A callback that
// wants to run once stops the timer first.
class LambdaTimer : public juce::Timer
{
public:
    explicit LambdaTimer(std::function<void()> callback);
    ~LambdaTimer() override;

    void timerCallback() override;

private:
    std::function<void()> m_callback;

    JUCE_DECLARE_NON_COPYABLE(LambdaTimer)
};
