#include "core/LambdaTimer.h"

#include <utility>

LambdaTimer::LambdaTimer(std::function<void()> callback)
    : m_callback(std::move(callback))
{
}

LambdaTimer::~LambdaTimer()
{
    // Stop before the callback goes, so no tick can reach a dead callback.
    stopTimer();
}

void LambdaTimer::timerCallback()
{
    if (m_callback)
        m_callback();
}
