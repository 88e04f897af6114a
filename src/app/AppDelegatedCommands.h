#pragma once

#include "app/AnalysisCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StemsDataModel;

// The commands the main window does not handle itself and hands on: the
// analysis menu's and the stem mixer's. Last in the chain of command targets.
class AppDelegatedCommands : public juce::ApplicationCommandTarget
{
public:
    AppDelegatedCommands(AnalysisCommandContext analysisContext, StemsDataModel& stems);

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandId, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;
    // Whether the id is one of the handed-on commands.
    bool describes(juce::CommandID commandId);

private:
    AnalysisCommands m_analysis;
    StemsDataModel& m_stems;
};
