/*
 * Tests beat decoding on synthetic activation curves. decodeBeatActivations is checked for
 * trimming of quiet ends, tie-breaking, time quantisation and its early return when no frame
 * reaches the threshold. viterbiDecode is checked against referenceViterbi, a plain max-product
 * recursion that keeps every back-pointer, and against itself run with different segment lengths.
 * All tests share one tracker built lazily by tracker(); pulse and driftingBeat build the curves,
 * and array turns them into one-dimensional xtensor arrays.
 */
#include "analysis/BeatTracker.h"

#include <gtest/gtest.h>
#include <xtensor/xadapt.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const BeatTracker& tracker()
{
    // Function-local static: BeatTracker::create runs once, on the first call, and every test
    // reuses that tracker, so none may modify it; the test that needs a broken tracker builds its
    // own.
    static const auto t = BeatTracker::create();
    return *t;
}

xt::xarray<float> array(std::vector<float> v)
{
    return xt::adapt(v, std::vector<size_t> { v.size() });
}

// A steady beat: `peak` at frames offset, offset + period, ..., `floor` elsewhere.
std::vector<float> pulse(size_t frames, size_t period, size_t offset, float peak = 0.9f, float floor = 0.07f)
{
    std::vector<float> v(frames, floor);
    // period must be nonzero or the loop never advances; pulse(600, 43, 20) puts peaks at 20, 63,
    // 106, ..., 579.
    for (size_t t = offset; t < frames; t += period)
        v[t] = peak;
    return v;
}

struct DecodeCase
{
    std::string name;
    std::vector<float> activations;
    int first; // leading frames the trimming drops
    std::vector<int> expectedFrames; // beat frames (untrimmed numbering); empty: only the general checks
    size_t minBeats;
};

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;

    // Neither case may yield beats, so both only check that the pre-filled value is cleared.
    cases.push_back({ "all below the threshold", std::vector<float>(500, 0.049f), 0, {}, 0 });
    cases.push_back({ "empty", {}, 0, {}, 0 });

    // Floor 0.3, with the first two frames and the last one pushed down to 0.01–0.02 while frame
    // 598 at 0.4 stays: the test expects two leading frames and one trailing frame dropped, 600 →
    // 597.
    auto trimmed = pulse(600, 43, 20, 0.9f, 0.3f);
    trimmed[0] = 0.01f;
    trimmed[1] = 0.02f;
    trimmed[598] = 0.4f;
    trimmed[599] = 0.01f;
    cases.push_back({ "quiet start and end trimmed", trimmed, 2, {}, 12 });

    auto ties = pulse(700, 43, 30);
    std::vector<int> tieFrames;
    // The bound t + 1 < 700 keeps the copied neighbour in range: peaks at 30, 73, ..., 675,
    // sixteen in all, each doubled onto the next frame, and the decoder must pick the first frame
    // of every pair.
    for (size_t t = 30; t + 1 < 700; t += 43)
    {
        ties[t + 1] = ties[t];
        tieFrames.push_back(static_cast<int>(t));
    }
    cases.push_back({ "equal peaks: the earlier frame", ties, 0, tieFrames, 0 });

    auto exact = pulse(700, 43, 30, 1.0f, 0.2f);
    for (size_t t = 50; t < 700; t += 43)
        exact[t] = 0.0f;
    cases.push_back({ "exact 0 and 1 inside the kept part", exact, 0, {}, 14 });

    auto single = pulse(700, 43, 30);
    cases.push_back({ "path starting and ending in a beat", single, 0, {}, 15 });
    return cases;
}

TEST(BeatDecoding, DecodesBeatTimesFromActivations)
{
    const double fps = tracker().fps;
    for (const auto& c : decodeCases())
    {
        SCOPED_TRACE(c.name);
        auto activations = array(c.activations);
        // Pre-filled so that a decoder appending instead of replacing the contents is caught.
        std::vector<double> beats { 123.0 };
        // activations is passed as a mutable array: the decoder trims it in place, which the size
        // check below relies on.
        decodeBeatActivations(tracker(), activations, beats);

        if (c.minBeats == 0 && c.expectedFrames.empty())
        {
            EXPECT_TRUE(beats.empty());
            continue;
        }
        // Only the trimmed case also loses a trailing frame, hence the extra 1 for that name
        // alone.
        EXPECT_EQ(activations.size(),
                  c.activations.size() - static_cast<size_t>(c.first)
                      - (c.name == "quiet start and end trimmed" ? 1u : 0u));
        EXPECT_GE(beats.size(), std::max<size_t>(c.minBeats, 1));
        for (size_t i = 0; i < beats.size(); ++i)
        {
            const double frame = beats[i] * fps;
            // Exact floating-point equality: each beat time must be a whole frame index divided by
            // fps, not merely close to one.
            EXPECT_EQ(beats[i], std::round(frame) / fps) << "a multiple of 1 / fps";
            EXPECT_GE(std::lround(frame), c.first);
            if (i > 0)
            {
                EXPECT_GT(beats[i], beats[i - 1]);
            }
        }
        if (!c.expectedFrames.empty())
        {
            std::vector<int> frames;
            for (double b : beats)
                frames.push_back(static_cast<int>(std::lround(b * fps)));
            EXPECT_EQ(frames, c.expectedFrames);
        }
    }
}

TEST(BeatDecoding, SkipsViterbiWhenNothingReachesTheThreshold)
{
    // A tracker whose observation model has the wrong size makes any Viterbi run throw.
    auto broken = BeatTracker::create();
    broken->hmm.observationModel = std::make_shared<RNNBeatTrackingObservationModel>(BeatStateSpace(10.0, 10.0), 16.0);
    auto quiet = array(std::vector<float>(300, 0.04f));
    std::vector<double> beats;
    // Every frame at 0.04 stays below the threshold, so the decoder must return before any Viterbi
    // run, with no beats and no exception.
    EXPECT_NO_THROW(decodeBeatActivations(*broken, quiet, beats));
    EXPECT_TRUE(beats.empty());

    auto loud = array(pulse(300, 43, 5));
    // Peaks of 0.9 reach the threshold, so the Viterbi run happens and the size mismatch surfaces
    // as std::runtime_error.
    EXPECT_THROW(decodeBeatActivations(*broken, loud, beats), std::runtime_error);
}

// The max-product recursion written out over every sparse entry of every
// state, with all back-pointers kept: what the decoder must reproduce.
ViterbiResult referenceViterbi(const BeatHmm& hmm, const xt::xarray<float>& activations)
{
    const auto& tm = *hmm.transitionModel;
    const auto& om = *hmm.observationModel;
    const size_t n = static_cast<size_t>(tm.numStates());
    const size_t frames = activations.size();
    const auto table = om.logDensities(activations);
    // Starting from the lowest finite double means a candidate of -infinity or NaN never wins; a
    // state with no winning entry keeps its own index as back-pointer and scores lowest.
    const double lowest = -std::numeric_limits<double>::max();
    std::vector<double> previous(n), current(n);
    for (size_t s = 0; s < n; ++s)
        previous[s] = std::log(hmm.initialDistribution(s));
    std::vector<std::vector<int32_t>> back(frames, std::vector<int32_t>(n));
    for (size_t t = 0; t < frames; ++t)
    {
        for (size_t s = 0; s < n; ++s)
        {
            double best = lowest;
            int32_t from = static_cast<int32_t>(s);
            // CSR layout: entries pointers(s) up to pointers(s + 1) list the source states leading
            // into s.
            for (int32_t e = tm.pointers(s); e < tm.pointers(s + 1); ++e)
            {
                // The grouping (previous + observation) + transition stays fixed because the
                // decoder's log probability is compared with exact equality and floating-point
                // addition is not associative.
                const double v = (previous[tm.states(e)] + table(t, om.pointers(s))) + tm.logProbabilities(e);
                if (v > best)
                {
                    best = v;
                    from = tm.states(e);
                }
            }
            current[s] = best;
            back[t][s] = from;
        }
        std::swap(previous, current);
    }
    ViterbiResult result;
    result.path = xt::zeros<int32_t>({ frames });
    if (frames == 0)
        return result;
    // max_element returns the first maximum, so a tie at the last frame goes to the lowest state
    // index.
    size_t state = static_cast<size_t>(std::max_element(previous.begin(), previous.end()) - previous.begin());
    result.logProbability = previous[state];
    for (size_t t = frames; t-- > 0;)
    {
        result.path(t) = static_cast<int32_t>(state);
        state = static_cast<size_t>(back[t][state]);
    }
    return result;
}

// A drifting beat with noise, then the given frames overwritten.
std::vector<float> driftingBeat(size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> v(frames);
    double phase = 0.0;
    for (size_t t = 0; t < v.size(); ++t)
    {
        // The beat period swings between 30 and 50 frames; phase gains one period's reciprocal per
        // frame, and a frame where it reaches 1 gets a 0.95 peak.
        phase += 1.0 / (40.0 + 10.0 * std::sin(t / 400.0));
        v[t] = phase >= 1.0 ? 0.95f : noise(rng);
        phase -= std::floor(phase);
    }
    return v;
}

TEST(BeatDecoding, DecoderMatchesTheRecursionOverEverySparseEntry)
{
    struct Case
    {
        std::string name;
        std::vector<float> activations;
    };
    std::vector<Case> cases;
    cases.push_back({ "drifting beat with noise", driftingBeat(1500, 3) });
    auto exact = driftingBeat(1500, 4);
    std::fill(exact.begin() + 300, exact.begin() + 420, 0.0f);
    std::fill(exact.begin() + 800, exact.begin() + 803, 1.0f);
    cases.push_back({ "runs of exact 0 and 1", exact });
    auto nan = driftingBeat(600, 5);
    nan[250] = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({ "a NaN frame that leaves no state improved", nan });
    cases.push_back({ "constant activation", std::vector<float>(400, 0.5f) });
    cases.push_back({ "a single frame", { 0.8f } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto activations = array(c.activations);
        const auto expected = referenceViterbi(tracker().hmm, activations);
        // Each case runs once with a single segment spanning the input and once with 97-frame
        // segments.
        for (size_t segment : { c.activations.size(), size_t(97) })
        {
            SCOPED_TRACE(segment);
            const auto decoded = viterbiDecode(tracker().hmm, activations, segment);
            EXPECT_TRUE(decoded.path == expected.path);
            EXPECT_EQ(decoded.logProbability, expected.logProbability);
        }
    }
}

TEST(BeatDecoding, SegmentedBackPointersGiveThePlainPath)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    // A drifting beat with noise, and runs of exact 0 and 1 that leave states unimproved.
    std::vector<float> v(3000);
    double phase = 0.0;
    for (size_t t = 0; t < v.size(); ++t)
    {
        phase += 1.0 / (40.0 + 10.0 * std::sin(t / 400.0));
        v[t] = phase >= 1.0 ? 0.95f : noise(rng);
        phase -= std::floor(phase);
    }
    std::fill(v.begin() + 1000, v.begin() + 1100, 0.0f);
    std::fill(v.begin() + 2000, v.begin() + 2004, 1.0f);
    const auto activations = array(v);

    const auto plain = viterbiDecode(tracker().hmm, activations, v.size());
    ASSERT_EQ(plain.path.size(), v.size());
    for (size_t segment : { size_t(1), size_t(7), size_t(500), size_t(2999) })
    {
        SCOPED_TRACE(segment);
        const auto segmented = viterbiDecode(tracker().hmm, activations, segment);
        EXPECT_TRUE(segmented.path == plain.path);
        EXPECT_EQ(segmented.logProbability, plain.logProbability);
    }
    // From frame 1 on, every state must lie below 4189, the number of states in the tracker's
    // space.
    for (size_t t = 1; t < v.size(); ++t)
        ASSERT_LT(plain.path(t), 4189);
}
} // namespace
