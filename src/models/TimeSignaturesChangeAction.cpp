/*
 * Carries out one undoable time-signature change. perform copies the beats model's bar list and
 * the whole marker tree, rewrites the marker found at construction, reworks the bar lines from the
 * old signature's start up to the next change by the chosen distribution, then writes the marker
 * again and notifies listeners once. undo puts back the saved bar list and markers and recomputes
 * the tempo. The bar list is also copied at construction so getSizeInUnits has a size before the
 * first perform.
 */
#include "models/TimeSignaturesChangeAction.h"

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// perform refuses a bar list with fewer than three entries.
constexpr std::size_t minimumBarCount = 3;
constexpr double shortestBeat = 0.05; // beats past the region's last bar line need at least this

} // namespace

TimeSignaturesChangeAction::TimeSignaturesChangeAction(TimeSignatureDataModel& timeSignatureModel,
                                                       BeatDistribution distribution, const TimeSignature& oldSignature,
                                                       const TimeSignature& newSignature, double fixedBpm,
                                                       int numberOfBars)
    : m_beatsModel(timeSignatureModel.GetBeatsModel())
    , m_timeSignatureModel(timeSignatureModel)
    , m_markerIndex(timeSignatureModel.GetMarkerIndexAtTime(oldSignature.startTime))
    , m_distribution(distribution)
    , m_oldSignature(oldSignature)
    , m_newSignature(newSignature)
    , m_fixedBpm(fixedBpm)
    , m_numberOfBars(numberOfBars)
{
    if (m_beatsModel != nullptr)
    {
        const auto& current = m_beatsModel->GetBeatTimings();
        m_savedBeatTimings = makeBeatTimings(current->begin(), current->end());
    }
}

int TimeSignaturesChangeAction::getSizeInUnits()
{
    // 50 units plus 24 per saved bar entry, so 200 entries give 4850.
    return 50 + 24 * static_cast<int>(m_savedBeatTimings != nullptr ? m_savedBeatTimings->size() : 0);
}

bool TimeSignaturesChangeAction::perform()
{
    if (m_beatsModel == nullptr)
        return false;
    const auto current = m_beatsModel->GetBeatTimings();
    if (current->size() < minimumBarCount)
        return false;

    // What undo restores: the grid and the markers as this run finds them.
    m_savedBeatTimings = makeBeatTimings(current->begin(), current->end());
    m_savedTimeSignatures = m_timeSignatureModel.GetTree().createCopy();

    auto& tree = m_timeSignatureModel.GetTree();
    if (m_markerIndex >= 0 && m_markerIndex < tree.getNumChildren())
    {
        auto marker = tree.getChild(m_markerIndex);
        // Written without an undo manager; this action's own undo puts the markers back.
        marker.setProperty(IDs::markerText,
                           juce::String(timeSignatureToText(m_newSignature.numerator, m_newSignature.denominator)),
                           nullptr);
        marker.setProperty(IDs::startTime, m_newSignature.startTime, nullptr);
        marker.setProperty(IDs::barNumber, m_newSignature.barNumber, nullptr);
        marker.setProperty(IDs::addedBar, m_newSignature.addedBar, nullptr);
    }

    const double regionStart = m_oldSignature.startTime;
    // Read after the marker write, which the model's listener has turned into fresh caches; never
    // before the region start.
    const double regionEnd = std::max(regionStart, m_timeSignatureModel.GetNextChangeTime(regionStart));

    switch (m_distribution)
    {
    case BeatDistribution::keepExistingBars:
    {
        const auto nearest = findNearestDownbeat(current->begin(), current->end(), regionStart);
        // A bar line is inserted only when no downbeat lies within the tolerance of the region
        // start.
        if (nearest == current->end() || std::abs(nearest->time - regionStart) >= barTimeTolerance)
            m_beatsModel->InsertBarAt(false, static_cast<float>(regionStart));
        m_beatsModel->ClearBeatTimesCache();
        m_beatsModel->UpdateTempoFromGrid();
        break;
    }
    case BeatDistribution::keepExistingBeats:
        keepExistingBeats(regionStart, regionEnd);
        break;
    case BeatDistribution::useFixedBpm:
        m_beatsModel->RegridRangeAtBpm(nullptr, false, regionStart, regionEnd, static_cast<float>(m_fixedBpm));
        break;
    case BeatDistribution::useNumberOfBars:
        m_beatsModel->SetBarsInRange(m_numberOfBars, nullptr, false, regionStart, regionEnd);
        break;
    }

    // Writes the marker in effect at the new start time, with notification held back so listeners
    // hear one change.
    m_timeSignatureModel.SetTimeSignature(m_newSignature, false);
    m_timeSignatureModel.NotifyTimeSignaturesChanged();
    return true;
}

void TimeSignaturesChangeAction::keepExistingBeats(double regionStart, double regionEnd)
{
    const auto bars = m_beatsModel->GetBeatTimings();
    const auto first = bars->begin();
    const auto last = bars->end();
    // At least 1 each, so beat subdivision and stepping by newBeats never use zero.
    const int oldBeats = std::max(1, m_oldSignature.numerator);
    const int newBeats = std::max(1, m_newSignature.numerator);

    const auto p = barLineAtOrBefore(first, last, regionStart);
    const auto q = barLineAtOrBefore(first, last, regionEnd);
    // Bar 0 is a pickup bar: counting starts at the first full bar.
    const bool pickup = p->bar == 0;
    // For a pickup, beat counting starts at the next bar line when there is one.
    const auto r = pickup && p + 1 != last ? p + 1 : p;

    std::vector<double> beats;
    // A bar at 2.0 s followed by one at 4.0 s with 4 old beats adds 2.0, 2.5, 3.0 and 3.5; q's own
    // bar line is left out here.
    for (auto x = r; x < q; ++x)
    {
        // A bar line before 0 is skipped, and a subdivision is kept only when strictly after 0.
        if (x->time >= 0.0f)
            beats.push_back(x->time);
        const auto y = x + 1;
        for (int i = 1; i < oldBeats; ++i)
        {
            const float t = x->time + (y->time - x->time) * static_cast<float>(i) / static_cast<float>(oldBeats);
            if (t > 0.0f)
                beats.push_back(t);
        }
    }

    // Past the region's last bar line, beats of that bar's length carry on to the end.
    const auto b = first + std::clamp(q->bar, 0, static_cast<int>(bars->size()) - 1);
    // The bar list is indexed by q's bar number, clamped into the list, to find the bar whose
    // length sets the beats after the region.
    const auto b2 = nextBarLine(first, last, b);
    // That bar's length divided by the beats per bar the model reports there, which already sees
    // the rewritten marker: a 2 s bar of 4 beats gives 0.5 s.
    const double beatLength
        = (static_cast<double>(b2->time) - b->time) / std::max(1, m_timeSignatureModel.GetBeatsPerBarAtTime(b->time));
    // Beats of 0.05 s or less are not continued, and the loop stops once the list reaches the bar
    // limit.
    if (beatLength > shortestBeat)
        for (std::size_t j = 0; beats.size() < BeatsDataModel::maximumBarCount; ++j)
        {
            // j = 0 adds q's own time, which the loop above left out.
            const double t = q->time + static_cast<double>(j) * beatLength;
            if (t > regionEnd)
                break;
            beats.push_back(t);
        }

    // How many old beats lie between the start of R's bar and the region start.
    const auto s = barLineAtOrBefore(first, last, r->time);
    const double g = nextBarLine(first, last, s)->time;
    const double oldBeatLength = (g - r->time) / oldBeats;
    // With r at 10 s, the next bar line at 12 s and 4 old beats, a beat is 0.5 s, so a region
    // start at 11 s gives k = 2; a start before r gives 0.
    int k = 0;
    if (oldBeatLength > 0.0)
        k = static_cast<int>(
            std::lround((std::max(regionStart, static_cast<double>(r->time)) - r->time) / oldBeatLength));
    // Kept inside one bar, so the first new bar line falls within r's bar.
    k = std::clamp(k, 0, oldBeats - 1);

    std::vector<float> starts;
    if (pickup)
        starts.push_back(p->time); // placeholder, set below once the first bars are known
    // Every newBeats-th beat from k becomes a bar line; if k is past the beat list none is added.
    for (auto i = static_cast<std::size_t>(k); i < beats.size(); i += static_cast<std::size_t>(newBeats))
        starts.push_back(static_cast<float>(beats[i]));
    // A single bar start gets the region end added, so at least one bar spans the region.
    if (starts.size() == 1)
        starts.push_back(static_cast<float>(regionEnd));
    // The pickup starts one new bar before the first full bar: starts at 10 and 12 give 8. With
    // fewer than two full starts it keeps p's time.
    if (pickup && starts.size() > 2)
        starts[0] = 2.0f * starts[1] - starts[2];

    m_beatsModel->ReplaceBarsBetween(starts, nullptr, false, regionStart, regionEnd);
}

bool TimeSignaturesChangeAction::undo()
{
    // Without a saved bar list undo reports failure and changes nothing.
    if (m_beatsModel == nullptr || m_savedBeatTimings == nullptr || m_savedBeatTimings->empty())
        return false;
    // The old signature goes back whether or not the change added a bar line; only
    // the marker itself, when the editor added it, is removed by the tree's own undo.
    m_timeSignatureModel.SetTimeSignature(m_oldSignature, false);
    // Built from the saved entries, so the beats model is not handed the saved list itself.
    m_beatsModel->ReplaceBeatTimings(makeBeatTimings(m_savedBeatTimings->begin(), m_savedBeatTimings->end()), false,
                                     nullptr, false);
    // The rework may have moved or dropped other markers too.
    m_timeSignatureModel.RestoreMarkers(m_savedTimeSignatures);
    // Tempo is recomputed from the restored grid before listeners hear the change once.
    m_beatsModel->UpdateTempoFromGrid();
    m_timeSignatureModel.NotifyTimeSignaturesChanged();
    return true;
}
