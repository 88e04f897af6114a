#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A group drawn as a titled rounded outline (other groups are shaded cards).
class GroupWithBorderComponent : public juce::GroupComponent
{
public:
    using juce::GroupComponent::GroupComponent;
};
