#pragma once

#include "audio/CoverPalette.h"
#include "audio/TrackTags.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>

// What the user interface shows about an audio file without opening it as a
// song: its tags, length and cover, with a thumbnail and colours for the cover.
struct MusicTrackInfo
{
    using Ptr = std::shared_ptr<MusicTrackInfo>;

    static constexpr int32_t statusRead = 0; // read, or nothing to read
    static constexpr int32_t statusCannotOpen = 1; // the tag library cannot open the file
    static constexpr int32_t statusFailed = 2; // reading ended with an exception

    juce::String path; // the requested file or folder
    int32_t status = statusRead;
    bool coverProcessed = false; // true once thumbnail and palette were made for this record
    TrackTags tags;
    juce::Image coverImage; // full size; null without a (valid) cover
    juce::Image thumbnail; // 100 pixels high
    juce::Image thumbnailInner; // the thumbnail less its outermost pixel, sharing its pixels
    CoverPalette palette;
    juce::String extraText;
};
