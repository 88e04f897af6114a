/*
 * Makes halving or doubling the grid tempo one undoable step. Perform snapshots the bar list and,
 * when a time-signature model was given, a deep copy of its tree, then changes the grid. Undo
 * hands both snapshots back to the beats model.
 */
#include "models/HalveOrDoubleBpmAction.h"

#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

HalveOrDoubleBpmAction::HalveOrDoubleBpmAction(BeatsDataModel& beatsModel, TimeSignatureDataModel* timeSignatureModel,
                                               Mode mode)
    : m_beatsModel(beatsModel)
    , m_timeSignatureModel(timeSignatureModel)
    , m_mode(mode)
{
}

bool HalveOrDoubleBpmAction::perform()
{
    const auto& current = m_beatsModel.GetBeatTimings();
    // Copied before the change, so the snapshot keeps the old bars after the grid is rebuilt.
    m_savedBeatTimings = makeBeatTimings(current->begin(), current->end());
    m_savedTimeSignatures
        = m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetTree().createCopy() : juce::ValueTree();
    if (m_mode == Mode::halve)
        m_beatsModel.HalveBpm(nullptr);
    else
        m_beatsModel.DoubleBpm(nullptr);
    return true;
}

bool HalveOrDoubleBpmAction::undo()
{
    // Doubling after halving would not bring back the bar lines halving dropped:
    // put back what perform saved instead.
    return m_beatsModel.RestoreSavedGrid(m_savedBeatTimings, m_timeSignatureModel, m_savedTimeSignatures);
}

int HalveOrDoubleBpmAction::getSizeInUnits()
{
    // The undo history's size estimate is 24 units per saved bar plus 50, so 100 bars give 2450.
    return 24 * static_cast<int>(m_savedBeatTimings != nullptr ? m_savedBeatTimings->size() : 0) + 50;
}
