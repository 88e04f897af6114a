#pragma once

// The label-colour schemes of every marker-track kind.
class MarkerLabelSets
{
public:
    MarkerLabelSets() = default;
};
