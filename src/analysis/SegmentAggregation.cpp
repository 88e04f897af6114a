/*
 * Turns beat times into frame bounds and condenses a frames-by-features matrix into one row per
 * beat segment. beatTimesToFrameIndices makes the bounds. syncFeaturesToBeats takes the mean or
 * median of each segment's frames and passes twelve-column rows through normaliseChroma.
 */
#include "analysis/SegmentAggregation.h"

#include <algorithm>
#include <cmath>

void beatTimesToFrameIndices(const std::vector<double>& times, std::vector<int32_t>& frameBounds,
                             std::vector<double>& keptTimes, double frameRate)
{
    // Only the last kept frame is compared, and skipped times leave it unchanged. With frameRate
    // 10, the times 0.51, 0.54 and 0.7 give frames 5 and 7, kept with the times 0.51 and 0.7. Both
    // outputs are appended to, not cleared.
    int64_t previous = -1;
    for (double t : times)
    {
        const double frame = std::round(t * frameRate);
        if (!std::isfinite(frame) || frame < -2147483648.0 || frame > 2147483647.0)
            continue;
        const auto k = static_cast<int64_t>(frame);
        if (k == previous)
            continue;
        frameBounds.push_back(static_cast<int32_t>(k));
        keptTimes.push_back(t);
        previous = k;
    }
}

void syncFeaturesToBeats(const FloatMatrix& source, FloatMatrix& destination, const std::vector<int32_t>& frameBounds,
                         bool useMean, int normMode, float segmentFraction)
{
    const int32_t columns = source.cols;
    const auto segments = frameBounds.size() < 2 ? 0 : static_cast<int32_t>(frameBounds.size() - 1);
    destination.resize(segments, columns);
    std::vector<float> scratch;
    scratch.reserve(100);
    std::vector<float> row(static_cast<size_t>(columns));

    for (int32_t i = 0; i < segments; ++i)
    {
        const int64_t a = frameBounds[static_cast<size_t>(i)];
        const int64_t b = frameBounds[static_cast<size_t>(i) + 1];
        int64_t start, end;
        if (segmentFraction >= 0.0f)
        {
            const double d = 0.5 - 0.5 * static_cast<double>(segmentFraction);
            // s frames are trimmed from each end. Example: bounds 10 and 20 at fraction 0.5 give d
            // = 0.25 and s = 2, so frames 12 ... 17 are used.
            const auto s = static_cast<int64_t>(d * static_cast<double>(b - a + 1));
            start = a + s;
            end = b - s;
            // A range that has closed up is reopened to one frame. Example: bounds 10 and 10 at
            // fraction 0 give s = 0, which leaves frame 10 alone.
            if (start == end)
            {
                if (s == 0)
                    end = start + 1;
                else
                    --start;
            }
        }
        else
        {
            if (a == b)
                continue;
            start = a;
            // Bounds in reverse order fall back to the single frame a.
            end = b < a ? a + 1 : b;
        }
        start = std::max<int64_t>(start, 0);
        end = std::min<int64_t>(end, source.rows);
        if (start >= end)
            continue;

        const auto n = static_cast<size_t>(end - start);
        for (int32_t c = 0; c < columns; ++c)
        {
            if (useMean)
            {
                float sum = 0.0f;
                for (int64_t f = start; f < end; ++f)
                    sum += source.at(static_cast<int32_t>(f), c);
                row[static_cast<size_t>(c)] = sum * (1.0f / static_cast<float>(n));
            }
            else
            {
                scratch.clear();
                for (int64_t f = start; f < end; ++f)
                    scratch.push_back(source.at(static_cast<int32_t>(f), c));
                // For an even n this picks the upper of the two middle values, so four frames give
                // the third smallest.
                std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n / 2), scratch.end());
                row[static_cast<size_t>(c)] = scratch[n / 2];
            }
        }
        // Only twelve-column rows are normalised; other widths are stored just as they were
        // aggregated.
        if (normMode != 0 && columns == 12)
            normaliseChroma(row.data(), normMode);
        std::copy(row.begin(), row.end(), destination.data.begin() + static_cast<std::ptrdiff_t>(i) * columns);
    }
}

void normaliseChroma(float* x, int normMode)
{
    if (normMode == 0)
        return;
    if (normMode < 0 || normMode > 4)
    {
        std::fill(x, x + 12, 0.0f);
        return;
    }
    double d = 0.0;
    if (normMode == 1)
        for (int i = 0; i < 12; ++i)
            d += std::abs(x[i]);
    else if (normMode == 2)
    {
        for (int i = 0; i < 12; ++i)
            d += static_cast<double>(x[i]) * x[i];
        d = std::sqrt(d);
    }
    else
    {
        const float lo = *std::min_element(x, x + 12);
        const float hi = *std::max_element(x, x + 12);
        for (int i = 0; i < 12; ++i)
            x[i] -= lo;
        // Mode 3 divides by the range, so values 1 ... 5 become 0 ... 1. Mode 4 divides by the
        // larger of the maximum before the shift and the minimum's magnitude.
        d = normMode == 3 ? static_cast<double>(hi) - lo : std::max<double>(hi, std::abs(lo));
    }
    if (d > 0.001)
        for (int i = 0; i < 12; ++i)
            x[i] = static_cast<float>(x[i] / d);
    else
        std::fill(x, x + 12, 0.0f);
}
