#pragma once

#include <juce_core/juce_core.h>

#include <utility>

// Lets a value that is not reference counted (a std::shared_ptr, say) sit in a
// tree property: the property holds one of these, and through it one more
// owner of the value.
template <typename Value> class ReferenceCountingAdapter : public juce::ReferenceCountedObject
{
public:
    explicit ReferenceCountingAdapter(Value value)
        : m_value(std::move(value))
    {
    }

    const Value& get() const { return m_value; }

private:
    Value m_value;

    JUCE_DECLARE_NON_COPYABLE(ReferenceCountingAdapter)
};
