#pragma once

#include "models/BeatTimings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class TimeSignatureDataModel;

// Moving selected bar lines, undoable. Undo puts back the bar list and the
// time-signature markers exactly as they were when the action was made.
class RepositionSelectedBeatsAction : public juce::UndoableAction
{
public:
    RepositionSelectedBeatsAction(BeatsDataModel& beatsModel, TimeSignatureDataModel* timeSignatureModel,
                                  std::shared_ptr<const BeatTimings> savedBeatTimings,
                                  juce::ValueTree savedTimeSignatures, BarSelection selection, float newTime);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    // The selection after the move (the grid may have been refitted to the audio end).
    const BarSelection& GetResultSelection() const { return m_resultSelection; }

private:
    std::shared_ptr<const BeatTimings> m_savedBeatTimings;
    juce::ValueTree m_savedTimeSignatures;
    BeatsDataModel& m_beatsModel;
    TimeSignatureDataModel* m_timeSignatureModel;
    BarSelection m_selection;
    BarSelection m_resultSelection;
    float m_newTime;
};
