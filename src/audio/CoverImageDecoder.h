#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

// Decodes a cover picture taken from a file's tags. The bytes come from
// outside, so their size is capped: a picture that declares (or turns out to
// have) more pixels than any cover needs is refused before it is decoded or
// scaled, so a forged header cannot make us allocate gigabytes. Damaged or
// truncated data gives a null image, never a half-decoded one.
class CoverImageDecoder
{
public:
    static constexpr size_t maxEncodedBytes = 32 * 1024 * 1024;
    static constexpr int maxSide = 8192;
    static constexpr int64_t maxPixels = 24 * 1000 * 1000;

    // The decoded PNG, JPEG or GIF (its first frame), or a null image for bytes
    // that are not a whole picture of an allowed size.
    static juce::Image decode(const std::vector<uint8_t>& bytes);

    // Width and height from a PNG, JPEG or GIF header; nothing for other data.
    static std::optional<std::pair<int, int>> readDeclaredSize(const std::vector<uint8_t>& bytes);

    static bool isAllowedSize(int64_t width, int64_t height);
};
