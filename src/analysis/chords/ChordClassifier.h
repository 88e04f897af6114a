#pragma once

#include "analysis/ChromagramBand.h"
#include "analysis/chords/ChordClassifierSettings.h"
#include "analysis/chords/ChordModels.h"
#include "analysis/chords/GmmClassifier.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One chord label per chroma observation: every pitch band is scored by the
// GmmClassifier of its model set, the band scores are combined by a weighted
// geometric mean, and a hidden Markov model picks the most probable label
// sequence (Viterbi; ties go to the lower label index). One run per
// classifier, on one worker thread.
class ChordClassifier
{
public:
    // Percentage done; answers true to stop.
    using Progress = std::function<bool(int percent)>;

    struct LabeledSegment
    {
        double start = 0.0;
        double end = 0.0;
        std::string label;
    };

    ChordClassifier(const ChordClassifierSettings& settings, const ChordModelParameters& parameters,
                    std::string diagnosticFolder);
    virtual ~ChordClassifier();

    // Adopts the model data: one GmmClassifier per set. False, with an
    // "ERROR: " line, when there are no sets, a set is missing or unusable,
    // the sets' vocabularies differ, or a transition matrix does not fit the
    // vocabulary; nothing is adopted then.
    virtual bool setModelData(std::shared_ptr<ChordRecognitionModelData> data);

    // Scores feature set j with model set j and decodes; the result is `path`.
    // A number of sets other than the model sets' leaves the path empty.
    virtual void classify(const std::vector<const ChromaFeatureSet*>& features, const std::string& name,
                          const Progress& progress);

    // Fills fresh model data from settings.fallbackModelPath: a chord model
    // image when the path has an extension, else the ".gmmtext" files path0,
    // path1, ...; and the transition matrix file when one is set.
    virtual bool ReadChordModelsFromBinaryFile();

    // Decodes log-scores (T x N, row-major) with the initial and transition
    // log-probabilities; an empty result when stopped.
    static std::vector<int32_t> viterbi(const std::vector<double>& logScores, int32_t numObservations,
                                        const ChordTransitionModel& model, const Progress& progress);

    std::shared_ptr<ChordRecognitionModelData> modelData;
    ChordClassifierSettings settings;
    std::string fallbackModelPath;
    ChordModelParameters parameters;
    std::string diagnosticFolder;
    std::vector<std::unique_ptr<GmmClassifier>> setClassifiers;
    std::vector<double> weights;
    int32_t compositeRows = 0;
    int32_t compositeCols = 0;
    std::vector<double> composite;
    std::vector<int32_t> path;

private:
    void writeDiagnostics(const std::string& name) const;
};
