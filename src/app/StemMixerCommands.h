#pragma once

#include "separation/StemsDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The stem mixer's commands in the framework's command records, for the application's command
// target: it lists getAllCommands among its own and hands the rest to the stems model.
class StemMixerCommands
{
public:
    static void getAllCommands(juce::Array<juce::CommandID>& commands);
    static bool getCommandInfo(const StemsDataModel& stems, juce::CommandID id, juce::ApplicationCommandInfo& info);
    static bool perform(StemsDataModel& stems, const juce::ApplicationCommandTarget::InvocationInfo& info);
};
