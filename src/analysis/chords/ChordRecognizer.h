#pragma once

#include "analysis/ChromaExtractor.h"
#include "analysis/chords/ChordClassifier.h"

#include <memory>
#include <string>

// The chroma front end with the chord classifier behind it. Made by the chord
// job on its worker thread; afterwards the chords data model may keep it.
class ChordRecognizer : public ChromaExtractor
{
public:
    ChordRecognizer(const ChordModelParameters& parameters, double tuningFrequency, float deviation);
    ~ChordRecognizer() override;

    // Replaces (and destroys) any earlier classifier.
    void setClassifier(std::unique_ptr<ChordClassifier> classifier);

    // The chroma of every pitch band, one row per frame or, in beat mode,
    // per beat segment.
    std::vector<const ChromaFeatureSet*> featureSets(bool beatMode) const;

    std::unique_ptr<ChordClassifier> m_classifier;
    std::string m_error; // set when no models could be found
};
