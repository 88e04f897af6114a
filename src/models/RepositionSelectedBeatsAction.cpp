/*
 * An undoable move of the selected bar lines to a new time. perform asks the beats model to
 * reposition them and announces the changed grid, and undo hands the saved bar list and
 * time-signature tree back to the beats model so it can restore them.
 */
#include "models/RepositionSelectedBeatsAction.h"

#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

RepositionSelectedBeatsAction::RepositionSelectedBeatsAction(BeatsDataModel& beatsModel,
                                                             TimeSignatureDataModel* timeSignatureModel,
                                                             std::shared_ptr<const BeatTimings> savedBeatTimings,
                                                             juce::ValueTree savedTimeSignatures,
                                                             BarSelection selection, float newTime)
    : m_savedBeatTimings(std::move(savedBeatTimings))
    , m_savedTimeSignatures(std::move(savedTimeSignatures))
    , m_beatsModel(beatsModel)
    , m_timeSignatureModel(timeSignatureModel)
    , m_selection(selection)
    , m_resultSelection(selection)
    , m_newTime(newTime)
{
}

bool RepositionSelectedBeatsAction::perform()
{
    // Redo starts again from the selection the user made, not from the refitted one.
    m_resultSelection = m_selection;
    m_beatsModel.RepositionSelectedBeats(m_resultSelection, nullptr, false, m_newTime);
    m_beatsModel.NotifyGridChanged();
    return true;
}

bool RepositionSelectedBeatsAction::undo()
{
    return m_beatsModel.RestoreSavedGrid(m_savedBeatTimings, m_timeSignatureModel, m_savedTimeSignatures);
}

int RepositionSelectedBeatsAction::getSizeInUnits()
{
    // 24 units for each saved bar entry plus 50 for the rest: with 100 entries the action weighs
    // 2450, and without a saved list it weighs 50.
    return 24 * static_cast<int>(m_savedBeatTimings != nullptr ? m_savedBeatTimings->size() : 0) + 50;
}
