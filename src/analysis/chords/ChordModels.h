#pragma once

#include "analysis/ChromaParams.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The chord models: Gaussian mixtures of root-first chroma vectors, one set
// per pitch band, with the front-end settings they were trained with.

// The 192-byte front-end record, as the chroma extractor reads it.
using ChordModelParameters = ChromaParams;
using ChordModelRecord = std::array<uint8_t, ChromaParams::recordSize>;

// The record a fresh model data holds before a model file is read.
ChordModelRecord defaultChordModelRecord();
// The record the built-in chord models carry: the training features are
// computed with it.
ChordModelRecord builtInChordModelRecord();

struct GaussianComponent
{
    int32_t dimension = 0;
    std::vector<double> mean;
    std::vector<double> variance;
    std::vector<double> inverseVariance;
    double normaliser = 1.0; // 1 / sqrt(product of the variances)
    int32_t paddedDimension = 0;

    // Derives the inverse variances, the normaliser and the padded dimension.
    void finish();
};

class GaussianMixtureDiagonal
{
public:
    static constexpr int maxComponents = 205;

    std::string label;
    int32_t componentCount = 0;
    std::vector<double> weights;
    std::vector<GaussianComponent> components;
    std::vector<double> weightedNormalisers;

    // Derives the weighted normalisers and the packed tables that
    // likelihood() reads. Call once all components are finished.
    void finish();

    // Sum over the components of weight * N(x; mean, diag(variance)); x holds
    // at least the components' dimension values. Allocates nothing.
    static double likelihood(const GaussianMixtureDiagonal& mixture, const double* x);

private:
    int32_t m_dimension = 0;
    int32_t m_stride = 0; // componentCount rounded up to a multiple of 4
    // Dimension-major (d * m_stride + k), so that one dimension of all
    // components is contiguous; padding components have mean and inverse
    // variance 0 and a weighted normaliser of 0.
    std::vector<double> m_means;
    std::vector<double> m_inverseVariances;
    std::vector<double> m_paddedNormalisers;
};

// exp(x) through a 2048-entry table of 2^(j / 2048) and a cubic for the rest;
// within about 1e-15 relative of std::exp. Arguments at or below
// -708.3964185322641 give 0.
double fastExp(double x);

using GmmModelSet = std::vector<std::unique_ptr<GaussianMixtureDiagonal>>;
using GmmModelSetPtr = std::shared_ptr<GmmModelSet>;

struct ChordTransitionModel
{
    static constexpr double floor = 2.2250738585072014e-308;

    std::vector<double> initial; // log-probabilities, one per state
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> transition; // rows x cols log-probabilities, earlier state by row
    double selfTransition = 0.0;
    int32_t states = 0;

    // Stays on a chord with probability selfTransition, moves to each other
    // chord with an equal share of the rest.
    void setUniform(int32_t numStates, double self);
};

struct ChordRecognitionModelData
{
    ChordRecognitionModelData();

    ChordModelRecord record; // as stored
    ChordModelParameters parameters; // read from the record
    std::string diagnosticFolder;
    std::vector<GmmModelSetPtr> modelSets; // one per pitch band; null for a set that failed
    ChordTransitionModel transitionModel;

    // The number of model sets the record asks for.
    int32_t modelSetCount() const;
};

// Upper bounds the readers hold every file to.
struct ChordModelLimits
{
    static constexpr int maxModelSets = ChromaParams::maxBands - 1;
    static constexpr int maxMixtures = 64;
    static constexpr int maxDimension = 12;
};

// Reads a chord model image from the stream's position: the record is
// written into `data`, the sets are appended to `sets`. False, with an
// "ERROR: " line on standard output, when the image is not one, has an
// unknown version, is cut short or holds counts out of bounds; `sets` is then
// left as it was. A set with a wrong header becomes a null entry and reading
// goes on (true).
bool LoadBinaryModels(std::istream& stream, ChordRecognitionModelData& data, std::vector<GmmModelSetPtr>& sets);

// Reads one set from a ".gmmtext" file; null, with an "ERROR: " line, when the
// file cannot be opened or does not hold a complete, bounded set.
GmmModelSetPtr readGmmTextFile(const std::string& path);

// What makes a set unusable for classification (empty, a repeated label, a
// mixture without components), empty when it is fine.
std::string modelSetProblem(const GmmModelSet& set);
