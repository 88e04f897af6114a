/*
 * Estimates beats per bar and downbeats from where the chords change. snapToBeat maps each change
 * time to a beat index. estimateMeter folds those indices modulo each candidate bar length into a
 * weighted histogram and keeps the candidate whose histogram is most uneven.
 * estimateMeterAndDownbeats turns the winner into a time-signature numerator and a bar list and
 * writes both to the data models.
 */
#include "analysis/chords/MeterEstimation.h"

#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Nearest beat, the earlier one on a tie; times before the first beat snap to it.
int snapToBeat(const std::vector<double>& beats, double t)
{
    // With zero or one beat, every time snaps to index 0.
    const auto last = static_cast<int>(beats.size()) - 1;
    if (last <= 0 || t < beats[0])
        return 0;
    // The last beat is left out of the search so j never passes it: for beats 0, 0.5, 1.0 and t =
    // 0.75, j is 2 and the tie 0.25 = 0.25 returns beat 1, while t = 0.8 stays on beat 2.
    const auto it = std::lower_bound(beats.begin(), beats.end() - 1, t);
    const auto j = static_cast<int>(it - beats.begin());
    if (j > 0 && t - beats[static_cast<std::size_t>(j - 1)] <= beats[static_cast<std::size_t>(j)] - t)
        return j - 1;
    return j;
}
} // namespace

std::optional<MeterEstimate> estimateMeter(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                                           const std::vector<double>& changeTimes)
{
    // A single non-finite beat time rejects the whole list.
    if (beatTimes.empty()
        || !std::all_of(beatTimes.begin(), beatTimes.end(), [](double t) { return std::isfinite(t); }))
        return std::nullopt;

    // Kept in the order of changeTimes; the histogram below pairs each change with the one after
    // it in that order.
    std::vector<int> changeBeats;
    changeBeats.reserve(changeTimes.size());
    for (const double t : changeTimes)
        if (std::isfinite(t))
            changeBeats.push_back(snapToBeat(beatTimes, t));

    std::optional<MeterEstimate> best;
    float bestScore = 0.0f;
    for (const int n : candidates)
    {
        if (n < TimeSignatureDataModel::minNumerator || n > TimeSignatureDataModel::maxNumerator)
            continue;
        std::vector<float> histogram(static_cast<std::size_t>(n), 0.0f);
        // The last change has no next change and adds no weight.
        for (std::size_t i = 0; i + 1 < changeBeats.size(); ++i)
        {
            // For n = 4 and changes on beats 2, 6 and 10, beats 2 and 6 each add min(4, 8) = 4 to
            // bin 2, giving bins 0, 0, 8, 0.
            const int b = changeBeats[i];
            // A change on the first beat says nothing about the phase; the weight
            // is the distance to the next change, capped at two bars.
            if (b != 0)
                histogram[static_cast<std::size_t>(b % n)]
                    += static_cast<float>(std::min(changeBeats[i + 1] - b, 2 * n));
        }

        // The score is the sample variance of the bins: for 0, 0, 8, 0 the mean is 2 and the score
        // is (4 + 4 + 36 + 4) / 3 = 16; a numerator of 1 always scores 0.
        float score = 0.0f;
        if (n > 1)
        {
            float sum = 0.0f;
            for (const float h : histogram)
                sum += h;
            const float mean = sum / static_cast<float>(n);
            for (const float h : histogram)
                score += (h - mean) * (h - mean);
            score /= static_cast<float>(n - 1);
        }

        // The first usable candidate is taken whatever its score.
        if (!best.has_value() || score > bestScore)
        {
            bestScore = score;
            // The phase is the first fullest bin, so it is 0 when no change added any weight.
            best = MeterEstimate {
                n, static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin()), {}
            };
        }
    }

    // Downbeats run from the phase in steps of the numerator until the beat count is reached.
    if (best.has_value())
        for (int b = best->phase; b < static_cast<int>(beatTimes.size()); b += best->numerator)
            best->downbeats.push_back(b);
    return best;
}

bool estimateMeterAndDownbeats(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                               const juce::ValueTree& chords, BeatsDataModel& beats,
                               TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager)
{
    std::vector<double> changeTimes;
    // An invalid tree gives no change times, so every score is 0 and the first usable candidate
    // wins with phase 0.
    if (chords.isValid())
        for (const auto& marker : chords)
            changeTimes.push_back(static_cast<double>(marker[IDs::startTime]));

    const auto estimate = estimateMeter(beatTimes, candidates, changeTimes);
    if (!estimate.has_value())
        return false;

    auto bars = std::make_shared<BeatTimings>();
    bars->reserve(estimate->downbeats.size());
    int32_t bar = 1;
    // Bar numbers count from 1 in downbeat order, and each bar line takes its downbeat's time as a
    // float.
    for (const int b : estimate->downbeats)
        bars->push_back({ static_cast<float>(beatTimes[static_cast<std::size_t>(b)]), bar++, 1, 0 });

    // The signature and the bars change together, so one undo step holds both.
    auto signature = timeSignatures.GetTimeSignatureAtTime(0.0);
    // Only the numerator is replaced; the rest of the signature in effect at 0 is kept.
    signature.numerator = estimate->numerator;
    // An existing marker is updated, or else a new marker tree is appended; both paths use the
    // same undo manager as the bar list.
    if (timeSignatures.GetNumMarkers() > 0)
        timeSignatures.SetTimeSignature(signature, false, undoManager);
    else
        timeSignatures.GetTree().appendChild(TimeSignatureDataModel::CreateMarkerTree(signature), undoManager);

    beats.SetBeatTimings(std::move(bars), false, undoManager, true);
    return true;
}

bool estimateMeterAndDownbeats(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                               const juce::ValueTree& chords, const DataModelStore& store,
                               juce::UndoManager* undoManager)
{
    // Both models are fetched by name and dereferenced, so the store must hold them.
    return estimateMeterAndDownbeats(beatTimes, candidates, chords, *store.Get<BeatsDataModel>("Bars"),
                                     *store.Get<TimeSignatureDataModel>("TimeSignatures"), undoManager);
}
