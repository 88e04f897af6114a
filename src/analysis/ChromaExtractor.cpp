/*
 * Turns a mono signal into chroma features. The constructor settles the settings, frame step,
 * smoothing window, band weights and band profiles. computeFeatures then picks the tuning, builds
 * a constant-Q spectrogram at 11025 Hz and calls computeChroma, which writes one 12-value row per
 * frame and band into m_chroma. With beatSync it also builds beat boundaries and calls
 * computeBeatChroma, which aggregates those rows per segment into m_beatChroma and m_segmentTimes.
 * Progress is reported at fixed percentages, and a callback answering true stops the work with a
 * false result.
 */
#include "analysis/ChromaExtractor.h"

#include "analysis/AnalysisDumps.h"
#include "analysis/GaborConstQSpectrogram.h"
#include "analysis/SegmentAggregation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace
{
// Small positive value written where values are cut off or a frame is too quiet to normalise, so
// those entries stay just above zero instead of being exactly zero.
constexpr float tiny = 1e-13f;
// Half of the 11025 Hz analysis rate; maxFrequency is clamped to it in the constructor.
constexpr double maxAnalysedFrequency = 5512.5;

// True only when a callback is set and it asks to stop; an empty Progress never cancels.
bool report(const ChromaExtractor::Progress& progress, int percent)
{
    return progress && progress(percent);
}

// y[j] = sum_e w[e] x[j + n/2 - e] where the whole window fits; the edges
// copy the nearest computed value; a signal shorter than the window gives 0.
std::vector<float> sameLengthConvolution(const std::vector<float>& x, const std::vector<float>& w)
{
    const auto length = static_cast<int>(x.size());
    const auto n = static_cast<int>(w.size());
    std::vector<float> y(x.size(), 0.0f);
    // A signal shorter than the window, or an empty window, returns all zeros and skips the edge
    // copies below.
    if (length < n || n == 0)
        return y;
    // For n = 5: half 2, first 2, last length - 3, so x is read from j - 2 to j + 2, always inside
    // the signal. For n = 4: half 2, first 1, last length - 3, reading j - 1 to j + 2.
    const int half = n / 2;
    const int first = n - 1 - half;
    const int last = length - 1 - half;
    for (int j = first; j <= last; ++j)
    {
        float sum = 0.0f;
        for (int e = 0; e < n; ++e)
            sum += w[static_cast<size_t>(e)] * x[static_cast<size_t>(j + half - e)];
        y[static_cast<size_t>(j)] = sum;
    }
    // The edges are held at the first and last full-window values rather than padded with zeros.
    for (int j = 0; j < first; ++j)
        y[static_cast<size_t>(j)] = y[static_cast<size_t>(first)];
    for (int j = last + 1; j < length; ++j)
        y[static_cast<size_t>(j)] = y[static_cast<size_t>(last)];
    return y;
}
} // namespace

ChromaExtractor::ChromaExtractor(const ChromaParams& params, double tuningFrequency, float deviation)
    : m_params(params)
    , m_tuningFrequency(tuningFrequency)
    , m_deviation(deviation)
{
    // Defaults go in first, so the clamp and problem() see the final values. For example,
    // sampleRate 44100 gives a default maxFrequency of 22050, which is clamped to 5512.5.
    m_params.applyDefaults();
    m_params.maxFrequency = std::min(m_params.maxFrequency, static_cast<float>(maxAnalysedFrequency));
    // With unusable settings the constructor stops here, leaving the window, profiles and frame
    // rate empty. computeFeatures then prints m_problem and analyses nothing.
    m_problem = m_params.problem();
    if (!m_problem.empty())
        return;

    // The spectrogram steps by the power of two at or below the hop; the
    // frame rate follows the step, so times and frames agree.
    while (m_frameStep * 2 <= m_params.hop && m_frameStep < (1 << 29))
        m_frameStep *= 2;
    // Example: sampleRate 44100 and hop 4410 give a step of 4096 and about 10.77 frames per
    // second. The 1 << 29 limit in the loop keeps m_frameStep * 2 within int range.
    m_frameRate = static_cast<double>(m_params.sampleRate) / m_frameStep;

    // A Hamming window six semitones wide, for example 31 taps at 60 bins per octave. problem()
    // guarantees binsPerOctave is at least 12, so n is at least 7 and n - 1 is never zero. After
    // division by the sum the taps add up to 1, so convolving with the window gives a local
    // weighted mean.
    const int n = (m_params.binsPerOctave / 12) * 6 + 1;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.54 - 0.46 * std::cos(2.0 * M_PI * i / (n - 1));
        m_smoothingWindow.push_back(static_cast<float>(w));
        sum += w;
    }
    for (auto& w : m_smoothingWindow)
        w = static_cast<float>(w / sum);

    // The weights are scaled to sum to 1. problem() has already rejected a non-positive sum when
    // numBands is above 0, and with 0 bands both loops are skipped.
    double weightSum = 0.0;
    for (int i = 0; i < m_params.numBands; ++i)
        weightSum += m_params.bandWeights[i];
    for (int i = 0; i < m_params.numBands; ++i)
        m_params.bandWeights[i] /= weightSum;

    // Each profile holds one weight per note from minNote up to maxNote - 1, matching the pitch
    // index i that computeChroma uses.
    const int minNote = noteOf(m_params.minFrequency);
    const int maxNote = noteOf(m_params.maxFrequency);
    const int bands = m_params.numBands;
    for (int j = 0; j < bands; ++j)
    {
        std::vector<float> profile;
        // Band centres are spread evenly between notes 24 and 96. With 3 bands the centres are 42,
        // 60 and 78, and the width is round(7.5) = 8. A single band gets a flat profile of 1.
        const double centre = std::round(24.0 + 72.0 * (j + 1) / (bands + 1));
        const double width = std::round(30.0 / (bands + 1));
        for (int note = minNote; note < maxNote; ++note)
            profile.push_back(
                bands == 1 ? 1.0f
                           : static_cast<float>(std::exp(-(note - centre) * (note - centre) / (2.0 * width * width))));
        m_bandProfiles.push_back(std::move(profile));
    }
}

ChromaExtractor::~ChromaExtractor() = default;

// The constant puts 440 Hz at 69. For example, 100 Hz gives 43.35, which rounds to 43.
int ChromaExtractor::noteOf(double hz)
{
    return static_cast<int>(std::round(12.0 * std::log2(hz) - 36.376312));
}

bool ChromaExtractor::dumpsWanted() const
{
    // Dumps need debugDumps set to 1 and a non-empty absolute folder; a relative folder gives no
    // dumps.
    return m_params.debugDumps == 1 && !m_params.debugFolder.empty()
        && std::filesystem::path(m_params.debugFolder).is_absolute();
}

std::string ChromaExtractor::dumpBase() const
{
    // Uses m_name, so it is meaningful only after computeFeatures has set the name; callers append
    // a suffix per file.
    return (std::filesystem::path(m_params.debugFolder) / m_name).string();
}

bool ChromaExtractor::computeFeatures(const std::vector<double>& signal, const std::string& name,
                                      std::shared_ptr<const std::vector<double>> beatTimes, const Progress& progress,
                                      float tuningFrequency, float deviation)
{
    if (!m_problem.empty())
    {
        std::cerr << "ERROR: ChromaExtractor: unusable settings: " << m_problem << std::endl;
        return false;
    }
    m_name = name;
    // The signal is taken to be at 11025 Hz; this is reset on every call, whatever the constructor
    // had.
    m_sampleRate = 11025;
    // The given tuning is used only with useTuning set to 1, a finite positive frequency and a
    // finite deviation. Otherwise 440 Hz and 0 replace the values given to the constructor.
    if (m_params.useTuning == 1 && std::isfinite(tuningFrequency) && tuningFrequency > 0.0f && std::isfinite(deviation))
    {
        m_tuningFrequency = tuningFrequency;
        m_deviation = deviation;
    }
    else
    {
        m_tuningFrequency = 440.0;
        m_deviation = 0.0f;
    }
    // The two reports are made in order, and a stop answer to the first skips the second.
    if (report(progress, 5) || report(progress, 10))
        return false;

    // The band grid runs through the tuning frequency and its lowest band is
    // the lowest pitch as tuned, so that row B - 1 - i * K is pitch i. The
    // tuning is applied once, by the grid; shifting the rows as well would
    // move them a second time.
    const double lowestPitchHz
        = m_tuningFrequency * std::exp2((noteOf(m_params.minFrequency) - 69) / 12.0) * (1.0 + 1e-6);
    // Example: minFrequency 100 Hz gives note 43, so at 440 Hz tuning the lowest band is 440 *
    // 2^(-26/12), about 98.0 Hz, raised by one part in a million.
    m_spectrogram
        = std::make_unique<GaborConstQSpectrogram>(m_params.binsPerOctave, lowestPitchHz, m_tuningFrequency,
                                                   m_params.hop, static_cast<int64_t>(signal.size()), m_sampleRate);
    if (m_params.verbose == 1)
    {
        std::cout << "Tuning Estimate  : " << m_tuningFrequency << "\n"
                  << "minFrequency     : " << m_params.minFrequency << "\n"
                  << "maxFrequency     : " << m_params.maxFrequency << "\n"
                  << "Number of pitches: " << m_spectrogram->getNumBins() << "\n"
                  << "Hop              : " << m_params.hop << "\n"
                  << "bins per octave  : " << m_params.binsPerOctave << "\n"
                  << "Gamma            : " << m_params.gamma << std::endl;
    }
    m_spectrogram->analyse(signal, 0.0);

    if (report(progress, 20))
        return false;
    // Reads the spectrogram's magnitudes and fills m_chroma, and m_pitchSpectrum when debugDumps
    // is set.
    computeChroma();
    if (report(progress, 30))
        return false;

    // With numBands 0 the chroma is empty and no beat segments are built.
    if (m_params.beatSync == 1 && !m_chroma.empty())
    {
        const double duration = static_cast<double>(signal.size()) / m_sampleRate;
        std::vector<double> times;
        // A null beat list or one with only non-finite times leaves only 0 and the duration as
        // bounds, which makes a single segment. The times are used in the order given.
        if (beatTimes != nullptr)
            for (double t : *beatTimes)
                if (std::isfinite(t))
                    times.push_back(t);
        // The bounds always start at 0 and end no earlier than the duration. Example: beats {0.5,
        // 1.0} with duration 1.6 become {0, 0.5, 1.0, 1.6}.
        if (times.empty() || times.front() != 0.0)
            times.insert(times.begin(), 0.0);
        if (times.back() < duration)
            times.push_back(duration);

        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back(times[i] - times[i - 1]);
        if (!gaps.empty())
        {
            std::sort(gaps.begin(), gaps.end());
            const size_t mid = gaps.size() / 2;
            // Example: times {0, 1.2, 2.4} give a median gap of 1.2 s and a tempo of 50. With
            // minWholeBeatTempo 60, each gap is split at its midpoint, giving {0, 0.6, 1.2, 1.8,
            // 2.4}.
            const double median = gaps.size() % 2 == 1 ? gaps[mid] : 0.5 * (gaps[mid - 1] + gaps[mid]);
            const double tempo = 60.0 / median;
            if (!(tempo >= m_params.minWholeBeatTempo))
            {
                std::vector<double> halved;
                for (size_t i = 0; i + 1 < times.size(); ++i)
                {
                    halved.push_back(times[i]);
                    halved.push_back(0.5 * (times[i] + times[i + 1]));
                }
                halved.push_back(times.back());
                times = std::move(halved);
            }
        }
        // Returns false only when the callback asks to stop.
        if (!computeBeatChroma(times, progress))
            return false;
    }
    // The final report at 40 can still cancel; otherwise the features are complete.
    return !report(progress, 40);
}

void ChromaExtractor::computeChroma()
{
    const FloatMatrix& spectrum = m_spectrogram->getMagnitudes();
    const int rows = spectrum.rows;
    const int frames = spectrum.cols;
    // Example: 60 bins per octave give 5 bins per semitone and h = 2.
    const int perSemitone = m_params.binsPerOctave / 12;
    const int h = m_params.binsPerOctave / 24;
    const int minNote = noteOf(m_params.minFrequency);
    const int maxNote = noteOf(m_params.maxFrequency);
    // Clamped so that an inverted note range gives no pitches instead of a negative size.
    const int pitches = std::max(maxNote - minNote, 0);
    const auto framePeriod = static_cast<float>(1.0 / m_frameRate);

    m_chroma.clear();
    for (int j = 0; j < m_params.numBands; ++j)
    {
        auto band = std::make_unique<ChromagramBand>();
        band->resize(frames, 12);
        band->hop = framePeriod;
        m_chroma.push_back(std::move(band));
    }
    // The matrix has pitches + 1 columns, of which only the first pitches are written, one row per
    // frame.
    if (m_params.debugDumps == 1)
    {
        m_pitchSpectrum = std::make_unique<FloatMatrix>();
        m_pitchSpectrum->resize(frames, pitches + 1);
    }

    // Triangular weights peak at k = h. For 5 bins they are 1/3, 2/3, 1, 2/3, 1/3; for 1 bin the
    // single weight is 1.
    std::vector<float> triangle(static_cast<size_t>(perSemitone));
    for (int k = 0; k < perSemitone; ++k)
        triangle[static_cast<size_t>(k)] = 1.0f - static_cast<float>(std::abs(k - h)) / static_cast<float>(h + 1);

    std::vector<float> p(static_cast<size_t>(pitches));
    std::vector<float> column(static_cast<size_t>(rows));
    for (int f = 0; f < frames; ++f)
    {
        for (int b = 0; b < rows; ++b)
            column[static_cast<size_t>(b)] = spectrum.at(b, f);
        for (int i = 0; i < pitches; ++i)
        {
            float sum = 0.0f;
            if (perSemitone >= 1)
            {
                // Row r is pitch i because the spectrogram keeps its lowest band in the last row.
                // The rows r + h down to r + h - perSemitone + 1 are summed around it, and rows
                // outside the matrix are skipped, so the lowest pitch gets only part of its
                // triangle.
                const int r = rows - 1 - i * perSemitone;
                for (int k = 0; k < perSemitone; ++k)
                {
                    const int row = r + h - k;
                    if (row >= 0 && row < rows)
                        sum += triangle[static_cast<size_t>(k)] * column[static_cast<size_t>(row)];
                }
            }
            p[static_cast<size_t>(i)] = sum;
        }

        // A value not above the threshold, NaN included, becomes tiny.
        if (m_params.applyThreshold == 1)
            for (auto& v : p)
                if (!(v > m_params.threshold))
                    v = tiny;

        // A frame whose energy is below 1e-5, or is NaN, is treated as silent: every pitch becomes
        // tiny and no normalisation runs.
        double energy = 0.0;
        for (float v : p)
            energy += static_cast<double>(v) * v;
        if (!(energy >= 1e-5))
            std::fill(p.begin(), p.end(), tiny);
        else if (m_params.standardise == 1)
        {
            const auto mean = sameLengthConvolution(p, m_smoothingWindow);
            std::vector<float> squares(p.size());
            for (size_t i = 0; i < p.size(); ++i)
                squares[i] = (p[i] - mean[i]) * (p[i] - mean[i]);
            const auto variance = sameLengthConvolution(squares, m_smoothingWindow);
            for (size_t i = 0; i < p.size(); ++i)
            {
                if (mean[i] < 5e-5f || variance[i] < 1e-8f)
                    p[i] = tiny;
                else if (p[i] > mean[i])
                    p[i] = (p[i] - mean[i]) / std::sqrt(variance[i]);
                else
                    p[i] = 0.0f;
            }
        }
        else
        {
            // L1 normalisation makes the values sum to 1. A total at or below 0.01 makes every
            // pitch tiny instead.
            double s = 0.0;
            for (float v : p)
                s += std::abs(v);
            if (s > 0.01)
                for (auto& v : p)
                    v = static_cast<float>(v / s);
            else
                std::fill(p.begin(), p.end(), tiny);
        }

        // Log compression. For example, gamma 100 turns 0.09 into log10(10) = 1, and tiny values
        // become close to 0.
        if (m_params.gamma > 0)
            for (auto& v : p)
                v = static_cast<float>(std::log10(1.0 + m_params.gamma * static_cast<double>(v)));

        // Each band weights every pitch by its profile and adds it into that pitch's class. The
        // double modulo keeps the class in 0 to 11 even for negative notes, and MIDI note 60 lands
        // on class 0, which is C. Each frame's 12 values are then normalised with normMode.
        for (int j = 0; j < m_params.numBands; ++j)
        {
            const auto& profile = m_bandProfiles[static_cast<size_t>(j)];
            float* row = &m_chroma[static_cast<size_t>(j)]->at(f, 0);
            for (int i = 0; i < pitches; ++i)
            {
                const int pitchClass = ((minNote + i) % 12 + 12) % 12;
                row[pitchClass] += profile[static_cast<size_t>(i)] * p[static_cast<size_t>(i)];
            }
            normaliseChroma(row, m_params.normMode);
        }
        // Stores the per-semitone values after normalisation and compression, as they entered the
        // folding.
        if (m_pitchSpectrum != nullptr)
            std::copy(p.begin(), p.end(), &m_pitchSpectrum->at(f, 0));
    }

    if (m_params.verbose == 1)
    {
        std::cout << "cqt    : " << rows << " x " << frames << "\n"
                  << "chroma : " << (m_chroma.empty() ? 0 : m_chroma[0]->rows) << " x 12" << std::endl;
    }
    // Writes the raw magnitudes, the per-semitone values when present, and one frame-chroma file
    // per band, all named from dumpBase.
    if (dumpsWanted())
    {
        const auto period = static_cast<float>(m_frameStep / static_cast<double>(m_sampleRate));
        const std::string base = dumpBase();
        WritePitchSpectrum(base + ".spec", spectrum, perSemitone, period, m_params.minFrequency, m_params.maxFrequency);
        if (m_pitchSpectrum != nullptr)
            WritePitchSpectrum(base + ".pspec", *m_pitchSpectrum, m_params.binsPerOctave, period, m_params.minFrequency,
                               m_params.maxFrequency);
        for (size_t j = 0; j < m_chroma.size(); ++j)
            WriteFrameChroma(base + "_" + std::to_string(j) + ".chroma", *m_chroma[j], period);
    }
}

bool ChromaExtractor::computeBeatChroma(const std::vector<double>& bounds, const Progress& progress)
{
    std::vector<int32_t> frameBounds;
    // beatTimesToFrameIndices turns the time bounds into frame indices at m_frameRate and also
    // fills m_segmentTimes.
    beatTimesToFrameIndices(bounds, frameBounds, m_segmentTimes, m_frameRate);
    const int32_t frames = m_chroma.empty() ? 0 : m_chroma[0]->rows;
    // The last bound is made to reach the frame count, so the final segment runs to the end of the
    // chroma.
    if (frameBounds.empty() || frameBounds.back() < frames)
        frameBounds.push_back(frames);
    // N bounds give N - 1 segments, so when there is one time per bound the trailing time is
    // dropped to leave one start time per segment.
    if (m_segmentTimes.size() == frameBounds.size())
        m_segmentTimes.pop_back();

    // One segment band per frame band. Each row aggregates the frames between two consecutive
    // bounds, as a mean or a median according to segmentMean, over segmentFraction of the segment.
    m_beatChroma.resize(m_chroma.size());
    for (size_t j = 0; j < m_chroma.size(); ++j)
    {
        auto band = std::make_unique<ChromagramBand>();
        band->times = m_segmentTimes;
        band->hop = m_chroma[j]->hop;
        syncFeaturesToBeats(*m_chroma[j], *band, frameBounds, m_params.segmentMean == 1, m_params.normMode,
                            m_params.segmentFraction);
        m_beatChroma[j] = std::move(band);
        if (dumpsWanted())
            WriteChroma(dumpBase() + "_" + std::to_string(j) + ".beatchroma", *m_beatChroma[j], m_segmentTimes);
        // The integer division stays 0 until the last band. For example, 3 bands report 30, 30 and
        // then 40.
        const int percent = 30 + 10 * (static_cast<int>(j + 1) / m_params.numBands);
        if (report(progress, percent))
            return false;
    }
    return true;
}
