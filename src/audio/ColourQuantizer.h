#pragma once

#include "audio/ColourBox.h"
#include "audio/ColourBoxQueue.h"

#include <cstdint>
#include <vector>

// Modified median-cut quantization: reduces a picture's colours to a short
// list of representative ones. Stateless; safe on any thread.

struct RgbPixel
{
    uint8_t red, green, blue;
};
static_assert(sizeof(RgbPixel) == 3, "pixels are packed three-byte triples");

// One entry of the result: a box of the colour space, its pixel count and its colour.
struct ColourCluster
{
    ColourBox::Bounds bounds;
    int32_t count;
    uint8_t red, green, blue;
};

bool compareBoxesByCount(const ColourBox& a, const ColourBox& b);
bool compareBoxesByCountTimesVolume(const ColourBox& a, const ColourBox& b);

// One pass of splitting the queue's boxes until the box counter (from 1)
// reaches the target or 1000 boxes have been popped.
void splitBoxes(ColourBoxQueue& queue, double target);

// The clusters of the pixels in [first, last), largest count times volume
// first; callers keep those that hold pixels. Throws std::runtime_error
// ("Empty pixels when quantize") for an empty range.
std::vector<ColourCluster> quantizeColours(const RgbPixel* first, const RgbPixel* last, unsigned int colourCount);
