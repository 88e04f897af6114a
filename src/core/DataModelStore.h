#pragma once

#include <string>
#include <unordered_map>

// Finds the application's data models by name. The store owns nothing: every
// entry points at a member of the application object, is added once during
// start-up and stays for the whole run.
class DataModelStore
{
public:
    // Thrown (as a C string) for a name that was never registered.
    static constexpr const char* notFoundMessage = "DataModelStore::Get: data model name was not found.";

    void Register(const std::string& name, void* model);

    void* Get(const std::string& name) const;

    template <typename Model>
    Model* Get(const std::string& name) const
    {
        return static_cast<Model*>(Get(name));
    }

private:
    std::unordered_map<std::string, void*> m_models;
};
