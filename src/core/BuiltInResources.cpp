/*
 * Looks entries up by a linear scan of all(): find wants an exact path, and under wants a path
 * prefix and keeps the order all() gives.
 */
#include "core/BuiltInResources.h"

const BuiltInResources::Entry* BuiltInResources::find(std::string_view path)
{
    for (const auto& entry : all())
        if (path == entry.path)
            return &entry;
    return nullptr;
}

std::vector<const BuiltInResources::Entry*> BuiltInResources::under(std::string_view prefix)
{
    std::vector<const Entry*> found;
    for (const auto& entry : all())
        if (std::string_view(entry.path).starts_with(prefix))
            found.push_back(&entry);
    return found;
}
