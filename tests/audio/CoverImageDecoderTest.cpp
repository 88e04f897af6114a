#include "audio/CoverImageDecoder.h"

#include "audio/AudioTestFiles.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> toVector(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    return { data, data + bytes.getSize() };
}

std::vector<uint8_t> encode(juce::ImageFileFormat& format, int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return toVector(out.getMemoryBlock());
}

void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
}

TEST(CoverImageDecoderTest, DecodesPicturesOfAllowedSize)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
    };
    const Case cases[] = {
        { "PNG", encode(png, 40, 30), 40, 30 },
        { "JPEG", encode(jpeg, 64, 48), 64, 48 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto declared = CoverImageDecoder::readDeclaredSize(c.bytes);
        ASSERT_TRUE(declared.has_value());
        EXPECT_EQ(*declared, std::make_pair(c.width, c.height));
        const auto image = CoverImageDecoder::decode(c.bytes);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
    }

    const std::vector<uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02 };
    EXPECT_EQ(CoverImageDecoder::readDeclaredSize(gif), std::make_pair(800, 600));
}

TEST(CoverImageDecoderTest, RefusesPicturesTooLargeOrNotPictures)
{
    juce::PNGImageFormat png;
    auto forged = encode(png, 40, 30);
    putBigEndian32(forged, 16, 100000); // the header now claims 100000 x 100000 pixels
    putBigEndian32(forged, 20, 100000);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "forged PNG header", forged },
        { "too wide", encode(png, CoverImageDecoder::maxSide + 1, 4) },
        { "empty", {} },
        { "not a picture", toVector(juce::MemoryBlock("just some text, not an image", 28)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CoverImageDecoder::decode(c.bytes).isValid());
    }

    EXPECT_TRUE(CoverImageDecoder::isAllowedSize(CoverImageDecoder::maxSide, 100));
    EXPECT_FALSE(CoverImageDecoder::isAllowedSize(CoverImageDecoder::maxSide, CoverImageDecoder::maxSide));
    EXPECT_FALSE(CoverImageDecoder::isAllowedSize(0, 10));
}
