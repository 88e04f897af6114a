/*
 * Maps names to untyped model pointers. A repeated name keeps its first pointer, and Get throws
 * for a name that was never registered.
 */
#include "core/DataModelStore.h"

void DataModelStore::Register(const std::string& name, void* model)
{
    m_models.emplace(name, model);
}

void* DataModelStore::Get(const std::string& name) const
{
    if (auto it = m_models.find(name); it != m_models.end())
        return it->second;
    throw notFoundMessage;
}
