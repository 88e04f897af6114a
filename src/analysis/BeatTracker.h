#pragma once

#include "analysis/BeatStateSpace.h"
#include "analysis/BeatTransitionModel.h"
#include "analysis/RNNBeatTrackingObservationModel.h"

#include <xtensor/xarray.hpp>

#include <memory>
#include <vector>

// The beat tracker's hidden Markov model: transitions, observations and a
// uniform initial distribution over the states.
struct BeatHmm
{
    std::shared_ptr<BeatTransitionModel> transitionModel;
    std::shared_ptr<RNNBeatTrackingObservationModel> observationModel;
    xt::xarray<double> initialDistribution;
    xt::xarray<double> initialDistributionCopy;
};

// Everything the beat decoder reads, built once and then only read (several
// decodings may share one tracker).
struct BeatTracker
{
    static constexpr double defaultFps = 44100.0 / 512.0; // = 11025 / 128

    // The tracker of the beat job: tempi 55 ... 215 beats per minute at `fps`
    // frames per second, observation lambda 16.
    static std::unique_ptr<BeatTracker> create(double fps = defaultFps);

    BeatTracker(double minInterval, double maxInterval);

    BeatStateSpace stateSpace;
    std::shared_ptr<BeatTransitionModel> transitionModel;
    std::shared_ptr<RNNBeatTrackingObservationModel> observationModel;
    BeatHmm hmm;
    bool correctBeats = true;
    float threshold = 0.05f;
    double minBpm = 55.0;
    double maxBpm = 215.0;
    double fps = defaultFps;
    bool online = false;
};

// Frames of back-pointers kept at once. Only the first state of each beat
// interval stores one (the others follow from the state before them): 142
// bytes a frame for the beat job's 71 intervals, so 262144 frames (50 min 43 s)
// take 37 MB; songs up to that length decode in one pass and longer ones in
// bounded memory.
constexpr size_t viterbiSegmentFrames = 262144;

struct ViterbiResult
{
    xt::xarray<int32_t> path;
    double logProbability = 0.0;
};

// The most probable state sequence of the model over the activations. The
// back-pointers are kept for at most `segmentFrames` frames at a time: a
// longer input keeps the score row at every segment start on the way forward
// and recomputes one segment's back-pointers at a time on the way back, which
// gives the same path as keeping them all. Throws std::runtime_error when the
// model has 32768 states or more.
ViterbiResult viterbiDecode(const BeatHmm& hmm, const xt::xarray<float>& activations,
                            size_t segmentFrames = viterbiSegmentFrames);

// Beat times in seconds, ascending, from per-frame beat activations (trimmed
// in place to the part from the first to the last value at or above the
// tracker's threshold): one beat per stretch of beat states of the best path,
// at that stretch's highest activation.
void decodeBeatActivations(const BeatTracker& tracker, xt::xarray<float>& activations, std::vector<double>& beatTimes,
                           size_t segmentFrames = viterbiSegmentFrames);
