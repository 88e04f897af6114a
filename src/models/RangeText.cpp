/*
 * Converts time ranges to and from their "start|end" text: each bound is written by std::to_chars
 * in fixed notation with six decimals, and read back by scanning out the leading number by hand
 * and converting it with std::from_chars, so any bound that cannot be read comes out as 0.
 */
#include "models/RangeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace
{

// The longest decimal number at the start of the piece (after white space):
// sign, digits, an optional fraction and exponent. Anything else reads as 0;
// so do "inf", "nan" and numbers too large for a double, which would poison
// every view that divides by a range.
double leadingNumber(const juce::String& piece)
{
    const std::string s = piece.toStdString();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;

    bool negative = false;
    // The sign is taken here because std::from_chars does not accept a leading '+'; the conversion
    // starts at mantissaStart, after the sign.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++digits;
    }
    // A lone sign or point has no digits and reads as 0, and so do words such as "inf" and "nan".
    if (digits == 0)
        return 0.0;

    std::size_t end = i;
    // An exponent counts only when digits follow it: "1.5e" and "2e+" stop before the 'e' and read
    // as 1.5 and 2.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
        {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            end = j;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(s.data() + mantissaStart, s.data() + end, value);
    if (ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

std::string fixedSix(double value)
{
    char buffer[400];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0.000000");
}

} // namespace

juce::String RangeText::toText(juce::Range<double> range)
{
    return juce::String(fixedSix(range.getStart()) + "|" + fixedSix(range.getEnd()));
}

juce::Range<double> RangeText::fromText(const juce::String& text)
{
    const int bar = text.indexOfChar('|');
    const double start = leadingNumber(bar < 0 ? text : text.substring(0, bar));
    double end = 0.0;
    if (bar >= 0)
    {
        const auto rest = text.substring(bar + 1);
        const int nextBar = rest.indexOfChar('|');
        end = leadingNumber(nextBar < 0 ? rest : rest.substring(0, nextBar));
    }
    // Text after a second bar is ignored, and text without a bar gives an end of 0 that is then
    // raised to the start: "3|1" gives 3..3 and "-2" gives -2..0.
    return { start, std::max(start, end) };
}
