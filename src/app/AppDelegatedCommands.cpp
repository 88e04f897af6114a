/*
 * Forwards the command-target calls to two handlers in a fixed order: the analysis commands first,
 * then the stem mixer. For info and perform, the stem mixer is asked only when the analysis
 * commands decline.
 */
#include "app/AppDelegatedCommands.h"

#include "app/StemMixerCommands.h"

AppDelegatedCommands::AppDelegatedCommands(AnalysisCommandContext analysisContext, StemsDataModel& stems)
    : m_analysis(std::move(analysisContext))
    , m_stems(stems)
{
}

void AppDelegatedCommands::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    m_analysis.getAllCommands(commands);
    StemMixerCommands::getAllCommands(commands);
}

void AppDelegatedCommands::getCommandInfo(juce::CommandID commandId, juce::ApplicationCommandInfo& info)
{
    if (!m_analysis.describeCommand(commandId, info))
        StemMixerCommands::getCommandInfo(m_stems, commandId, info);
}

bool AppDelegatedCommands::perform(const InvocationInfo& info)
{
    return m_analysis.performCommand(info) || StemMixerCommands::perform(m_stems, info);
}

// Rebuilds the full list on every call, so the answer follows whatever both handlers list at that
// moment.
bool AppDelegatedCommands::describes(juce::CommandID commandId)
{
    juce::Array<juce::CommandID> commands;
    getAllCommands(commands);
    return commands.contains(commandId);
}
