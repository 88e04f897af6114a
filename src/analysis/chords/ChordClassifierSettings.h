#pragma once

#include <cstdint>
#include <string>

// How the chord classifier scores and decodes, and where its optional
// diagnostic files go.
struct ChordClassifierSettings
{
    int32_t scoreNormalisation = 1; // per-row: 1 sum, 2 Euclidean norm, 3 min-max, else none
    std::string transitionFile; // float64 matrix file for the disk models; empty: the default matrix
    double selfTransition = 0.96; // chance of staying on a chord in the default matrix
    bool writeLabelFile = false;
    bool dumpScoreMatrices = false;
    std::string scoreMatrixFolder;
    std::string labelFolder;
    std::string fallbackModelPath; // the disk models read when no model data was given
};
