#pragma once

#include "analysis/AnalysisSteps.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>

class AnalysisWorkArea;
class AudioDataModel;
class BeatsDataModel;
class ChordsDataModel;
class SectionsDataModel;
class SongDocument;
class TimeSignatureDataModel;

// The jobs of the single re-analyses. Each result function runs once, on the
// message thread, after the starting call has returned. An empty job name
// lets the job name itself.
struct ReanalysisStarters
{
    using Signal = AnalysisStarters::Signal;
    using BeatTimes = AnalysisStarters::BeatTimes;
    using TreeResult = AnalysisStarters::TreeResult;

    std::function<void(Signal, int algorithm, const juce::String& jobName,
                       std::function<void(BeatTimes, AnalysisStepStatus)>)>
        beats;
    std::function<void(Signal, int algorithm, const std::string& chordModelName, BeatTimes, const juce::String& jobName,
                       float tuningHz, float deviation, TreeResult)>
        chords;
    // The multi-level section job; firstVariant selects the first of its two
    // variants. The result is a section hierarchy.
    std::function<void(Signal, BeatTimes, int beatsPerBar, bool firstVariant, const juce::String& jobName,
                       float averageBpm, double tuningHz, float deviation, TreeResult)>
        sections;
    // The older section job; the result is a tree of section markers.
    std::function<void(Signal, BeatTimes, double songLength, const juce::String& jobName, double tuningHz,
                       float deviation, TreeResult)>
        olderSections;
};

// The user's analysis choices, set by the analysis panel.
struct AnalysisChoices
{
    int beatAlgorithm = 0;
    int chordAlgorithm = 0;
    // 0 and 1: the two variants of the multi-level section job; others: the
    // older section job.
    int sectionAlgorithm = 0;
    int keyAlgorithm = 0;
    // Analyse into a new reference track instead of the song's own models.
    bool beatsToNewTrack = false;
    bool chordsToNewTrack = false;
    bool sectionsToNewTrack = false;
};

// What the single re-analyses work with. Every member may be missing.
struct AnalyzerServices
{
    AudioDataModel* audio = nullptr;
    BeatsDataModel* beats = nullptr;
    ChordsDataModel* chords = nullptr;
    SectionsDataModel* sections = nullptr;
    TimeSignatureDataModel* timeSignatures = nullptr;
    // Uses key and meter.
    AnalysisStarters starters;
    ReanalysisStarters reanalysis;
    AnalysisChoices choices;
    std::function<std::shared_ptr<SongDocument>()> currentDocument;
    std::function<AnalysisWorkArea*()> workArea;
    // The setting "SimplifyChords" (default 2) and AutoTidyChords (default on).
    std::function<int()> simplifyChords;
    std::function<bool()> autoTidyChords;
    // Colour markers with the chord or section label-colour scheme.
    std::function<void(juce::ValueTree&)> colourChords;
    std::function<void(juce::ValueTree&)> colourSections;
    // Asks every command's state to be looked at again, later.
    std::function<void()> refreshCommands;
};

// The process-wide analysis state behind the analysis commands, and the single
// re-analyses of beats, chords, sections and key. Each re-analysis greys its
// command while its job runs and writes its result into the song's models as
// one named undo step of the song that was current when it started; a result
// that arrives after another song became current is dropped. Message thread,
// except that the flags may be read anywhere.
class Analyzers
{
public:
    Analyzers() = delete;

    // Beats re-analysed are shifted by this much before the bars are laid.
    static constexpr double beatTimeOffset = 0.011609977;

    // Installed by the application for its whole run (none: the re-analyses
    // do nothing but log).
    static void setServices(AnalyzerServices* services);
    static AnalyzerServices* getServices();

    // True while a song's analysis chain runs (the analysis commands are
    // greyed), false when none runs (they are enabled).
    static void setAnalysisRunning(bool running);
    static bool isAnalysisRunning();

    static bool isBeatsRunning();
    static bool isChordsRunning();
    static bool isSectionsRunning();
    static bool isKeyRunning();
    static void setKeyRunning(bool running);
    // Forgets every flag (a new run of the program, or a test).
    static void resetFlags();

    // Asks the command manager to look at the command states again.
    static void refreshCommandStates();

    static void computeBeats(int algorithm, bool toReferenceTrack);
    static void computeChords(int algorithm, bool toReferenceTrack, const std::string& chordModelName);
    // Does nothing while a section re-analysis runs.
    static void computeSections(bool toReferenceTrack);
    // The key of the chords becomes the song's key, with no transposition, as
    // the undo step "Analyze Key".
    static void computeKey(const juce::ValueTree& chordTree);
};
