#include "analysis/BeatTracker.h"

#include <xtensor/xbuilder.hpp>
#include <xtensor/xview.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

BeatTracker::BeatTracker(double minInterval, double maxInterval)
    : stateSpace(minInterval, maxInterval)
    , transitionModel(std::make_shared<BeatTransitionModel>(stateSpace))
    , observationModel(std::make_shared<RNNBeatTrackingObservationModel>(stateSpace, 16.0))
{
    const auto n = static_cast<size_t>(transitionModel->numStates());
    hmm.transitionModel = transitionModel;
    hmm.observationModel = observationModel;
    hmm.initialDistribution = xt::ones<double>({ n }) * (1.0 / static_cast<double>(n));
    hmm.initialDistributionCopy = hmm.initialDistribution;
}

std::unique_ptr<BeatTracker> BeatTracker::create(double fps)
{
    auto tracker = std::make_unique<BeatTracker>(60.0 * fps / 215.0, 60.0 * fps / 55.0);
    tracker->fps = fps;
    return tracker;
}

namespace
{
constexpr double lowestScore = -std::numeric_limits<double>::max();

// One frame of the max-product recursion. A state that no entry improves keeps
// the lowest finite score and points back at itself.
struct ViterbiStep
{
    const int32_t* pointers;
    const int32_t* states;
    const double* logProbabilities;
    const int32_t* observationColumns;
    const double* densities; // T x 2
    size_t numStates;

    void operator()(size_t t, const double* previous, double* current, int16_t* back) const
    {
        const double* row = densities + 2 * t;
        for (size_t s = 0; s < numStates; ++s)
        {
            double best = lowestScore;
            auto from = static_cast<int32_t>(s);
            const double d = row[observationColumns[s]];
            for (int32_t e = pointers[s]; e < pointers[s + 1]; ++e)
            {
                const double v = (previous[states[e]] + d) + logProbabilities[e];
                if (v > best)
                {
                    best = v;
                    from = states[e];
                }
            }
            current[s] = best;
            if (back != nullptr)
                back[s] = static_cast<int16_t>(from);
        }
    }
};
} // namespace

ViterbiResult viterbiDecode(const BeatHmm& hmm, const xt::xarray<float>& activations, size_t segmentFrames)
{
    const auto& transitions = *hmm.transitionModel;
    const auto& observations = *hmm.observationModel;
    const auto n = static_cast<size_t>(std::max(transitions.numStates(), 0));
    if (n >= 32768)
        throw std::runtime_error("viterbiDecode: too many states for 16-bit back-pointers");
    if (observations.pointers.size() != n || hmm.initialDistribution.size() != n)
        throw std::runtime_error("viterbiDecode: the models do not have the same number of states");

    ViterbiResult result;
    const size_t frames = activations.size();
    result.path = xt::zeros<int32_t>({ frames });
    if (frames == 0 || n == 0)
        return result;

    const xt::xarray<double> table = observations.logDensities(activations);
    const ViterbiStep step { transitions.pointers.data(),
                             transitions.states.data(),
                             transitions.logProbabilities.data(),
                             observations.pointers.data(),
                             table.data(),
                             n };

    const size_t segment = std::clamp<size_t>(segmentFrames, 1, frames);
    const size_t numSegments = (frames + segment - 1) / segment;
    const bool plain = numSegments == 1;

    std::vector<double> previous(n), current(n);
    for (size_t s = 0; s < n; ++s)
        previous[s] = std::log(hmm.initialDistribution(s));
    std::vector<int16_t> back(segment * n);
    std::vector<double> segmentStarts(plain ? 0 : numSegments * n);

    for (size_t t = 0; t < frames; ++t)
    {
        if (!plain && t % segment == 0)
            std::copy(previous.begin(), previous.end(),
                      segmentStarts.begin() + static_cast<ptrdiff_t>(t / segment * n));
        step(t, previous.data(), current.data(), plain ? back.data() + t * n : nullptr);
        std::swap(previous, current);
    }

    size_t state = 0;
    for (size_t s = 1; s < n; ++s)
        if (previous[s] > previous[state])
            state = s;
    result.logProbability = previous[state];

    for (size_t k = numSegments; k-- > 0;)
    {
        const size_t begin = k * segment;
        const size_t end = std::min(frames, begin + segment);
        if (!plain)
        {
            std::copy_n(segmentStarts.begin() + static_cast<ptrdiff_t>(k * n), n, previous.begin());
            for (size_t t = begin; t < end; ++t)
            {
                step(t, previous.data(), current.data(), back.data() + (t - begin) * n);
                std::swap(previous, current);
            }
        }
        for (size_t t = end; t-- > begin;)
        {
            result.path(t) = static_cast<int32_t>(state);
            state = static_cast<size_t>(back[(t - begin) * n + state]);
        }
    }
    return result;
}

void decodeBeatActivations(const BeatTracker& tracker, xt::xarray<float>& activations, std::vector<double>& beatTimes,
                           size_t segmentFrames)
{
    beatTimes.clear();
    const auto size = static_cast<int32_t>(activations.size());
    int32_t first = 0;
    if (tracker.threshold != 0.0f)
    {
        // NaN compares false, so it counts as below the threshold.
        auto kept = [&](int32_t i) { return activations(i) >= tracker.threshold; };
        while (first < size && !kept(first))
            ++first;
        int32_t last = size;
        while (last > first && !kept(last - 1))
            --last;
        if (first >= last)
            return;
        activations = xt::eval(xt::view(activations, xt::range(first, last)));
    }

    const auto path = viterbiDecode(tracker.hmm, activations, segmentFrames).path;
    const auto frames = static_cast<int32_t>(path.size());
    if (frames == 0 || !tracker.correctBeats)
        return;

    const auto& columns = tracker.hmm.observationModel->pointers;
    std::vector<int32_t> idx;
    if (columns(path(0)) != 0)
        idx.push_back(0);
    for (int32_t t = 1; t < frames; ++t)
        if (columns(path(t)) != columns(path(t - 1)))
            idx.push_back(t);
    if (columns(path(frames - 1)) != 0)
        idx.push_back(frames);

    for (size_t k = 0; k + 1 < idx.size(); k += 2)
    {
        const int32_t left = idx[k], right = idx[k + 1];
        int32_t peak = left;
        for (int32_t t = left + 1; t < right; ++t)
            if (activations(t) > activations(peak))
                peak = t;
        beatTimes.push_back(static_cast<double>(first + peak) / tracker.fps);
    }
}
