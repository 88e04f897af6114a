/*
 * A box of quantizer histogram cells with inclusive bounds, which sums its pixels and averages
 * their colour on first request and caches both, and which splits itself at a median into two
 * boxes over the same histogram.
 */
#include "audio/ColourBox.h"

#include <algorithm>
#include <stdexcept>

ColourBox::ColourBox(const Histogram& histogram, Bounds bounds)
    : m_histogram(&histogram)
    , m_bounds(bounds)
{
}

bool ColourBox::isEmpty() const
{
    return m_bounds.r1 > m_bounds.r2 || m_bounds.g1 > m_bounds.g2 || m_bounds.b1 > m_bounds.b2;
}

// Summed in 64 bits, narrowed once, and cached; the bounds never change, so the cache stays valid.
int32_t ColourBox::count() const
{
    if (!m_count)
    {
        int64_t sum = 0;
        if (!isEmpty())
            for (int r = m_bounds.r1; r <= m_bounds.r2; ++r)
                for (int g = m_bounds.g1; g <= m_bounds.g2; ++g)
                    for (int b = m_bounds.b1; b <= m_bounds.b2; ++b)
                        sum += (*m_histogram)[static_cast<size_t>(cellIndex(r, g, b))];
        m_count = static_cast<int32_t>(sum);
    }
    return *m_count;
}

// Counts cells, not pixels.
int64_t ColourBox::volume() const
{
    return static_cast<int64_t>(m_bounds.r2 - m_bounds.r1 + 1) * (m_bounds.g2 - m_bounds.g1 + 1)
        * (m_bounds.b2 - m_bounds.b1 + 1);
}

std::array<uint8_t, 3> ColourBox::averageColour() const
{
    if (m_average)
        return *m_average;

    // Each cell spans 8 of the 256 channel values, and a pixel counts at its cell's centre: cell
    // 25 stands for (25 + 0.5) * 8 = 204.
    constexpr double cellWidth = 1 << (8 - bitsPerChannel);
    double total = 0, redSum = 0, greenSum = 0, blueSum = 0;
    if (!isEmpty())
        for (int r = m_bounds.r1; r <= m_bounds.r2; ++r)
            for (int g = m_bounds.g1; g <= m_bounds.g2; ++g)
                for (int b = m_bounds.b1; b <= m_bounds.b2; ++b)
                {
                    const double h = (*m_histogram)[static_cast<size_t>(cellIndex(r, g, b))];
                    total += h;
                    redSum += h * (r + 0.5) * cellWidth;
                    greenSum += h * (g + 0.5) * cellWidth;
                    blueSum += h * (b + 0.5) * cellWidth;
                }

    std::array<uint8_t, 3> colour;
    if (total > 0)
    {
        const double scale = 1.0 / total;
        colour = { static_cast<uint8_t>(static_cast<int>(redSum * scale)),
                   static_cast<uint8_t>(static_cast<int>(greenSum * scale)),
                   static_cast<uint8_t>(static_cast<int>(blueSum * scale)) };
    }
    else
    {
        // The midpoint of lo * 8 and (hi + 1) * 8: bounds 0..31 give 128, and 31..31 give 252.
        const auto centre = [](int lo, int hi) { return static_cast<uint8_t>(4 * (lo + hi + 1)); };
        colour
            = { centre(m_bounds.r1, m_bounds.r2), centre(m_bounds.g1, m_bounds.g2), centre(m_bounds.b1, m_bounds.b2) };
    }
    m_average = colour;
    return colour;
}

std::pair<ColourBox, ColourBox> ColourBox::medianCut() const
{
    const int rw = m_bounds.r2 - m_bounds.r1 + 1;
    const int gw = m_bounds.g2 - m_bounds.g1 + 1;
    const int bw = m_bounds.b2 - m_bounds.b1 + 1;
    // Widths in cells; on ties red wins over green, and green over blue.
    const int channel = (rw >= gw && rw >= bw) ? 0 : (gw >= bw ? 1 : 2);

    auto first = m_bounds;
    auto second = m_bounds;
    int32_t* upperOfFirst = channel == 0 ? &first.r2 : channel == 1 ? &first.g2 : &first.b2;
    int32_t* lowerOfSecond = channel == 0 ? &second.r1 : channel == 1 ? &second.g1 : &second.b1;
    const int lo = *lowerOfSecond;
    const int hi = *upperOfFirst;

    // partial[v - lo]: pixels of the box whose chosen channel is at most v.
    std::vector<int64_t> partial(static_cast<size_t>(std::max(0, hi - lo + 1)), 0);
    int64_t running = 0;
    // Each value of the chosen channel is counted as a one-value slice of the box, accumulating
    // into partial.
    for (int v = lo; v <= hi; ++v)
    {
        auto slice = m_bounds;
        (channel == 0 ? slice.r1 : channel == 1 ? slice.g1 : slice.b1) = v;
        (channel == 0 ? slice.r2 : channel == 1 ? slice.g2 : slice.b2) = v;
        running += ColourBox(*m_histogram, slice).count();
        partial[static_cast<size_t>(v - lo)] = running;
    }
    const int64_t total = running;
    const auto partialAt
        = [&](int v) -> int64_t { return v < lo || v > hi ? 0 : partial[static_cast<size_t>(v - lo)]; };
    const auto lookaheadAt = [&](int v) -> int64_t { return v < lo || v > hi ? 0 : total - partialAt(v); };

    // The median is the first value whose cumulative count exceeds half: per-value counts 2, 1, 4,
    // 1 give partials 2, 3, 7, 8 and, with half 4, median 2.
    int median = lo;
    while (median <= hi && partialAt(median) <= total / 2)
        ++median;
    // A box holding no pixels has every partial at 0 <= 0, so it always ends here.
    if (median > hi)
        throw std::runtime_error("vbox1 not defined; shouldnt happen!");

    // Cut towards the middle of the longer side of the median.
    const int left = median - lo;
    const int right = hi - median;
    // With lo 0, hi 10 and median 3, left is 3 and right is 7, so d = min(9, int(3 + 3.5)) = 6:
    // the first box keeps 0..6 and the second 7..10.
    int d = left <= right ? std::min(hi - 1, static_cast<int>(median + right / 2.0))
                          : std::max(lo, static_cast<int>(median - 1 - left / 2.0));
    // d moves up past values with no pixels at or below them; when no pixels then lie above d, it
    // steps back down while the value below still has pixels at or below it.
    while (partialAt(d) == 0 && d <= hi)
        ++d;
    if (lookaheadAt(d) == 0)
        while (d - 1 >= lo && partialAt(d - 1) > 0)
            --d;

    *upperOfFirst = d;
    *lowerOfSecond = d + 1;
    // Both halves start with empty caches.
    return { ColourBox(*m_histogram, first), ColourBox(*m_histogram, second) };
}
