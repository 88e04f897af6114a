/*
 * Runs the multi-level section analysis of one signal. process checks the beats and cluster
 * bounds, then takes constant-Q magnitudes from constantQMagnitudes, turns them into harmonic
 * decibels with harmonicDecibels, adds MFCCs, averages both over beat intervals, and builds an
 * affinity from embedded constant-Q distances, lag-filtered and combined with MFCC path
 * similarity. The smallest Laplacian eigenvectors are median-smoothed and clustered by k-means
 * once per cluster count, and the levels can then be fused. Results, boundaries and per-stage
 * timings land in members; the progress callback is polled at fixed percentages and a true answer
 * ends the run with 0.
 */
#include "analysis/sections/SongSections_LSD.h"

#include "analysis/AnalysisDumps.h"
#include "analysis/GaborAnalyzer.h"
#include "analysis/SegmentAggregation.h"
#include "analysis/sections/AffinityGraph.h"
#include "analysis/sections/KMeans.h"
#include "analysis/chords/MatrixFile.h"
#include "analysis/sections/Mfcc.h"
#include "analysis/sections/SectionBeats.h"
#include "analysis/sections/SectionMatrix.h"
#include "analysis/sections/SpectralClustering.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Seven octaves of 36 bands each.
constexpr int cqtBands = 252;
constexpr int cqtBandsPerOctave = 36;

// Each mark records the seconds since the previous mark, or since construction, so entries are
// per-stage durations, not running totals.
class StageClock
{
public:
    explicit StageClock(std::vector<std::pair<std::string, double>>& stages)
        : m_stages(stages)
    {
        m_stages.clear();
    }
    void mark(const char* stage)
    {
        const auto now = std::chrono::steady_clock::now();
        m_stages.emplace_back(stage, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
    }

private:
    // A reference: the vector must outlive the clock; process passes its stageSeconds member.
    std::vector<std::pair<std::string, double>>& m_stages;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

RowMatrix toEigen(const FloatMatrix& m)
{
    // Returning the Map as a RowMatrix copies the data into an owned matrix.
    return Eigen::Map<const RowMatrix>(m.data.data(), m.rows, m.cols);
}

// Rows are frames here, so filtering a column smooths one band over time; the column is gathered
// into a buffer because it is not contiguous.
void medianFilterColumns(FloatMatrix& matrix, int kernel)
{
    std::vector<float> column(static_cast<size_t>(matrix.rows));
    for (int c = 0; c < matrix.cols; ++c)
    {
        for (int r = 0; r < matrix.rows; ++r)
            column[static_cast<size_t>(r)] = matrix.at(r, c);
        medianFilter1d(column.data(), matrix.rows, kernel, column.data());
        for (int r = 0; r < matrix.rows; ++r)
            matrix.at(r, c) = column[static_cast<size_t>(r)];
    }
}
} // namespace

FloatMatrix SongSections_LSD::constantQMagnitudes(const std::vector<float>& samples, int32_t sampleRate, int hop)
{
    // MIDI note 24: 440 * 2^(-45 / 12) is about 32.70 Hz.
    const float lowest = static_cast<float>(440.0 * std::pow(2.0, (24 - 69) / 12.0));
    GaborAnalyzer::Parameters settings;
    settings.bandsPerOctave = cqtBandsPerOctave;
    // Frequencies go in as cycles per sample: 32.70 Hz at 22050 Hz is about 0.00148.
    settings.lowestFrequency = static_cast<double>(lowest) / sampleRate;
    settings.referenceFrequency = 440.0 / sampleRate;
    settings.overlap = 0.7;
    settings.maxError = 1e-5;
    FloatMatrix power;
    // Only whole hops count: 1,000,000 samples at hop 512 give 1953 columns.
    const int64_t columns = static_cast<int64_t>(samples.size()) / hop;
    int hopLog2 = 0;
    // hopLog2 ends as floor(log2 hop): 512 gives 9, 256 gives 8.
    while ((1 << (hopLog2 + 1)) <= hop)
        ++hopLog2;
    {
        // The block scope frees the analyser and its coefficients before the matrix is returned.
        GaborAnalyzer analyzer(settings);
        GaborAnalyzer::Coefficients coefficients;
        analyzer.analyze(samples.data(), static_cast<int64_t>(samples.size()), coefficients);
        const int bands = analyzer.bandpassBands();
        std::vector<float> render(static_cast<size_t>(bands) * static_cast<size_t>(columns));
        analyzer.renderMagnitudes(coefficients, hopLog2, 0, bands, columns, render.data(), columns);
        const int kept = std::min(bands, cqtBands);
        power.resize(static_cast<int32_t>(columns), cqtBands);
        // render holds bands x columns, band-major; bands are read in reverse, so output column 0
        // takes the last rendered band, and only the first min(bands, 252) columns are written.
        for (int64_t t = 0; t < columns; ++t)
            for (int b = 0; b < kept; ++b)
                power.at(static_cast<int32_t>(t), b)
                    = render[static_cast<size_t>(bands - 1 - b) * static_cast<size_t>(columns)
                             + static_cast<size_t>(t)];
    }
    return power;
}

void SongSections_LSD::harmonicDecibels(FloatMatrix& power, const std::string& dumpFolder)
{
    FloatMatrix h = power;
    // Smoothing over time (9 frames per band) keeps the harmonic part; the 41-band median across
    // each frame below keeps the percussive part.
    medianFilterColumns(h, 9);
    FloatMatrix p = power;
    for (int r = 0; r < p.rows; ++r)
        medianFilter1d(&p.at(r, 0), p.cols, 41, &p.at(r, 0));
    const bool dumps = !dumpFolder.empty();
    FloatMatrix harmonicMask, percussiveMask;
    if (dumps)
    {
        harmonicMask.resize(power.rows, power.cols);
        percussiveMask.resize(power.rows, power.cols);
    }
    const double tiny = static_cast<double>(1e-9f);
    FloatMatrix harmonic;
    harmonic.resize(power.rows, power.cols);
    for (size_t i = 0; i < power.data.size(); ++i)
    {
        const float hv = h.data[i], pv = p.data[i];
        float harmonicWeight = 0.0f, percussiveWeight = 0.0f;
        // Below 1e-10 both weights stay 0, so the harmonic output there is 0.
        if (std::max(hv, pv) >= 1e-10f)
        {
            const float h2 = hv * hv, p2 = pv * pv;
            // The percussive side counts 64 times here: with h equal to p the harmonic weight is
            // about 1/65 while the percussive one below is about 1/2, so the two masks need not
            // add to 1.
            harmonicWeight = static_cast<float>(static_cast<double>(std::fma(hv, hv, 5e-10f))
                                                / (static_cast<double>(h2) + 64.0 * static_cast<double>(p2) + tiny));
            percussiveWeight = static_cast<float>(static_cast<double>(std::fma(pv, pv, 5e-10f))
                                                  / (static_cast<double>(p2) + static_cast<double>(h2) + tiny));
        }
        harmonic.data[i] = harmonicWeight * power.data[i];
        if (dumps)
        {
            harmonicMask.data[i] = harmonicWeight;
            percussiveMask.data[i] = percussiveWeight;
        }
    }
    if (dumps)
    {
        writeMatrixFile(dumpFolder + "/origPower.mat", power);
        writeMatrixFile(dumpFolder + "/harmMask.mat", harmonicMask);
        writeMatrixFile(dumpFolder + "/percMask.mat", percussiveMask);
        writeMatrixFile(dumpFolder + "/harmMag.mat", harmonic);
        // The percussive magnitudes exist only for the dump.
        FloatMatrix percussive = percussiveMask;
        for (size_t i = 0; i < percussive.data.size(); ++i)
            percussive.data[i] *= power.data[i];
        writeMatrixFile(dumpFolder + "/percMag.mat", percussive);
    }
    float peak = -std::numeric_limits<float>::infinity();
    for (float& v : harmonic.data)
    {
        // 10 log10 of the squared magnitude plus 1e-10, so a zero becomes -100 dB; subtracting the
        // peak below puts the loudest element at 0 and every other at or below it.
        v = static_cast<float>(10.0 * std::log10(static_cast<double>(v * v) + 1e-10));
        peak = std::max(peak, v);
    }
    for (float& v : harmonic.data)
        v -= peak;
    // The caller's matrix is replaced by the harmonic decibels.
    power = std::move(harmonic);
}

int SongSections_LSD::process(const std::vector<float>& samples, int32_t sampleRate,
                              const std::vector<double>* beatTimes, int32_t beatsPerBar, int32_t minimumClusters,
                              int32_t maximumClusters, const Parameters* newParameters, float tempoBpm,
                              const Progress& progress, const std::string& debugFolder, bool writeDebugFiles)
{
    // True only when a callback exists and answers true.
    const auto stop = [&progress](int percent) { return progress && progress(percent); };
    if (beatTimes == nullptr || sampleRate <= 0)
        return 0;
    auto beats = finiteAscendingBeats(*beatTimes);
    // The filtered beats must reach 10 s.
    if (beats.empty() || beats.back() < 10.0)
        return 0;
    if (newParameters != nullptr)
        parameters = *newParameters;
    // Stored before validation, so a rejected range still remains in the members.
    minClusters = minimumClusters;
    maxClusters = maximumClusters;
    if (minClusters < 1 || maxClusters < minClusters)
        return 0;
    // Integer division first gives whole seconds: 1,000,000 samples at 44,100 Hz give 22 s.
    durationSeconds = static_cast<double>(static_cast<int64_t>(samples.size()) / sampleRate);
    if (parameters.filterLengthDivisor != 1)
    {
        const int d = parameters.filterLengthDivisor;
        for (int32_t* field :
             { &parameters.timeLagFilterLength, &parameters.recurrenceWidth, &parameters.eigenvectorFilterLength })
            *field = d == 0 ? 1 : ((*field / d) | 1);
    }
    // Clears stageSeconds; the first stage is timed from here.
    StageClock clock(stageSeconds);
    if (stop(10))
        return 0;
    const bool dumps = writeDebugFiles && !debugFolder.empty();
    const std::string dumpFolder = dumps ? debugFolder : std::string();
    // Frame rate is sampleRate / hop, about 86.13 frames per second at 44,100 Hz.
    const int hop = sampleRate == 11025 ? 256 : 512;

    FloatMatrix decibels = constantQMagnitudes(samples, sampleRate, hop);
    clock.mark("constant-Q");
    if (dumps)
        writeMatrixFile(debugFolder + "/power.mat", decibels);
    // Short-circuit: 30 is reported only when 20 did not stop the run.
    if (stop(20) || stop(30))
        return 0;
    harmonicDecibels(decibels, dumpFolder);
    clock.mark("masks");
    if (stop(50))
        return 0;

    // Frames of 4 * hop samples (2048 at hop 512), with the mel bands reaching the Nyquist
    // frequency.
    const auto mfccRows = computeMfcc(samples.data(), samples.data() + samples.size(), sampleRate, 4 * hop, hop,
                                      "reflect", parameters.melBandCount, sampleRate / 2, parameters.mfccCount);
    FloatMatrix mfcc;
    mfcc.resize(static_cast<int32_t>(mfccRows.size()),
                std::max(0, std::min(parameters.mfccCount, parameters.melBandCount)));
    for (int r = 0; r < mfcc.rows; ++r)
        std::copy(mfccRows[static_cast<size_t>(r)].begin(), mfccRows[static_cast<size_t>(r)].end(), &mfcc.at(r, 0));
    clock.mark("MFCC");
    if (stop(60))
        return 0;
    if (dumps)
    {
        WritePitchSpectrum(debugFolder + "/constQ.pspec", decibels, cqtBandsPerOctave,
                           static_cast<float>(hop) / static_cast<float>(sampleRate),
                           static_cast<float>(440.0 * std::pow(2.0, (24 - 69) / 12.0)), static_cast<float>(cqtBands));
        writeMatrixFile(debugFolder + "/mfcc.mat", mfcc);
    }

    // Intervals that start past the last frame would be rows of zeros, which
    // the cosine distance makes alike to every interval: such beats are left out.
    const int32_t frames = std::min(decibels.rows, mfcc.rows);
    const double frameRate = static_cast<double>(sampleRate) / hop;
    // Beats map to frames by rounding: 10.0 s at 86.13 frames per second is frame 861, dropped if
    // at or past the last frame.
    while (!beats.empty() && std::round(beats.back() * frameRate) >= frames)
        beats.pop_back();
    beatTimesToFrameIndices(beats, boundaryFrames, boundaryTimes, frameRate);
    if (boundaryFrames.empty())
        return 0;
    // Guarantees the first interval starts at frame 0 and time 0.
    if (boundaryFrames.front() != 0)
    {
        boundaryFrames.insert(boundaryFrames.begin(), 0);
        boundaryTimes.insert(boundaryTimes.begin(), 0.0);
    }
    // A closing boundary at the signal's duration, with frame index frames, lets the last interval
    // run to the final frame.
    if (durationSeconds > boundaryTimes.back())
    {
        boundaryTimes.push_back(durationSeconds);
        boundaryFrames.push_back(frames);
    }
    const int n = static_cast<int>(boundaryTimes.size()) - 1;
    // n intervals lie between n + 1 boundaries; at least 2 are needed.
    if (n < 2)
        return 0;

    ChromagramBand beatCqt, beatMfcc;
    syncFeaturesToBeats(decibels, beatCqt, boundaryFrames, parameters.cqtSyncByMean, 0, 1.0f);
    syncFeaturesToBeats(mfcc, beatMfcc, boundaryFrames, true, 0, 1.0f);
    if (dumps)
    {
        WriteChroma(debugFolder + "/constQ.beatchroma", beatCqt, boundaryTimes);
        WriteChroma(debugFolder + "/mfcc.beatchroma", beatMfcc, boundaryTimes);
    }
    // The frame-level features are released once the per-beat ones exist.
    decibels = {};
    mfcc = {};

    FloatMatrix distances;
    embeddedDistanceMatrix(beatCqt, std::max(1, parameters.embeddingLength), parameters.cosineDistance, distances);
    if (dumps)
        writeMatrixFile(debugFolder + "/ssm.mat", distances);
    FloatMatrix recurrence = recurrenceAffinity(distances, parameters.recurrenceWidth, parameters.neighbourCountRule);
    if (recurrence.rows < 2)
        return 0;
    // A true answer here skips only the lag filtering: the unfiltered recurrence is used and the
    // final check reports 90 instead of 95.
    const bool skippedFilter = stop(70);
    if (!skippedFilter)
    {
        if (dumps)
            writeMatrixFile(debugFolder + "/recurrances.mat", recurrence);
        // Rotated to lag form, median-filtered with a kernel of at least 1, and rotated back.
        shiftColumnsToLag(recurrence);
        if (dumps)
            writeMatrixFile(debugFolder + "/time-lag-recurrances.mat", recurrence);
        medianFilterRows(recurrence, std::max(1, parameters.timeLagFilterLength));
        if (dumps)
            writeMatrixFile(debugFolder + "/filtered.mat", recurrence);
        lagToRecurrence(recurrence);
        if (dumps)
            writeMatrixFile(debugFolder + "/unfiltered.mat", recurrence);
        // The answer is ignored: this call only reports progress.
        stop(75);
    }
    const auto path = pathSimilarity(beatMfcc);
    const FloatMatrix affinity = combineAffinities(recurrence, path, parameters.pathWeight);
    if (dumps)
        writeMatrixFile(debugFolder + "/combined.mat", affinity);
    clock.mark("affinity");

    SectionSpectralClustering clustering;
    // Asks for maxClusters eigenvectors; the solver keeps min(maxClusters, n).
    const bool decomposed = clustering.compute(toEigen(affinity), maxClusters);
    clock.mark("eigen");
    if (decomposed)
    {
        if (dumps)
            writeMatrixFile(debugFolder + "/eigenvectors.mat", clustering.eigenvectors);
        // Each eigenvector is median-filtered over the n intervals; medianFilter1d needs n >=
        // kernel / 2, so kernel 13 needs n >= 6.
        RowMatrix smoothed = clustering.eigenvectors;
        const int kernel = std::max(1, parameters.eigenvectorFilterLength);
        std::vector<float> column(static_cast<size_t>(n));
        for (Eigen::Index c = 0; c < smoothed.cols(); ++c)
        {
            for (int r = 0; r < n; ++r)
                column[static_cast<size_t>(r)] = smoothed(r, c);
            medianFilter1d(column.data(), n, kernel, column.data());
            for (int r = 0; r < n; ++r)
                smoothed(r, c) = column[static_cast<size_t>(r)];
        }
        if (dumps)
            writeMatrixFile(debugFolder + "/eigenvectors_smoothed.mat", smoothed);
        const int m = static_cast<int>(smoothed.cols());
        levelLabels = std::make_shared<Block2d<int>>();
        // One row per cluster count k from minClusters to maxClusters, at row k - minClusters,
        // with a label per interval.
        levelLabels->resize(maxClusters - minClusters + 1, n);
        for (int k = minClusters; k <= maxClusters; ++k)
        {
            // With fewer eigenvectors than k, k-means uses q = min(k, m) clusters on q columns.
            const int q = std::min(k, m);
            RowMatrix x = smoothed.leftCols(q);
            for (Eigen::Index r = 0; r < x.rows(); ++r)
            {
                // Rows are scaled to unit length; a zero row is left as it is.
                const float length = x.row(r).norm();
                x.row(r) /= length > 0.0f ? length : 1.0f;
            }
            const auto labels = kMeansCluster(x, q);
            std::copy(labels.begin(), labels.end(), &levelLabels->at(k - minClusters, 0));
        }
        clock.mark("k-means");
    }
    if (stop(skippedFilter ? 90 : 95))
        return 0;
    // levelLabels is set only when the decomposition succeeds, so otherwise it keeps what it held
    // before, null on a fresh analyser.
    if (levelLabels == nullptr || levelLabels->rows == 0)
        return 0;
    if (dumps)
    {
        writeMatrixFile(debugFolder + "/all_clusters.mat", *levelLabels);
        std::vector<float> times(boundaryTimes.begin(), boundaryTimes.end());
        WriteVector(debugFolder + "/beats.vec", times.data(), times.data() + times.size());
    }
    if (parameters.fuseLevels)
    {
        // A tempo that cannot be read is taken from the beats themselves.
        if (!(tempoBpm > 0.0f) || !std::isfinite(tempoBpm))
            tempoBpm = static_cast<float>(60.0 * (beats.size() - 1) / (beats.back() - beats.front()));
        const auto durations = levelMinimumDurations(levelLabels->rows, beatsPerBar, tempoBpm);
        reindexAndFuseLevels(*levelLabels, boundaryTimes, fusedLevels, durations,
                             dumps ? debugFolder + "/merged" : std::string());
        alignLevelBoundaries(fusedLevels);
        if (dumps)
            for (size_t i = 0; i < fusedLevels.size(); ++i)
                writeLevelFile(debugFolder + "/merged/alignfused_level" + std::to_string(i + 2) + ".sections",
                               fusedLevels[i]);
        clock.mark("levels");
    }
    return 1;
}
