/*
 * Builds the affinity graph between beat intervals. recurrenceAffinity keeps mutual
 * nearest-neighbour links outside a diagonal band and maps their distances to exp(-d / sigma).
 * timeLagMedianFilter and medianFilterRows smooth such a matrix in place. pathSimilarity gives
 * weights between consecutive intervals from MFCC rows. combineAffinities mixes recurrence and
 * path weights into one symmetric matrix, deriving the mix from node degrees when no weight is
 * given.
 */
#include "analysis/sections/AffinityGraph.h"

#include "analysis/sections/SectionMatrix.h"
#include "analysis/sections/SpectralClustering.h"

#include <algorithm>
#include <cmath>

namespace
{
// A scale of exactly 0 (a silent stretch, identical features) would make
// every affinity NaN; such a graph is scaled by 1 instead.
float usableScale(float sigma)
{
    return sigma > 1e-12f ? sigma : 1.0f;
}
} // namespace

int neighbourCount(int rule, int width, int n)
{
    if (n < 2)
        return 0;
    int k = 2;
    // Example with n = 20 and width 3: rule -1 gives ceil(sqrt(15)) * 2 = 8, and rule -2 gives
    // ceil(2 * log2 20) + 1 = ceil(8.64) + 1 = 10.
    if (rule == -1)
        k = n <= 2 * width + 1 ? 2
                               : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n - 2 * width + 1))) * 2.0);
    else if (rule == -2)
        k = static_cast<int>(std::ceil(2.0 * std::log2(static_cast<double>(n)))) + 1;
    else if (rule >= 0)
        k = rule;
    return std::min(k, n - 1);
}

FloatMatrix recurrenceAffinity(FloatMatrix& distances, int width, int rule)
{
    const int n = distances.rows;
    const int k = neighbourCount(rule, width, n);
    FloatMatrix r;
    if (k < 1)
        return r;
    // Band pairs are set to the largest non-NaN distance so they sort last among each row's
    // neighbours; they are cleared again after selection.
    if (width != 0)
    {
        float largest = 0.0f;
        bool found = false;
        for (float v : distances.data)
            if (!std::isnan(v) && (!found || v > largest))
            {
                largest = v;
                found = true;
            }
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - width); j <= std::min(n - 1, i + width); ++j)
                distances.at(i, j) = largest;
    }
    r.rows = n;
    r.cols = n;
    // -1 marks an absent link; kept distances stay raw until the final mapping.
    r.data.assign(static_cast<size_t>(n) * static_cast<size_t>(n), -1.0f);
    std::vector<float> thresholds(static_cast<size_t>(n));
    std::vector<float> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        std::copy_n(&distances.at(i, 0), n, row.begin());
        // theta is the k-th smallest distance in row i; entries tied with it are kept too, so a
        // row can keep more than k links.
        std::nth_element(row.begin(), row.begin() + (k - 1), row.end());
        const float theta = row[static_cast<size_t>(k - 1)];
        thresholds[static_cast<size_t>(i)] = theta;
        for (int j = 0; j < n; ++j)
            if (distances.at(i, j) <= theta)
                r.at(i, j) = distances.at(i, j);
    }
    if (width != 0)
        for (int i = 0; i < n; ++i)
            for (int j = std::max(0, i - width); j <= std::min(n - 1, i + width); ++j)
                r.at(i, j) = -1.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (r.at(i, j) != r.at(j, i))
                r.at(i, j) = r.at(j, i) = std::min(r.at(i, j), r.at(j, i));
    // Index n / 2 is the upper median of the row thresholds, for example index 2 of 4.
    std::nth_element(thresholds.begin(), thresholds.begin() + n / 2, thresholds.end());
    const double sigma = usableScale(thresholds[static_cast<size_t>(n / 2)]);
    for (float& v : r.data)
        v = v >= 0.0f ? static_cast<float>(std::exp(-static_cast<double>(v) / sigma)) : 0.0f;
    return r;
}

void medianFilterRows(FloatMatrix& matrix, int kernel)
{
    for (int i = 0; i < matrix.rows; ++i)
        medianFilter1d(&matrix.at(i, 0), matrix.cols, kernel, &matrix.at(i, 0));
}

void timeLagMedianFilter(FloatMatrix& recurrence, int kernel)
{
    // The order matters: the filter runs along the rows of the lag-shifted matrix, and the result
    // is then shifted back.
    shiftColumnsToLag(recurrence);
    medianFilterRows(recurrence, kernel);
    lagToRecurrence(recurrence);
}

std::vector<float> pathSimilarity(const FloatMatrix& beatMfcc)
{
    const int n = beatMfcc.rows;
    if (n < 2)
        return {};
    // d[i] is the squared Euclidean distance between rows i and i + 1, so n rows give n - 1
    // weights.
    std::vector<float> d(static_cast<size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < beatMfcc.cols; ++c)
        {
            const float diff = beatMfcc.at(i, c) - beatMfcc.at(i + 1, c);
            sum += diff * diff;
        }
        d[static_cast<size_t>(i)] = sum;
    }
    // The median is taken on a copy so d keeps its order; index (n - 1) / 2 of the n - 1 values is
    // the upper median, for example index 2 of 4 when n = 5.
    auto sorted = d;
    const auto middle = sorted.begin() + static_cast<long>((n - 1) / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float s = 1.0f / usableScale(*middle);
    for (float& v : d)
        v = std::exp(-(v * s));
    return d;
}

FloatMatrix combineAffinities(const FloatMatrix& recurrence, const std::vector<float>& path, float weight)
{
    const int n = recurrence.rows;
    float mu = weight;
    // The negated test also sends a NaN weight into the derived branch.
    if (!(weight >= 0.0f))
    {
        float numerator = 0.0f, denominator = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // rec is node i's degree in the recurrence graph and p its degree in the path graph,
            // from one or two path weights; mu = sum p(p + rec) / sum (p + rec)^2.
            float rec = 0.0f;
            for (int j = 0; j < n; ++j)
                rec += recurrence.at(i, j);
            float p = 0.0f;
            if (n >= 2)
            {
                if (i > 0)
                    p += path[static_cast<size_t>(i - 1)];
                if (i < n - 1)
                    p += path[static_cast<size_t>(i)];
            }
            numerator += p * (p + rec);
            denominator += (p + rec) * (p + rec);
        }
        mu = numerator / denominator;
    }
    FloatMatrix a = recurrence;
    for (float& v : a.data)
        v *= mu;
    // path must hold n - 1 values; both first off-diagonal entries get the same value.
    for (int i = 0; i + 1 < n; ++i)
        a.at(i, i + 1) = a.at(i + 1, i) = (1.0f - mu) * path[static_cast<size_t>(i)];
    // After the off-diagonals are set equal on both sides, only differences coming from recurrence
    // are left, and each is resolved by the smaller value.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (a.at(i, j) != a.at(j, i))
                a.at(i, j) = a.at(j, i) = std::min(a.at(i, j), a.at(j, i));
    return a;
}
