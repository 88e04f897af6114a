#pragma once

#include "analysis/FloatMatrix.h"
#include "analysis/sections/SectionLevels.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Multi-level section analysis of a mono signal: harmonic constant-Q and MFCC
// features per beat interval, an affinity graph between the intervals, its
// spectral embedding, one k-means clustering per cluster count (a level) and,
// optionally, consistent labels, absorbed short segments and aligned
// boundaries across the levels. One analyser serves one run.
class SongSections_LSD
{
public:
    struct Parameters
    {
        int32_t timeLagFilterLength = 7;
        int32_t recurrenceWidth = 1;
        int32_t eigenvectorFilterLength = 13;
        int32_t embeddingLength = 1;
        int32_t melBandCount = 128;
        int32_t mfccCount = 13;
        bool cosineDistance = true;
        float pathWeight = -1.0f;
        bool cqtSyncByMean = false;
        int32_t spare1 = 5;
        bool fuseLevels = true;
        int32_t filterLengthDivisor = 1;
        int32_t neighbourCountRule = -1;
        int32_t spare2 = 10;
        int32_t spare3 = 30;
    };

    // Percentage done; answers true to stop.
    using Progress = std::function<bool(int)>;

    virtual ~SongSections_LSD() = default;

    // 1 when the level labels were made; 0 when the beats are missing, end
    // before 10 s or leave fewer than 2 intervals, when the eigen solver
    // fails, or when stopped. Beat times that are not finite, not ascending
    // or at or past the end of the signal are left out.
    int process(const std::vector<float>& samples, int32_t sampleRate, const std::vector<double>* beatTimes,
                int32_t beatsPerBar, int32_t minClusters, int32_t maxClusters, const Parameters* parameters,
                float tempoBpm, const Progress& progress, const std::string& debugFolder, bool writeDebugFiles);

    Parameters parameters;
    double durationSeconds = 0.0;
    int32_t minClusters = 5;
    int32_t maxClusters = 5;
    std::vector<double> boundaryTimes;
    std::vector<int32_t> boundaryFrames;
    std::shared_ptr<Block2d<int>> levelLabels;
    std::vector<SectionLevel> fusedLevels;

    // Seconds spent in each stage of the last run, in stage order.
    std::vector<std::pair<std::string, double>> stageSeconds;

    // The constant-Q magnitudes of a signal: frames (one per hop) x up to 252
    // bands of 1/36 octave from C1 up.
    static FloatMatrix constantQMagnitudes(const std::vector<float>& samples, int32_t sampleRate, int hop);

    // The harmonic part of the magnitudes by median-filter soft masks, in
    // decibels below its peak.
    static void harmonicDecibels(FloatMatrix& power, const std::string& dumpFolder);
};
