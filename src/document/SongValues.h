#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Reading the values of a song file and of the settings. Numbers in a song
// file are text and may be anything. The framework's integer conversion
// overflows on some texts ("-2147483648"), so these go through a double, which
// parses every text, and clamp.
namespace SongValues
{
inline double toDouble(const juce::var& value)
{
    return value.isString() ? value.toString().getDoubleValue() : static_cast<double>(value);
}

inline int toInt(const juce::var& value)
{
    const auto number = toDouble(value);
    if (std::isnan(number))
        return 0;
    constexpr auto lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<int>(juce::jlimit(lowest, highest, number));
}

// "true" and "yes" (any case), and every number but 0 and NaN.
inline bool toBool(const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
            return true;
    }
    const auto number = toDouble(value);
    return number != 0.0 && !std::isnan(number);
}
} // namespace SongValues
