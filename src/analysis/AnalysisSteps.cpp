/*
 * Writes the fallback bar grid used when no meter analysis is registered: one 4/4 marker and a bar
 * on every fourth beat.
 */
#include "analysis/AnalysisSteps.h"

#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

void layBarsEveryFourBeats(const std::vector<double>& beats, BeatsDataModel& beatsModel,
                           TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager)
{
    auto& markers = timeSignatures.GetTree();
    markers.removeAllChildren(undoManager);
    const double start = beats.empty() ? 0.0 : beats.front();
    markers.appendChild(TimeSignatureDataModel::CreateMarkerTree({ start, 4, 4, 0, false }), undoManager);
    timeSignatures.NotifyTimeSignaturesChanged();

    auto bars = std::make_shared<BeatTimings>();
    // Ten beats give bars at beats 0, 4 and 8, numbered 0, 1 and 2 from the list's size.
    for (std::size_t i = 0; i < beats.size(); i += 4)
        bars->push_back(BarBeat { static_cast<float>(beats[i]), static_cast<int32_t>(bars->size()), 1, 0 });
    beatsModel.SetBeatTimings(bars, false, undoManager, true);
}
