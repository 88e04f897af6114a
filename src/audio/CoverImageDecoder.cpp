#include "audio/CoverImageDecoder.h"

#include <algorithm>
#include <iterator>

namespace
{
int bigEndian16(const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}
int64_t bigEndian32(const uint8_t* p)
{
    return (int64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
int littleEndian16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

std::optional<std::pair<int, int>> jpegSize(const std::vector<uint8_t>& bytes)
{
    size_t pos = 2;
    while (pos + 4 <= bytes.size())
    {
        if (bytes[pos] != 0xff)
            return std::nullopt;
        const uint8_t marker = bytes[pos + 1];
        if (marker == 0xff)
        {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            pos += 2; // markers without a length
            continue;
        }
        const int length = bigEndian16(&bytes[pos + 2]);
        const bool isFrameHeader
            = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isFrameHeader)
        {
            if (pos + 9 > bytes.size())
                return std::nullopt;
            return std::make_pair(bigEndian16(&bytes[pos + 7]), bigEndian16(&bytes[pos + 5]));
        }
        if (length < 2)
            return std::nullopt;
        pos += 2 + static_cast<size_t>(length);
    }
    return std::nullopt;
}
}

bool CoverImageDecoder::isAllowedSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

std::optional<std::pair<int, int>> CoverImageDecoder::readDeclaredSize(const std::vector<uint8_t>& bytes)
{
    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (bytes.size() >= 24 && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin()))
    {
        const auto width = bigEndian32(&bytes[16]);
        const auto height = bigEndian32(&bytes[20]);
        return std::make_pair(static_cast<int>(std::min<int64_t>(width, INT32_MAX)),
                              static_cast<int>(std::min<int64_t>(height, INT32_MAX)));
    }
    if (bytes.size() >= 4 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return jpegSize(bytes);
    if (bytes.size() >= 10 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8')
        return std::make_pair(littleEndian16(&bytes[6]), littleEndian16(&bytes[8]));
    return std::nullopt;
}

juce::Image CoverImageDecoder::decode(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || bytes.size() > maxEncodedBytes)
        return {};
    if (const auto declared = readDeclaredSize(bytes); declared && !isAllowedSize(declared->first, declared->second))
        return {};

    auto image = juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
    if (!image.isValid() || !isAllowedSize(image.getWidth(), image.getHeight()))
        return {};
    return image;
}
