#pragma once

#include "models/BeatTimings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class TimeSignatureDataModel;

// Halving or doubling the tempo of the grid, undoable. Halving drops every other
// bar line, so undo cannot re-derive the grid by doubling: it restores the bar list
// and the time-signature markers saved when the action ran.
class HalveOrDoubleBpmAction : public juce::UndoableAction
{
public:
    enum class Mode : int
    {
        twice = 0,
        halve = 1,
    };

    HalveOrDoubleBpmAction(BeatsDataModel& beatsModel, TimeSignatureDataModel* timeSignatureModel, Mode mode);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    BeatsDataModel& m_beatsModel;
    TimeSignatureDataModel* m_timeSignatureModel;
    Mode m_mode;
    std::shared_ptr<const BeatTimings> m_savedBeatTimings;
    juce::ValueTree m_savedTimeSignatures;
};
