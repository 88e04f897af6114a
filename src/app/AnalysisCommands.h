#pragma once

#include "ui/main/CommandIDs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

class AnalysisWorkArea;
class AppModels;
class AppSettings;
class BeatsDataModel;
class ChordsDataModel;
class MetronomeDataModel;
class SongDocument;
class StemsDataModel;
class TimeSignatureDataModel;
class TransportModel;

// What the analysis commands read and change besides the analyses.
struct AnalysisCommandContext
{
    TransportModel* transport = nullptr;
    MetronomeDataModel* metronome = nullptr;
    StemsDataModel* stems = nullptr;
    BeatsDataModel* beats = nullptr;
    TimeSignatureDataModel* timeSignatures = nullptr;
    ChordsDataModel* chords = nullptr;
    std::function<std::shared_ptr<SongDocument>()> currentDocument;
    std::function<AnalysisWorkArea*()> workArea;
    std::function<bool()> isShuttingDown;
    // The setting "ChordModel".
    std::function<std::string()> chordModelName;
    // Shows a folder in the system's file browser.
    std::function<void(const juce::File&)> reveal;
    std::function<void()> showGenerateStemsDialog;
};

// The command target of the analysis menu: the re-analyses, the re-run of all
// analyses, the stem commands and the commands that change the bar grid, with
// the states that grey them while analyses run, during a count-in and without
// a song. The application's command target forwards these ids here. Message
// thread only.
class AnalysisCommands : public juce::ApplicationCommandTarget
{
public:
    // The ids of the program's one list (CommandIDs).
    enum CommandIds : juce::CommandID
    {
        reanalyzeSections = CommandIDs::reanalyzeSections,
        reanalyzeBeats = CommandIDs::reanalyzeBeats,
        reanalyzeChords = CommandIDs::reanalyzeChords,
        reanalyzeKey = CommandIDs::reanalyzeKey,
        rerunAllAlgorithms = CommandIDs::rerunAllAlgorithms,
        toggleStemActivation = CommandIDs::toggleStemActivation,
        generateStems = CommandIDs::generateStems,
        saveStems = CommandIDs::saveStems,
        openStemsFolder = CommandIDs::openStemsFolder,
        halveBpm = CommandIDs::halveBpm,
        doubleBpm = CommandIDs::doubleBpm,
        shiftBeatsLeft = CommandIDs::shiftBeatsLeft,
        shiftBeatsRight = CommandIDs::shiftBeatsRight,
        editBarTimes = CommandIDs::editBarTimes,
        editAsFixedBpm = CommandIDs::editAsFixedBpm,
        modifyBarsInLoopRegion = CommandIDs::modifyBarsInLoop,
    };

    // The invocation method of a command sent by remote control.
    static constexpr int remoteInvocation = 99;
    // Averages below this cannot be halved; at or above doubleBpmLimit not doubled.
    static constexpr float halveBpmLimit = 40.0f;
    static constexpr float doubleBpmLimit = 200.0f;

    explicit AnalysisCommands(AnalysisCommandContext context);

    // Fills the information of one of the commands and returns true; false
    // for any other id. A running count-in greys whatever id is asked for.
    bool describeCommand(juce::CommandID commandId, juce::ApplicationCommandInfo& info) const;
    // Carries out one of the commands; false for any other id.
    bool performCommand(const juce::ApplicationCommandTarget::InvocationInfo& info);

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandId, juce::ApplicationCommandInfo& info) override;
    bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) override;

private:
    bool isAudioLoaded() const;
    std::shared_ptr<SongDocument> document() const;
    AnalysisWorkArea* workArea() const;
    // The beats model refuses to move the first bar line by one beat that way.
    bool cannotShiftBeats(int direction) const;
    void changeGrid(const char* transactionName, const std::function<void(juce::UndoManager*)>& edit);
    void toggleBarEditMode(bool fixedBpm);
    void revealStemFolder();

    AnalysisCommandContext m_context;
};

// The commands' context over the application's models and settings: stem
// folders open through xdg-open and "Generate Stems" opens the generate-stems
// dialog centred on the component. The caller adds the current document, the
// work area and the shutting-down test.
AnalysisCommandContext makeAppAnalysisCommandContext(AppModels& models, AppSettings& settings,
                                                     std::function<juce::Component*()> dialogParent);
