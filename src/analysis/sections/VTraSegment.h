#pragma once

#include "analysis/ChromagramBand.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Self-similarity segmentation of beat-synchronous chroma: boundaries from a
// structure-feature novelty curve, segments grouped by how well they match
// each other across the song, and named "Intro", "Verse", "Chorus",
// "Break", "Outro" or with letter codes.
class VTraSegment
{
public:
    // Percentage done; answers true to stop.
    using Progress = std::function<bool(int)>;

    virtual ~VTraSegment() = default;

    // Section j runs from m_times[j] to m_times[j + 1] and is named
    // m_names[j]; the last time is the duration. Empty results after a stop,
    // or for m_minRows rows or fewer.
    void computeSegments(const ChromaFeatureSet& features, const Progress& progress, double duration);

    // The names of sections that carry the given labels in time order.
    static std::vector<std::string> nameSections(const std::vector<int>& labels);

    // The letter code of the given count: "A" ... "Z", "AA" ... "AZ", "AAA" ...
    static std::string letterCode(int index);

    int32_t m_embeddingLength = 3;
    float m_neighbourFraction = 0.04f;
    float m_smoothingLength = 27.0f;
    float m_minRows = 14.0f;
    std::vector<int32_t> m_boundaries;
    std::vector<float> m_times;
    std::vector<std::string> m_names;
    double m_duration = 0.0;
};
