#pragma once

#include "models/BeatTimings.h"
#include "models/TimeSignature.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class TimeSignatureDataModel;

// How a changed time signature reworks the bars it governs.
enum class BeatDistribution : int
{
    keepExistingBars = 0, // same bar lines, the new number of beats in each
    keepExistingBeats = 1, // same beats, bar lines every new-numerator beats
    useFixedBpm = 2, // new evenly spaced bars at a given tempo
    useNumberOfBars = 3, // a given number of equal bars up to the next signature
};

// The undoable edit behind the time-signature editor: rewrites one marker and
// reworks the bar list of the beats model. Undo restores the saved bar list and the
// markers as they were before the change.
class TimeSignaturesChangeAction : public juce::UndoableAction
{
public:
    TimeSignaturesChangeAction(TimeSignatureDataModel& timeSignatureModel, BeatDistribution distribution,
                               const TimeSignature& oldSignature, const TimeSignature& newSignature, double fixedBpm,
                               int numberOfBars);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    int GetMarkerIndex() const { return m_markerIndex; }

private:
    void keepExistingBeats(double regionStart, double regionEnd);

    BeatsDataModel* m_beatsModel;
    TimeSignatureDataModel& m_timeSignatureModel;
    int m_markerIndex;
    BeatDistribution m_distribution;
    std::shared_ptr<const BeatTimings> m_savedBeatTimings;
    TimeSignature m_oldSignature;
    TimeSignature m_newSignature;
    double m_fixedBpm;
    int m_numberOfBars;
    juce::ValueTree m_savedTimeSignatures;
};
