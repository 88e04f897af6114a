#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A box of cells of the colour quantizer's histogram (5 bits per channel),
// with inclusive bounds per channel. Its pixel count and average colour are
// worked out when first asked for.
class ColourBox
{
public:
    static constexpr int bitsPerChannel = 5;
    static constexpr int cellsPerChannel = 1 << bitsPerChannel;
    static constexpr int cellCount = cellsPerChannel * cellsPerChannel * cellsPerChannel;

    using Histogram = std::vector<uint32_t>;

    struct Bounds
    {
        int32_t r1, r2, g1, g2, b1, b2;
        bool operator==(const Bounds&) const = default;
    };

    static int cellIndex(int red, int green, int blue) { return (red << 10) | (green << 5) | blue; }

    // The histogram must outlive the box.
    ColourBox(const Histogram& histogram, Bounds bounds);

    const Bounds& bounds() const { return m_bounds; }
    bool isEmpty() const;
    int32_t count() const;
    int64_t volume() const;

    // The pixels' average (each cell counts at its centre); for a box without
    // pixels the centre of its bounds.
    std::array<uint8_t, 3> averageColour() const;

    // Splits a box of at least two pixels at the median of its widest channel
    // (red before green before blue on equal widths). The second box may hold
    // no pixels. Throws std::runtime_error when no cut position exists.
    std::pair<ColourBox, ColourBox> medianCut() const;

private:
    const Histogram* m_histogram;
    Bounds m_bounds;
    mutable std::optional<int32_t> m_count;
    mutable std::optional<std::array<uint8_t, 3>> m_average;
};
