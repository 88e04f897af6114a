/*
 * Wraps the chroma front end with an owned chord classifier and hands out each pitch band's
 * chroma, per frame or per beat segment.
 */
#include "analysis/chords/ChordRecognizer.h"

#include <utility>

ChordRecognizer::ChordRecognizer(const ChordModelParameters& parameters, double tuningFrequency, float deviation)
    : ChromaExtractor(parameters, tuningFrequency, deviation)
{
}

ChordRecognizer::~ChordRecognizer() = default;

void ChordRecognizer::setClassifier(std::unique_ptr<ChordClassifier> classifier)
{
    m_classifier = std::move(classifier);
}

std::vector<const ChromaFeatureSet*> ChordRecognizer::featureSets(bool beatMode) const
{
    std::vector<const ChromaFeatureSet*> sets;
    // The pointers are borrowed from the recognizer's own bands and stay valid only while the
    // recognizer and those bands exist.
    for (const auto& band : beatMode ? m_beatChroma : m_chroma)
        sets.push_back(band.get());
    return sets;
}
