/*
 * Splits by searching for each separator, starting just past the previous one.
 */
#include "core/StringHelpers.h"

std::vector<std::string> splitString(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type offset = 0;

    for (auto pos = text.find(separator, offset); pos != std::string::npos; pos = text.find(separator, offset))
    {
        parts.push_back(text.substr(offset, pos - offset));
        offset = pos + 1;
    }

    // This is the text after the last separator. Empty input gives one empty element.
    parts.push_back(text.substr(offset));
    return parts;
}
