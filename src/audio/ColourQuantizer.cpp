/*
 * Reduces an RGB pixel range to colour clusters by median cut on a 32-level-per-channel histogram.
 * Boxes are split first in order of pixel count, then in order of count times volume; each
 * remaining box gives one cluster with its bounds, pixel count and average colour.
 */
#include "audio/ColourQuantizer.h"

#include <stdexcept>

bool compareBoxesByCount(const ColourBox& a, const ColourBox& b)
{
    return a.count() < b.count();
}

// Products are taken in 64 bits, since count times volume can pass the 32-bit range.
bool compareBoxesByCountTimesVolume(const ColourBox& a, const ColourBox& b)
{
    return static_cast<int64_t>(a.count()) * a.volume() < static_cast<int64_t>(b.count()) * b.volume();
}

void splitBoxes(ColourBoxQueue& queue, double target)
{
    constexpr int maxPops = 1000;
    // boxCounter starts at 1 on every call, so a call returns once target - 1 splits are done, or
    // after maxPops pops: a target of 12 ends after 11 splits.
    int boxCounter = 1;
    for (int pops = 1; pops <= maxPops && !queue.empty(); ++pops)
    {
        auto box = queue.pop();
        const auto count = box.count();
        // Empty boxes and single-pixel boxes are never cut, only put back.
        if (count == 0)
        {
            queue.push(std::move(box));
            continue;
        }
        if (count == 1)
        {
            queue.push(std::move(box));
            if (boxCounter >= target)
                return;
            continue;
        }
        auto [lower, upper] = box.medianCut();
        queue.push(std::move(lower));
        queue.push(std::move(upper));
        if (++boxCounter >= target)
            return;
    }
}

std::vector<ColourCluster> quantizeColours(const RgbPixel* first, const RgbPixel* last, unsigned int colourCount)
{
    if (first == nullptr || first >= last)
        throw std::runtime_error("Empty pixels when quantize");

    // Keeps the top 5 bits of each channel: red 200 falls in cell 25.
    constexpr int shift = 8 - ColourBox::bitsPerChannel;
    ColourBox::Histogram histogram(ColourBox::cellCount, 0);
    // Low bounds start above any cell and high bounds at 0, so the first pixel sets all six; the
    // input holds at least one pixel, so the range is never inverted.
    ColourBox::Bounds range { 1000000, 0, 1000000, 0, 1000000, 0 };
    for (auto* pixel = first; pixel != last; ++pixel)
    {
        const int r = pixel->red >> shift;
        const int g = pixel->green >> shift;
        const int b = pixel->blue >> shift;
        ++histogram[static_cast<size_t>(ColourBox::cellIndex(r, g, b))];
        range.r1 = std::min(range.r1, r);
        range.r2 = std::max(range.r2, r);
        range.g1 = std::min(range.g1, g);
        range.g2 = std::max(range.g2, g);
        range.b1 = std::min(range.b1, b);
        range.b2 = std::max(range.b2, b);
    }

    // First by count alone, so that the populous regions get cut; then by
    // count times volume, so that large sparse regions get cut as well.
    ColourBoxQueue byCount(compareBoxesByCount);
    byCount.push(ColourBox(histogram, range));
    splitBoxes(byCount, 0.75 * colourCount);

    ColourBoxQueue byCountTimesVolume(compareBoxesByCountTimesVolume);
    while (!byCount.empty())
        byCountTimesVolume.push(byCount.pop());
    // The second pass's target adds the number of boxes the first pass left.
    splitBoxes(byCountTimesVolume, static_cast<double>(colourCount) + static_cast<double>(byCountTimesVolume.size()));

    std::vector<ColourCluster> clusters;
    clusters.reserve(byCountTimesVolume.size());
    // Clusters come out largest count times volume first.
    while (!byCountTimesVolume.empty())
    {
        const auto box = byCountTimesVolume.pop();
        const auto colour = box.averageColour();
        clusters.push_back({ box.bounds(), box.count(), colour[0], colour[1], colour[2] });
    }
    return clusters;
}
