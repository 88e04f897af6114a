/*
 * Adapts the stems model's command list, descriptions and invocations to the framework's command
 * records. Every method is static and keeps no state, so callers pass the model in each time.
 */
#include "app/StemMixerCommands.h"

void StemMixerCommands::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    for (const int id : StemsDataModel::getCommandIDs())
        commands.add(id);
}

bool StemMixerCommands::getCommandInfo(const StemsDataModel& stems, juce::CommandID id,
                                       juce::ApplicationCommandInfo& info)
{
    StemsDataModel::CommandInfo described;
    if (!stems.getCommandInfo(id, described))
        return false;
    info.setInfo(described.shortName, described.description, described.category, 0);
    // A command that the model reports as disabled stays listed but shows as inactive.
    info.setActive(!described.disabled);
    return true;
}

bool StemMixerCommands::perform(StemsDataModel& stems, const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    return stems.perform({ info.commandID, static_cast<int>(info.invocationMethod), info.isKeyDown });
}
