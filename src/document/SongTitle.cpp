#include "document/SongTitle.h"

#include <algorithm>

namespace
{
// Removes every stretch from the first `open` of a line to the last `close`
// on that line: what a greedy ".*" between the two brackets matches, since
// "." stops at line ends. Linear, unlike a regular expression engine on a
// long title.
void removeBracketed(std::string& text, char open, char close)
{
    std::string result;
    result.reserve(text.size());
    size_t lineStart = 0;
    while (lineStart <= text.size())
    {
        size_t lineEnd = text.find_first_of("\n\r", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        size_t pos = lineStart;
        for (;;)
        {
            const auto first = text.find(open, pos);
            if (first == std::string::npos || first >= lineEnd)
                break;
            const auto last = text.rfind(close, lineEnd == 0 ? 0 : lineEnd - 1);
            if (last == std::string::npos || last < first || last >= lineEnd)
                break;
            result.append(text, pos, first - pos);
            pos = last + 1;
        }
        result.append(text, pos, lineEnd - pos);
        if (lineEnd == text.size())
            break;
        result.push_back(text[lineEnd]);
        lineStart = lineEnd + 1;
    }
    text = std::move(result);
}
} // namespace

std::string cleanSongTitle(const std::string& title)
{
    std::string text = title;
    std::replace(text.begin(), text.end(), '_', ' ');
    std::replace(text.begin(), text.end(), '-', ' ');
    removeBracketed(text, '[', ']');
    removeBracketed(text, '(', ')');
    std::replace(text.begin(), text.end(), ',', ' ');

    std::string halved;
    halved.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        halved.push_back(text[i]);
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')
            ++i;
    }

    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto begin = std::find_if_not(halved.begin(), halved.end(), isBlank);
    const auto end = std::find_if_not(halved.rbegin(), halved.rend(), isBlank).base();
    return begin < end ? std::string(begin, end) : std::string();
}
