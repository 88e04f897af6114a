#pragma once

// The OSC input and output connections of the settings.
class OscConnectionManager
{
public:
    OscConnectionManager() = default;
};
