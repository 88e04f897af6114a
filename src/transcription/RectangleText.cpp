/*
 * Converts rectangles to and from their "|"-joined text form. toText writes x, y, width and height
 * through fixedSix. fromText splits on "|", reads up to four numbers and turns any non-finite one
 * into 0, so fields that are absent stay 0.
 */
#include "transcription/RectangleText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace
{

std::string fixedSix(double value)
{
    // The buffer is far larger than any six-decimal rendering of a double needs; if to_chars still
    // reports an error, the value is written as zero.
    char buffer[400];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0.000000");
}

// Infinite or NaN values would poison every view that divides by the area.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

juce::String RectangleText::toText(const juce::Rectangle<double>& rectangle)
{
    return juce::String(fixedSix(rectangle.getX()) + "|" + fixedSix(rectangle.getY()) + "|"
                        + fixedSix(rectangle.getWidth()) + "|" + fixedSix(rectangle.getHeight()));
}

juce::Rectangle<double> RectangleText::fromText(const juce::String& text)
{
    const auto pieces = juce::StringArray::fromTokens(text, "|", {});
    double values[4] = {};
    // Pieces past the fourth are ignored, and missing ones leave zeros: "1|2" gives a rectangle at
    // (1, 2) with zero size.
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        values[i] = finiteOrZero(pieces[i].trim().getDoubleValue());
    return { values[0], values[1], values[2], values[3] };
}
