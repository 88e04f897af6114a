#include "analysis/BeatTracker.h"

#include <xtensor/xbuilder.hpp>
#include <xtensor/xview.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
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

// Four doubles, as GCC's vector extension: one AVX register in the AVX2
// clone below, two SSE registers otherwise.
typedef double Double4 __attribute__((vector_size(32)));
typedef int64_t Index4 __attribute__((vector_size(32)));

// The index of the first of the highest scores above the lowest score, or -1
// when none is above it. NaN never wins. Four lanes each keep their highest
// score and its first index (k, k + 4, ... for lane k); the first index
// overall is the least among the lanes that reach the highest score, and a
// score after the last whole group of four wins only by being higher still.
inline ptrdiff_t firstBest(const double* scores, size_t count)
{
    Double4 best = { lowestScore, lowestScore, lowestScore, lowestScore };
    Index4 where = { -1, -1, -1, -1 };
    Index4 at = { 0, 1, 2, 3 };
    const Index4 four = { 4, 4, 4, 4 };
    size_t k = 0;
    for (; k + 4 <= count; k += 4, at += four)
    {
        Double4 v;
        std::memcpy(&v, scores + k, sizeof v);
        const auto higher = v > best;
        best = higher ? v : best;
        where = higher ? at : where;
    }
    double highest = lowestScore;
    int64_t first = -1;
    for (int j = 0; j < 4; ++j)
        if (best[j] > highest || (best[j] == highest && where[j] >= 0 && where[j] < first))
        {
            highest = best[j];
            first = where[j];
        }
    for (; k < count; ++k)
        if (scores[k] > highest)
        {
            highest = scores[k];
            first = static_cast<int64_t>(k);
        }
    return static_cast<ptrdiff_t>(first);
}

// The back-pointers of a run of frames. Only the sparse states store theirs. A
// state whose only entry is from the state before it points back there: when
// nothing improves it, it keeps the lowest score, and so does every state it
// leads to (log densities and log probabilities are far too small to lift it),
// so it lies on the best path only if every state ends at the lowest score;
// that path is then the first state's, which is sparse and points at itself
// until it had a score, and from there back along improving entries.
class BackPointers
{
public:
    BackPointers(size_t frames, size_t numSparse)
        : m_numSparse(numSparse)
        , m_sparse(new int16_t[frames * std::max<size_t>(numSparse, 1)])
    {
    }

    int16_t* sparse(size_t frame) { return m_sparse.get() + frame * m_numSparse; }

    // The state before `state` at `frame`, given the state's index among the
    // sparse ones (-1 for a state with a single entry from the one before it).
    size_t from(size_t frame, size_t state, int32_t sparseIndex) const
    {
        if (sparseIndex < 0)
            return state - 1;
        return static_cast<size_t>(m_sparse[frame * m_numSparse + static_cast<size_t>(sparseIndex)]);
    }

private:
    size_t m_numSparse;
    std::unique_ptr<int16_t[]> m_sparse;
};

// The tables one frame of the recursion reads.
struct FrameTables
{
    size_t numStates = 0;
    const double* shiftLogProbabilities = nullptr; // of the single entry from the state before
    // States 1 ... numStates - 1 as runs of one observation column: run r is
    // [runStarts[r], runStarts[r + 1]) and reads column runColumns[r].
    const int32_t* runStarts = nullptr;
    const int32_t* runColumns = nullptr;
    size_t numRuns = 0;
    const int32_t* sparseStates = nullptr;
    size_t numSparse = 0;
    const int32_t* pointers = nullptr;
    const int32_t* states = nullptr;
    const double* logProbabilities = nullptr;
    const int32_t* observationColumns = nullptr;
};

// Scores of one frame from those of the frame before, given the frame's two
// log densities; the sparse states' back-pointers go to `sparseBack` when it
// is given. Cloned for AVX2, where the shifted pass takes four states and the
// sparse entries four at a time; every clone computes the same sums.
__attribute__((target_clones("avx2", "default"))) void scoreFrame(const FrameTables& k, const double* row,
                                                                  const double* __restrict previous,
                                                                  double* __restrict current, int16_t* sparseBack,
                                                                  double* __restrict scores)
{
    // Every state from its predecessor; the sparse states are overwritten below.
    current[0] = lowestScore;
    for (size_t r = 0; r < k.numRuns; ++r)
    {
        const double d = row[k.runColumns[r]];
        const auto end = static_cast<size_t>(k.runStarts[r + 1]);
        for (auto s = static_cast<size_t>(k.runStarts[r]); s < end; ++s)
        {
            const double v = (previous[s - 1] + d) + k.shiftLogProbabilities[s];
            current[s] = v > lowestScore ? v : lowestScore;
        }
    }
    for (size_t i = 0; i < k.numSparse; ++i)
    {
        // The first entry with the highest score wins, as in a walk that
        // takes an entry only when it scores higher than the best so far.
        const int32_t s = k.sparseStates[i];
        const int32_t first = k.pointers[s];
        const auto count = static_cast<size_t>(k.pointers[s + 1] - first);
        const int32_t* from = k.states + first;
        const double* logProbabilities = k.logProbabilities + first;
        const double d = row[k.observationColumns[s]];
        for (size_t e = 0; e < count; ++e)
            scores[e] = (previous[from[e]] + d) + logProbabilities[e];
        const ptrdiff_t best = firstBest(scores, count);
        current[s] = best < 0 ? lowestScore : scores[best];
        if (sparseBack != nullptr)
            sparseBack[i] = static_cast<int16_t>(best < 0 ? s : from[best]);
    }
}

// One frame of the max-product recursion. A state that no entry improves keeps
// the lowest finite score (and, if sparse, points back at itself).
//
// Most states have a single entry, from the state just before them (the phase
// advancing inside a beat): those are one contiguous pass, the previous row
// shifted by one plus the frame's log density. Only the remaining (sparse)
// states, the first of each beat interval, walk their entries. Both use the
// same arithmetic, so the scores and back-pointers are those of the recursion
// over every entry.
class ViterbiStep
{
public:
    ViterbiStep(const BeatTransitionModel& transitions, const RNNBeatTrackingObservationModel& observations,
                const double* densities, size_t numStates)
        : m_densities(densities)
        , m_shiftLogProbabilities(numStates, 0.0)
        , m_sparseIndex(numStates, -1)
    {
        const int32_t* pointers = transitions.pointers.data();
        const int32_t* states = transitions.states.data();
        const int32_t* columns = observations.pointers.data();
        for (size_t s = 0; s < numStates; ++s)
        {
            const int32_t e = pointers[s];
            const bool shifted = s > 0 && pointers[s + 1] - e == 1 && states[e] == static_cast<int32_t>(s) - 1;
            if (shifted)
                m_shiftLogProbabilities[s] = transitions.logProbabilities.data()[e];
            else
            {
                m_sparseIndex[s] = static_cast<int32_t>(m_sparseStates.size());
                m_sparseStates.push_back(static_cast<int32_t>(s));
            }
            if (s > 0 && (s == 1 || columns[s] != columns[s - 1]))
            {
                m_runStarts.push_back(static_cast<int32_t>(s));
                m_runColumns.push_back(columns[s]);
            }
        }
        m_runStarts.push_back(static_cast<int32_t>(numStates));
        size_t widest = 0;
        for (const int32_t s : m_sparseStates)
            widest = std::max(widest, static_cast<size_t>(pointers[s + 1] - pointers[s]));
        m_entryScores.resize(widest);

        m_tables.numStates = numStates;
        m_tables.shiftLogProbabilities = m_shiftLogProbabilities.data();
        m_tables.runStarts = m_runStarts.data();
        m_tables.runColumns = m_runColumns.data();
        m_tables.numRuns = m_runColumns.size();
        m_tables.sparseStates = m_sparseStates.data();
        m_tables.numSparse = m_sparseStates.size();
        m_tables.pointers = pointers;
        m_tables.states = states;
        m_tables.logProbabilities = transitions.logProbabilities.data();
        m_tables.observationColumns = columns;
    }

    size_t numSparse() const { return m_sparseStates.size(); }
    int32_t sparseIndex(size_t state) const { return m_sparseIndex[state]; }

    // Scores of frame t from those of frame t - 1; with back-pointers when
    // `back` is given.
    void run(size_t t, const double* __restrict previous, double* __restrict current, BackPointers* back,
             size_t backFrame) const
    {
        scoreFrame(m_tables, m_densities + 2 * t, previous, current,
                   back != nullptr ? back->sparse(backFrame) : nullptr, m_entryScores.data());
    }

private:
    const double* m_densities; // T x 2
    std::vector<double> m_shiftLogProbabilities;
    std::vector<int32_t> m_sparseIndex;
    std::vector<int32_t> m_sparseStates;
    std::vector<int32_t> m_runStarts;
    std::vector<int32_t> m_runColumns;
    mutable std::vector<double> m_entryScores; // of one sparse state's entries, in run()
    FrameTables m_tables;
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
    const ViterbiStep step(transitions, observations, table.data(), n);

    const size_t segment = std::clamp<size_t>(segmentFrames, 1, frames);
    const size_t numSegments = (frames + segment - 1) / segment;
    const bool plain = numSegments == 1;

    std::vector<double> previous(n), current(n);
    for (size_t s = 0; s < n; ++s)
        previous[s] = std::log(hmm.initialDistribution(s));
    BackPointers back(segment, step.numSparse());
    std::vector<double> segmentStarts(plain ? 0 : numSegments * n);

    for (size_t t = 0; t < frames; ++t)
    {
        if (!plain && t % segment == 0)
            std::copy(previous.begin(), previous.end(),
                      segmentStarts.begin() + static_cast<ptrdiff_t>(t / segment * n));
        step.run(t, previous.data(), current.data(), plain ? &back : nullptr, t);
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
                step.run(t, previous.data(), current.data(), &back, t - begin);
                std::swap(previous, current);
            }
        }
        for (size_t t = end; t-- > begin;)
        {
            result.path(t) = static_cast<int32_t>(state);
            state = back.from(t - begin, state, step.sparseIndex(state));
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
