#pragma once

#include "audio/ColourQuantizer.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

struct MusicTrackInfo;

// Five colours to draw around a cover picture, as packed ARGB.
struct CoverPalette
{
    uint32_t background = 0;
    uint32_t primary = 0;
    uint32_t secondary = 0;
    uint32_t detail = 0;
    uint32_t extra = 0;

    bool operator==(const CoverPalette&) const = default;
};

// The palette of a (thumbnail-sized) picture: the background from its left
// edge, then up to four colours that stand out against that background.
CoverPalette imageToPackedRgb(const juce::Image& image);

// The colours of the quantizer's non-empty clusters, in its order.
std::vector<RgbPixel> collectPaletteColours(const std::vector<ColourCluster>& clusters);

// The width of a cover's thumbnail of the given height, keeping its aspect;
// 0 when there is no picture or the thumbnail would be absurdly wide.
int coverThumbnailWidth(const juce::Image& cover, int height);

// Stores the thumbnail with its inner part (a 1-pixel frame removed) and the
// palette taken from that inner part.
void setCoverThumbnail(MusicTrackInfo& info, const juce::Image& thumbnail);
