#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <type_traits>

// Re-reads one cached tree property and hands its value to every listener.
//
// A model's own tree callback can run before the cached value's, so the cached
// value is brought up to date from the tree first. The listeners are then
// called, in the list's own order, with the value read once, through `callback`:
// a listener member function taking the value, or a callable taking the
// listener and the value. Give `Value` to pass the stored value on as another
// type, such as the enumeration an integer property holds.
template <typename Value = void, typename Cached, typename Listener, typename Callback>
void refreshAndNotify(Cached& cached, juce::ListenerList<Listener>& listeners, Callback&& callback)
{
    using Stored = std::decay_t<decltype(cached.get())>;
    using Passed = std::conditional_t<std::is_void_v<Value>, Stored, Value>;

    cached.forceUpdateOfCachedValue();
    const auto value = static_cast<Passed>(cached.get());
    listeners.call([&](Listener& l) { std::invoke(callback, l, value); });
}
