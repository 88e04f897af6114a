#pragma once

#include "analysis/ChromagramBand.h"
#include "analysis/chords/ChordClassifierSettings.h"
#include "analysis/chords/ChordModels.h"
#include "analysis/chords/RotatedMixtureBank.h"
#include "transcription/Block2d.h"

#include <map>
#include <string>
#include <vector>

// Scores chroma rows against one model set. The vocabulary is "N" and, for
// each mixture in set order, its quality on the twelve roots C, Db, ... B;
// every mixture was trained root-first, so a root is scored by rotating the
// row until that root's pitch class comes first. Rows whose mean is below 0.1
// are silence: "N" gets 0.99 and every chord the rest in equal shares.
class GmmClassifier
{
public:
    static constexpr double silenceMean = 0.1;
    static constexpr double silenceScore = 0.99;

    GmmClassifier(const ChordClassifierSettings& settings, std::string modelPath);
    virtual ~GmmClassifier();

    // Adopts a set and builds the vocabulary. False, with an "ERROR: " line,
    // for a null or unusable set (see modelSetProblem); nothing is kept then.
    virtual bool setModels(GmmModelSetPtr set);
    // Reads a ".gmmtext" file (modelPath when `path` is empty) and adopts it.
    virtual bool loadModelFile(const std::string& path);
    virtual bool scoreWithHop(const ChromaFeatureSet& features, double hop);
    virtual bool scoreAtTimes(const ChromaFeatureSet& features, const std::vector<double>& times);

    std::vector<std::string> labels;
    std::map<std::string, const GaussianMixtureDiagonal*> mixtureByLabel;
    GmmModelSetPtr models;
    ChordClassifierSettings settings;
    std::string modelPath;
    std::map<std::string, int> labelIndex;
    std::map<std::string, int> modelLabelIndex;
    double hop = 0.0;
    std::vector<double> times;
    Block2d<double> scores; // one row per observation, one column per label

private:
    void computeScores(const ChromaFeatureSet& features);
    void normaliseRow(double* row) const;
    void buildBank();

    // The set's rotated mixtures packed for scoring all roots at once;
    // m_bankSlot gives each mixture of m_bankSet its place in the bank (-1 for
    // "N"), m_bankScores receives one row's results.
    RotatedMixtureBank m_bank;
    const GmmModelSet* m_bankSet = nullptr;
    std::vector<int> m_bankSlot;
    std::vector<double> m_bankScores;
};
