/*
 * Reads numbers and booleans from song-tree properties without failing on bad data. Each value
 * first passes through toFiniteDouble, which rejects missing, empty, non-numeric and non-finite
 * values. The clamped readers pull a usable value into range, while the InRange readers swap an
 * out-of-range value for the fallback.
 */
#include "models/SongFileValues.h"

#include <cmath>
#include <limits>

namespace SongFileValues
{
namespace
{
// An absent property gives no number, and its var is never read.
std::optional<double> propertyOf(const juce::ValueTree& tree, const juce::Identifier& id)
{
    return tree.hasProperty(id) ? toFiniteDouble(tree[id]) : std::nullopt;
}
} // namespace

std::optional<double> toFiniteDouble(const juce::var& value)
{
    // Containers, binary data and methods never count as numbers.
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isBinaryData()
        || value.isMethod())
        return std::nullopt;

    double number = 0.0;
    if (value.isString())
    {
        // The text is trimmed first; after that, text that does not begin with a number reads as 0
        // rather than being rejected.
        const auto text = value.toString().trim();
        if (text.isEmpty())
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
    {
        number = static_cast<double>(value);
    }
    // Non-finite results such as NaN are refused here, so callers fall back instead.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<float> toFiniteFloat(const juce::var& value)
{
    const auto number = toFiniteDouble(value);
    if (!number.has_value())
        return std::nullopt;
    // A double beyond float range, such as 1e40, narrows to infinity and is refused.
    const auto narrowed = static_cast<float>(*number);
    if (!std::isfinite(narrowed))
        return std::nullopt;
    return narrowed;
}

int clampedInt(const juce::ValueTree& tree, const juce::Identifier& id, int fallback, int lowest, int highest)
{
    const auto number = propertyOf(tree, id);
    // The fallback is clamped as well; for example, a fallback of 10 with a range of 0 to 5 gives
    // 5.
    if (!number.has_value())
        return juce::jlimit(lowest, highest, fallback);
    // Clamped as a double first: the conversion of an out-of-range double is undefined.
    return static_cast<int>(juce::jlimit(static_cast<double>(lowest), static_cast<double>(highest), *number));
}

float clampedFloat(const juce::ValueTree& tree, const juce::Identifier& id, float fallback, float lowest, float highest)
{
    const auto number = propertyOf(tree, id);
    // Unlike clampedInt, the fallback here is returned unclamped.
    if (!number.has_value())
        return fallback;
    return static_cast<float>(juce::jlimit(static_cast<double>(lowest), static_cast<double>(highest), *number));
}

double clampedDouble(const juce::ValueTree& tree, const juce::Identifier& id, double fallback, double lowest,
                     double highest)
{
    const auto number = propertyOf(tree, id);
    return number.has_value() ? juce::jlimit(lowest, highest, *number) : fallback;
}

float floatInRange(const juce::ValueTree& tree, const juce::Identifier& id, float fallback, float lowest, float highest)
{
    // Narrowing happens before the range test, so the comparison sees the float value.
    const auto number = tree.hasProperty(id) ? toFiniteFloat(tree[id]) : std::nullopt;
    // An out-of-range value is rejected, not clamped; for example, 3.7 with a range of 0 to 2
    // gives the fallback.
    if (!number.has_value() || *number < lowest || *number > highest)
        return fallback;
    return *number;
}

double doubleInRange(const juce::ValueTree& tree, const juce::Identifier& id, double fallback, double lowest,
                     double highest)
{
    const auto number = propertyOf(tree, id);
    if (!number.has_value() || *number < lowest || *number > highest)
        return fallback;
    return *number;
}

bool readBool(const juce::ValueTree& tree, const juce::Identifier& id, bool fallback)
{
    if (!tree.hasProperty(id))
        return fallback;
    const auto& value = tree[id];
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // Any other string, such as "false" or "no", goes through the numeric path and reads as 0,
        // which gives false.
        if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
            return true;
    }
    const auto number = toFiniteDouble(value);
    // A present but unusable value, such as an empty string, gives false rather than the fallback.
    return number.has_value() && *number != 0.0;
}
} // namespace SongFileValues
