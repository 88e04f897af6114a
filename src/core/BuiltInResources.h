#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Files built into the program (default themes, label-colour schemes, ...),
// found by their path below the built-in resources folder, e.g.
// "themes/Dark.theme".
class BuiltInResources
{
public:
    struct Entry
    {
        const char* path;
        const unsigned char* data;
        size_t size;

        std::string_view text() const { return { reinterpret_cast<const char*>(data), size }; }
    };

    static const std::vector<Entry>& all();

    // The entry at exactly this path, or null.
    static const Entry* find(std::string_view path);

    // Every entry whose path starts with the prefix, in path order.
    static std::vector<const Entry*> under(std::string_view prefix);
};
