#pragma once

#include "transcription/Block2d.h"

#include <cstdint>
#include <string>
#include <vector>

// One segment of a section level.
struct SectionSegment
{
    float start = 0.0f;
    float end = 0.0f;
    std::string label;
    int32_t labelIndex = 0;
    int32_t startBeat = 0;

    bool operator==(const SectionSegment&) const = default;
};

using SectionLevel = std::vector<SectionSegment>;

// The runs of equal labels of one row of the label matrix; the first starts
// at 0, the last ends at the last boundary time.
SectionLevel levelSegments(int level, const Block2d<int>& labels, const std::vector<double>& boundaryTimes);

// Segments first ... last joined into one with the given label index.
SectionLevel fuseSegments(const SectionLevel& segments, int first, int last, int labelIndex);

// The shortest length a level's segments should have: 8, 4, 2 or 1 bars
// less one beat for levels 0, 1-3, 4-6 and 7 on.
std::vector<float> levelMinimumDurations(int levelCount, int beatsPerBar, float tempoBpm);

// Relabels every level after the first by its greatest overlaps with the
// level before, then absorbs segments shorter than the level's minimum into
// a neighbour. levels is emptied first. With a prefix, writes the original,
// relabelled and fused levels as segment files under it.
void reindexAndFuseLevels(const Block2d<int>& labels, const std::vector<double>& boundaryTimes,
                          std::vector<SectionLevel>& levels, const std::vector<float>& minimumDurations,
                          const std::string& dumpPrefix);

// Snaps the inner segment starts of levels 1 and up to the starts that many
// levels share, when one is within 3 s and between the neighbouring starts.
void alignLevelBoundaries(std::vector<SectionLevel>& levels);

// Writes a level as "start end label" lines.
void writeLevelFile(const std::string& path, const SectionLevel& level);
