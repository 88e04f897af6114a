#pragma once

// The engine that splits a song into stems. The stems model owns the one in
// use; the separation job drives it.
class SourceSeparation_Backend
{
public:
    virtual ~SourceSeparation_Backend() = default;
};
