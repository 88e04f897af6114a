#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

class BeatsDataModel;
class TimeSignatureDataModel;

// How one analysis job ended, as the sequencer sees it: each starter turns its
// job's own status numbers into one of these.
enum class AnalysisStepStatus
{
    completed,
    cancelled,
    failed
};

// The jobs and message-thread steps of a song's analysis chain. Each analysis
// registers its starter here; a step without a starter is skipped with one log
// line. Every callback runs once, on the message thread, after the starting
// call has returned.
struct AnalysisStarters
{
    using Signal = std::shared_ptr<const std::vector<double>>;
    using BeatTimes = std::shared_ptr<const std::vector<double>>;
    using TreeResult = std::function<void(juce::ValueTree, AnalysisStepStatus)>;

    // Tuning frequency in Hz and deviation from A = 440 Hz in semitones.
    std::function<void(Signal, std::function<void(double, double, AnalysisStepStatus)>)> tuning;
    // Beat times in seconds; a completed result always carries a list.
    std::function<void(Signal, std::function<void(BeatTimes, AnalysisStepStatus)>)> beats;
    // A "Chords" tree of "Marker" children.
    std::function<void(Signal, BeatTimes, float tuningHz, float deviation, TreeResult)> chords;
    // A section hierarchy tree.
    std::function<void(Signal, BeatTimes, float averageBpm, double tuningHz, float deviation, TreeResult)> sections;
    // The key name of a chord tree.
    std::function<juce::String(const juce::ValueTree& chords)> key;
    // Bar lines and time signatures from the beats, choosing among the
    // numerators with the help of the chord and section trees (either may be
    // invalid), written into the two models through the undo manager.
    std::function<void(const std::vector<double>& beats, const std::vector<int>& numerators,
                       const juce::ValueTree& chords, const juce::ValueTree& sections, BeatsDataModel& beatsModel,
                       TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager)>
        meter;
};

// The bars of a beat list without a meter analysis: a bar line on every
// fourth beat from the first, and one 4/4 time signature from the first bar
// in place of the song's time signatures.
void layBarsEveryFourBeats(const std::vector<double>& beats, BeatsDataModel& beatsModel,
                           TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager);
