/*
 * Splits a sequence of feature rows into sections and names them. computeSegments builds Euclidean
 * embedded distances, keeps mutual k-nearest neighbours as a recurrence matrix, turns it into lag
 * form, smooths it with a Gaussian, and takes novelty from the change between adjacent columns;
 * novelty peaks become boundaries. Each segment then gets a standardised correlation curve against
 * the whole sequence, curves are compared at their best alignment, and segments above a per-row
 * threshold share labels that nameSections turns into names. m_boundaries, m_times and m_names are
 * cleared first, so an early return or stop leaves them empty or filled only up to that stage.
 */
#include "analysis/sections/VTraSegment.h"

#include "analysis/chords/FilterRowsReflect.h"
#include "analysis/sections/SectionMatrix.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
// (x - mean) / sample standard deviation, in place; a block without spread
// (or of one value) becomes zeros.
void standardise(float* values, size_t count)
{
    if (count == 0)
        return;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += values[i];
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (size_t i = 0; i < count; ++i)
        squares += (values[i] - mean) * (values[i] - mean);
    if (!(squares > 0.0) || count < 2 || !std::isfinite(squares))
    {
        std::fill(values, values + count, 0.0f);
        return;
    }
    // scale is 1 / sample standard deviation: [1, 3] has mean 2 and squares 2, so it becomes
    // [-0.707, 0.707].
    const double scale = std::sqrt(static_cast<double>(count - 1) / squares);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>((values[i] - mean) * scale);
}
} // namespace

std::string VTraSegment::letterCode(int index)
{
    // 0 gives "A", 25 "Z", 26 "AA", 27 "AB", 52 "AAA".
    return std::string(static_cast<size_t>(index / 26), 'A') + static_cast<char>('A' + index % 26);
}

std::vector<std::string> VTraSegment::nameSections(const std::vector<int>& labels)
{
    const int count = static_cast<int>(labels.size());
    std::vector<std::pair<int, int>> counts; // label, segments; first appearance order
    for (int label : labels)
    {
        auto found = std::find_if(counts.begin(), counts.end(), [label](const auto& c) { return c.first == label; });
        if (found == counts.end())
            counts.emplace_back(label, 1);
        else
            ++found->second;
    }
    // Descending by segment count, ties in first-appearance order; the first two entries are the
    // frequent labels.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto isFrequent = [&counts](int label)
    {
        for (size_t i = 0; i < std::min<size_t>(2, counts.size()); ++i)
            if (counts[i].first == label)
                return true;
        return false;
    };
    const auto countOf = [&counts](int label)
    {
        for (const auto& c : counts)
            if (c.first == label)
                return c.second;
        return 0;
    };
    std::map<int, std::string> names;
    std::set<std::string> used;
    int counter = 0;
    std::string prefix;
    std::vector<std::string> result;
    for (int s = 0; s < count; ++s)
    {
        const int label = labels[static_cast<size_t>(s)];
        auto found = names.find(label);
        // A label is named at its first segment: a one-off label first is Intro, last is Outro,
        // elsewhere Break once Verse and Chorus are both used and Break is not; a repeated
        // frequent label becomes Verse, then Chorus; all others get letters.
        if (found == names.end())
        {
            const int c = countOf(label);
            std::string name;
            // counter advances only when letters are actually taken.
            const auto letters = [&] { return prefix + static_cast<char>('A' + counter++); };
            const bool verse = used.count("Verse") != 0, chorus = used.count("Chorus") != 0;
            if (c == 1 && s == 0)
                name = "Intro";
            else if (c == 1 && s == count - 1)
                name = "Outro";
            else if (c == 1)
                name = used.count("Break") == 0 && verse && chorus ? "Break" : letters();
            else if (!verse)
                name = isFrequent(label) ? "Verse" : letters();
            else
                name = !chorus && isFrequent(label) ? "Chorus" : letters();
            used.insert(name);
            found = names.emplace(label, name).first;
        }
        result.push_back(found->second);
        // After 26 letters the prefix grows, so the name after "Z" is "AA", then "AB".
        if (counter == 26)
        {
            prefix += 'A';
            counter = 0;
        }
    }
    return result;
}

void VTraSegment::computeSegments(const ChromaFeatureSet& features, const Progress& progress, double duration)
{
    const auto stop = [&progress](int percent) { return progress && progress(percent); };
    m_duration = duration;
    m_boundaries.clear();
    m_times.clear();
    m_names.clear();
    const int n = features.rows;
    const int columns = features.cols;
    const int m = std::max(1, m_embeddingLength);
    // More rows than m_minRows, and at least m + 1 as embeddedDistanceMatrix needs.
    if (static_cast<float>(n) <= m_minRows || n < m + 1 || columns <= 0)
        return;

    FloatMatrix d;
    embeddedDistanceMatrix(features, m, false, d);
    if (stop(10))
        return;

    FloatMatrix r;
    r.resize(n, n);
    // k neighbours per row, at least 1: a fraction of 0.04 with 200 rows gives 8.
    const int k = std::max(1, static_cast<int>(m_neighbourFraction * static_cast<float>(n)));
    std::vector<float> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        std::copy_n(&d.at(i, 0), n, row.begin());
        std::sort(row.begin(), row.end());
        // The k-th smallest distance; the diagonal's noDistance sorts last, and ties can admit
        // more than k neighbours.
        const float threshold = row[static_cast<size_t>(std::min(k, n) - 1)];
        for (int j = 0; j < n; ++j)
            if (d.at(i, j) <= threshold)
                r.at(i, j) = 1.0f;
        r.at(i, i) = 0.0f;
    }
    d = {};
    // Only mutual links survive: a pair linked one way only is cleared both ways.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (r.at(i, j) != r.at(j, i))
                r.at(i, j) = r.at(j, i) = 0.0f;
    shiftColumnsToLag(r);
    if (stop(20))
        return;

    int taps = std::min(static_cast<int>(std::lround(3.0f * m_smoothingLength + 1.0f)), n);
    // taps = round(3 * m_smoothingLength + 1), capped at n and forced odd: length 4 gives 13,
    // length 3 gives 10 then 11.
    taps |= 1;
    const int half = taps / 2;
    std::vector<float> kernel(static_cast<size_t>(taps));
    kernel[static_cast<size_t>(half)] = 1.0f;
    for (int i = 1; i <= half; ++i)
    {
        // The outer taps sit at 3 standard deviations, about exp(-4.5) = 0.011 before normalising;
        // with half = 0 the kernel is just [1].
        const double x = 3.0 * i / half;
        kernel[static_cast<size_t>(half + i)] = kernel[static_cast<size_t>(half - i)]
            = static_cast<float>(std::exp(-0.5 * x * x));
    }
    double kernelSum = 0.0;
    for (float v : kernel)
        kernelSum += v;
    for (float& v : kernel)
        v = static_cast<float>(v / kernelSum);
    filterRowsReflect(r, taps, kernel.data());
    if (stop(30))
        return;

    std::vector<float> novelty(static_cast<size_t>(n), 0.0f);
    // novelty[i] is the squared change between lag columns i and i + 1; the last entry stays 0.
    for (int i = 0; i + 1 < n; ++i)
    {
        float sum = 0.0f;
        for (int lag = 0; lag < n; ++lag)
        {
            const float diff = r.at(lag, i) - r.at(lag, i + 1);
            sum += diff * diff;
        }
        novelty[static_cast<size_t>(i)] = sum;
    }
    r = {};
    const auto [lowest, highest] = std::minmax_element(novelty.begin(), novelty.end());
    const float low = *lowest, range = *highest - *lowest;
    // Min-max scaling to [0, 1]; a flat curve becomes all zeros.
    for (float& v : novelty)
        v = range > 0.0f ? (v - low) / range : 0.0f;

    m_boundaries.push_back(0);
    const int q = static_cast<int>(2.0f * m_minRows);
    // Window of q = 2 * m_minRows rows: m_minRows 4 gives rows i - 4 to i + 3. A strict local
    // maximum is kept only if it is the window's first maximum; with q = 0 the empty range returns
    // its end, i, so every strict maximum is kept.
    const int a = q / 2, b = q - a;
    for (int i = 1; i <= n - 2; ++i)
    {
        const auto at = [&novelty](int j) { return novelty[static_cast<size_t>(j)]; };
        if (!(at(i) > at(i - 1) && at(i) > at(i + 1)))
            continue;
        const int from = std::max(0, i - a), to = std::min(i + b, n - 1);
        const auto peak = std::max_element(novelty.begin() + from, novelty.begin() + to) - novelty.begin();
        if (peak == i)
            m_boundaries.push_back(i);
    }
    // The last row always closes the final segment.
    if (m_boundaries.back() < n - 1)
        m_boundaries.push_back(n - 1);
    if (stop(40))
        return;

    const int segments = static_cast<int>(m_boundaries.size()) - 1;
    std::vector<std::vector<float>> curves(static_cast<size_t>(segments));
    std::vector<float> block, window;
    for (int s = 0; s < segments; ++s)
    {
        const int first = m_boundaries[static_cast<size_t>(s)];
        const int length = m_boundaries[static_cast<size_t>(s + 1)] - first;
        const size_t values = static_cast<size_t>(length) * static_cast<size_t>(columns);
        block.assign(features.data.begin() + static_cast<long>(first) * columns,
                     features.data.begin() + static_cast<long>(first) * columns + static_cast<long>(values));
        // The whole segment block is standardised as one set of values.
        standardise(block.data(), values);
        auto& curve = curves[static_cast<size_t>(s)];
        // One correlation per offset from 0 to n - length - 1, each window standardised like the
        // block; a segment of n - 1 rows gets one offset.
        for (int o = 0; o < n - length; ++o)
        {
            window.assign(features.data.begin() + static_cast<long>(o) * columns,
                          features.data.begin() + static_cast<long>(o) * columns + static_cast<long>(values));
            standardise(window.data(), values);
            float sum = 0.0f;
            for (size_t t = 0; t < values; ++t)
                sum += block[t] * window[t];
            curve.push_back(sum);
        }
        standardise(curve.data(), curve.size());
    }
    if (stop(70))
        return;

    std::vector<std::vector<float>> similarity(static_cast<size_t>(segments),
                                               std::vector<float>(static_cast<size_t>(segments)));
    for (int s = 0; s < segments; ++s)
    {
        for (int t = 0; t < segments; ++t)
        {
            const auto& cs = curves[static_cast<size_t>(s)];
            const auto& ct = curves[static_cast<size_t>(t)];
            // The shorter curve slides along the longer and the best dot product wins, never below
            // 0; choosing by size keeps the matrix symmetric.
            const auto& shorter = cs.size() < ct.size() ? cs : ct;
            const auto& longer = cs.size() < ct.size() ? ct : cs;
            float best = 0.0f;
            if (!shorter.empty())
                for (size_t shift = 0; shift <= longer.size() - shorter.size(); ++shift)
                {
                    float dot = 0.0f;
                    for (size_t i = 0; i < shorter.size(); ++i)
                        dot += shorter[i] * longer[shift + i];
                    best = std::max(best, dot);
                }
            similarity[static_cast<size_t>(s)][static_cast<size_t>(t)] = best;
        }
        auto& rowValues = similarity[static_cast<size_t>(s)];
        // Each row is standardised, so the threshold below is relative to that row.
        standardise(rowValues.data(), rowValues.size());
    }
    if (stop(80))
        return;

    std::vector<int> labels(static_cast<size_t>(segments), -1);
    for (int s = 0; s < segments; ++s)
    {
        const auto& rowValues = similarity[static_cast<size_t>(s)];
        // Half the segment's own standardised self-similarity.
        const float threshold = 0.5f * rowValues[static_cast<size_t>(s)];
        int running = s;
        for (int t = s; t < segments; ++t)
        {
            if (!(rowValues[static_cast<size_t>(t)] > threshold))
                continue;
            // Unlabelled segments take the running label; an already labelled one makes its label
            // the running one for the rest of the row.
            if (labels[static_cast<size_t>(t)] == -1)
                labels[static_cast<size_t>(t)] = running;
            else
                running = labels[static_cast<size_t>(t)];
        }
        // Labels given s in this pass are moved to the label met last.
        if (running != s)
            for (int t = s; t < segments; ++t)
                if (labels[static_cast<size_t>(t)] == s)
                    labels[static_cast<size_t>(t)] = running;
    }
    if (stop(90))
        return;

    const auto names = nameSections(labels);
    // Interior boundaries move to the window centre, 1 row for m = 3; the first and last stay.
    const int shift = (m - 1) / 2;
    for (size_t i = 1; i + 1 < m_boundaries.size(); ++i)
        m_boundaries[i] += shift;
    std::vector<float> times;
    for (int boundary : m_boundaries)
        times.push_back(static_cast<float>(features.times.empty()
                                               ? 0.0
                                               : features.times[static_cast<size_t>(
                                                   std::min(boundary, static_cast<int>(features.times.size()) - 1))]));
    // The final boundary time is the given duration.
    times.back() = static_cast<float>(duration);
    m_times = std::move(times);
    m_names = names;
}
