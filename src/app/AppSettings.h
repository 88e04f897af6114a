#pragma once

// The settings store: the settings file and its trees.
class AppSettings
{
public:
    AppSettings() = default;
};
