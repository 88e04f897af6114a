/*
 * Tests CoverImageDecoder on pictures built in memory. PNG and baseline JPEG come from JUCE's
 * writers, grey, CMYK and progressive JPEG come straight from libjpeg, and GIF comes from the
 * small writer here (Gif, lzwEncode, BitWriter). Each case is a byte vector passed to
 * readDeclaredSize, isAllowedSize or decode. Valid pictures must decode at their declared size
 * with pixels close to the source. Oversized pictures, non-pictures and damaged bytes must give an
 * invalid image. Damage is made by patching header fields in place, using the big-endian helpers
 * and offsets from findJpegMarker, by cutting files short, or by handing Gif hand-made LZW data.
 */
#include "audio/CoverImageDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <jpeglib.h>

namespace
{
// Copies a MemoryBlock's bytes into the vector type the decoder takes.
std::vector<uint8_t> toVector(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    return { data, data + bytes.getSize() };
}

// Encodes with a JUCE image writer into memory. The overload below encodes a blank RGB picture of
// a given size, for cases where only the size matters.
std::vector<uint8_t> encode(juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return toVector(out.getMemoryBlock());
}

std::vector<uint8_t> encode(juce::ImageFileFormat& format, int width, int height)
{
    return encode(format, juce::Image(juce::Image::RGB, width, height, true));
}

// Writes the low 16 bits of value high byte first, as JPEG header fields are stored. at + 1 must
// lie inside the vector.
void putBigEndian16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// Overwrites four bytes starting at at, most significant first: the byte order of PNG's IHDR width
// and height.
void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A picture where every pixel differs from its neighbours, so swapped
// channels, rows or lost alpha show.
juce::Image makeGradient(int width, int height, bool withAlpha)
{
    // Red is x * 6, green y * 8 and blue 255 - x * 3 - y * 2, with half alpha wherever x + y is a
    // multiple of 3. For 40 x 30 every channel stays within 0..255 (blue bottoms out at 80).
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8),
                                          static_cast<uint8_t>(255 - x * 3 - y * 2),
                                          static_cast<uint8_t>(withAlpha && (x + y) % 3 == 0 ? 128 : 255)));
    return image;
}

// Four flat quadrants: lossy JPEG keeps their colours well away from the edges.
const juce::Colour quadrantColours[]
    = { juce::Colour(230, 20, 20), juce::Colour(20, 200, 40), juce::Colour(30, 40, 220), juce::Colour(240, 240, 240) };

juce::Colour quadrantAt(int x, int y, int width, int height)
{
    // The x half adds 0 or 1 and the y half adds 0 or 2, giving 0 top-left, 1 top-right, 2
    // bottom-left and 3 bottom-right. For 64 x 48, pixel (40, 10) gets index 1, the green
    // quadrant.
    return quadrantColours[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
}

// Fully transparent pixels match whatever their colour.
bool isClose(juce::Colour want, juce::Colour got, int tolerance)
{
    if (want.getAlpha() == 0)
        return got.getAlpha() == 0;
    // Otherwise each of the four channels, alpha included, must lie within tolerance.
    return std::abs(want.getRed() - got.getRed()) <= tolerance
        && std::abs(want.getGreen() - got.getGreen()) <= tolerance
        && std::abs(want.getBlue() - got.getBlue()) <= tolerance
        && std::abs(want.getAlpha() - got.getAlpha()) <= tolerance;
}

juce::Image makeQuadrants(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, quadrantAt(x, y, width, height));
    return image;
}

// Writes a JPEG in a colour space JUCE's writer does not offer.
std::vector<uint8_t> writeJpeg(int width, int height, J_COLOR_SPACE space, int components,
                               const std::vector<uint8_t>& samples, bool progressive = false)
{
    // libjpeg's standard error manager ends the process on a fatal error rather than returning, so
    // these inputs must be ones libjpeg accepts.
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates and grows the buffer itself, so the buffer is released with
    // std::free after its bytes are copied.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // jpeg_set_defaults picks the stored colour space from in_color_space, so in_color_space must
    // be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Progressive mode writes an SOF2 (0xC2) frame header and several scans; the damage tests
    // search for both.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // Each row is width * components bytes, so samples must hold height such rows. The
        // const_cast is needed because JSAMPROW is a non-const pointer type.
        auto* row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * static_cast<size_t>(width * components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Returns the offset of the first 0xFF, marker byte pair. If there is none, a failure is recorded
// and 0 is returned.
size_t findJpegMarker(const std::vector<uint8_t>& bytes, uint8_t marker)
{
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == marker)
            return i;
    ADD_FAILURE() << "no JPEG marker " << int(marker);
    return 0;
}

//==============================================================================
// GIF writing, for pictures and for damage the decoder must catch.
class BitWriter
{
public:
    // Packs code least significant bit first, continuing where the previous code stopped, and
    // flushes each completed byte. Example: put(16, 5) then put(1, 5) gives m_bits 16 | 1 << 5 =
    // 48 and m_count 10, so byte 48 is written and 2 bits stay pending.
    void put(int code, int size)
    {
        m_bits |= static_cast<uint32_t>(code) << m_count;
        for (m_count += size; m_count >= 8; m_count -= 8, m_bits >>= 8)
            m_bytes.push_back(static_cast<uint8_t>(m_bits));
    }
    std::vector<uint8_t> finish()
    {
        // The final partial byte goes out with its unused high bits zero.
        if (m_count > 0)
            m_bytes.push_back(static_cast<uint8_t>(m_bits));
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    // Bits not yet written out, lowest first; fewer than 8 remain between calls.
    uint32_t m_bits = 0;
    int m_count = 0;
};

// A plain LZW encoder, clearing the table when it is full.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& indices, int minCodeSize)
{
    // With minCodeSize 4, the clear code is 16, the end code 17, the first new entry 18, and codes
    // start 5 bits wide.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    // Maps a (prefix code, next index) pair to the code of the string they form together.
    std::map<std::pair<int, int>, int> table;
    int nextCode = endCode + 1;
    int codeSize = minCodeSize + 1;
    BitWriter out;
    out.put(clearCode, codeSize);
    // indices must not be empty, because front() is read before the loop.
    int prefix = indices.front();
    for (size_t i = 1; i < indices.size(); ++i)
    {
        const int index = indices[i];
        if (const auto found = table.find({ prefix, index }); found != table.end())
        {
            prefix = found->second;
            continue;
        }
        // Emits the longest known string, then records that string plus the next index as a new
        // entry.
        out.put(prefix, codeSize);
        table[{ prefix, index }] = nextCode++;
        // At 4096 entries, the 12-bit limit, a clear code is sent at the current width and both
        // the table and the width reset. Long pictures therefore contain clears mid-stream.
        if (nextCode == 4096)
        {
            out.put(clearCode, codeSize);
            table.clear();
            nextCode = endCode + 1;
            codeSize = minCodeSize + 1;
        }
        else if (nextCode > (1 << codeSize))
        {
            // The width grows once nextCode passes 2^codeSize: starting from 5 bits, the sixth bit
            // is added when nextCode reaches 33.
            ++codeSize;
        }
        prefix = index;
    }
    // Flushes the pending string, then writes the end code.
    out.put(prefix, codeSize);
    out.put(endCode, codeSize);
    return out.finish();
}

// Describes a single-image GIF89a: write() builds the file and expected() builds the image a
// correct decoder should give. Fields left at 0 or empty fall back to values that fit the picture.
struct Gif
{
    int width = 0, height = 0;
    std::vector<juce::Colour> palette; // 2, 4, ... 256 entries
    int screenWidth = 0, screenHeight = 0; // 0: the picture's size
    int transparent = -1;
    bool interlaced = false;
    int minCodeSize = 0; // 0: fits the palette
    std::vector<uint8_t> lzw; // empty: encodes indices
    std::vector<uint8_t> indices; // row by row, top to bottom

    std::vector<uint8_t> write() const
    {
        // bits is the smallest exponent with 2^bits >= palette.size(), and at least 1: 16 colours
        // give 4 and 5 colours give 3.
        int bits = 1;
        while ((1 << bits) < static_cast<int>(palette.size()))
            ++bits;
        // GIF's LZW minimum code size is at least 2, so a two-colour palette still uses 2. A
        // nonzero minCodeSize overrides this, for building bad files.
        const int codeSize = minCodeSize != 0 ? minCodeSize : std::max(2, bits);

        std::vector<uint8_t> out { 'G', 'I', 'F', '8', '9', 'a' };
        // GIF stores 16-bit fields low byte first.
        auto put16 = [&out](int v)
        {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        put16(screenWidth != 0 ? screenWidth : width);
        put16(screenHeight != 0 ? screenHeight : height);
        // The packed byte declares a global colour table of 2^bits entries, followed by background
        // index and aspect ratio 0. The palette must have exactly that many entries for the
        // following offsets to hold.
        out.insert(out.end(), { static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0 });
        for (const auto& c : palette)
            out.insert(out.end(), { c.getRed(), c.getGreen(), c.getBlue() });
        // A graphic control extension with only the transparency flag set, naming the given index.
        if (transparent >= 0)
            out.insert(out.end(), { 0x21, 0xf9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0 });

        // Image descriptor at left 0, top 0, followed by the frame's own size, which may differ
        // from the screen size.
        out.insert(out.end(), { 0x2c, 0, 0, 0, 0 });
        put16(width);
        put16(height);
        out.push_back(interlaced ? 0x40 : 0);
        out.push_back(static_cast<uint8_t>(codeSize));

        std::vector<uint8_t> stored;
        if (interlaced)
        {
            // Interlaced rows are stored in four passes: every 8th row from 0, every 8th from 4,
            // every 4th from 2, then every 2nd from 1. For 11 rows that gives 0, 8, 4, 2, 6, 10,
            // 1, 3, 5, 7, 9.
            for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
                for (int y = start; y < height; y += step)
                    stored.insert(stored.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
        }
        else
        {
            stored = indices;
        }
        // Supplied lzw bytes are used as they are, in place of the encoder's output, to inject bad
        // code streams.
        const auto data = lzw.empty() ? lzwEncode(stored, codeSize) : lzw;
        // Data goes out in sub-blocks of at most 255 bytes, each led by its length: 600 bytes
        // become blocks of 255, 255 and 90.
        for (size_t at = 0; at < data.size(); at += 255)
        {
            const size_t length = std::min<size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(length));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        // A zero-length block ends the image data, and 0x3B ends the file.
        out.insert(out.end(), { 0, 0x3b });
        return out;
    }

    juce::Image expected() const
    {
        // Always ARGB, with the transparent index mapped to transparentBlack. Every index must be
        // a valid palette position.
        juce::Image image(juce::Image::ARGB, width, height, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const int index = indices[static_cast<size_t>(y * width + x)];
                image.setPixelAt(
                    x, y, index == transparent ? juce::Colours::transparentBlack : palette[static_cast<size_t>(index)]);
            }
        return image;
    }
};

// The same seed always yields the same indices, because juce::Random is seeded with it. colours
// should be a power of two for write() to be consistent.
Gif makeGif(int width, int height, int colours, uint32_t seed)
{
    Gif gif;
    gif.width = width;
    gif.height = height;
    for (int i = 0; i < colours; ++i)
        gif.palette.push_back(juce::Colour(static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                           static_cast<uint8_t>(i * 101)));
    // Runs and noise, so the encoder both grows long table entries and fills the table.
    juce::Random random(seed);
    for (int i = 0; i < width * height; ++i)
        gif.indices.push_back(
            static_cast<uint8_t>(random.nextInt(4) == 0 ? random.nextInt(colours) : (i / 7) % colours));
    return gif;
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
        // readDeclaredSize reads only the header and returns (width, height).
        const auto declared = CoverImageDecoder::readDeclaredSize(c.bytes);
        ASSERT_TRUE(declared.has_value());
        EXPECT_EQ(*declared, std::make_pair(c.width, c.height));
        const auto image = CoverImageDecoder::decode(c.bytes);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
    }

    // Just the signature and the logical screen size: 0x0320 = 800 and 0x0258 = 600, low byte
    // first.
    const std::vector<uint8_t> gif { 'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02 };
    EXPECT_EQ(CoverImageDecoder::readDeclaredSize(gif), std::make_pair(800, 600));
}

TEST(CoverImageDecoderTest, DecodedPixelsMatchThePicture)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    // Column x has grey value x * 8, up to 248 at column 31, matching greyImage below.
    std::vector<uint8_t> grey(32 * 24);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>((i % 32) * 8);
    juce::Image greyImage(juce::Image::RGB, 32, 24, true);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            greyImage.setPixelAt(x, y, juce::Colour::greyLevel(float(x * 8) / 255.0f));

    // CMYK JPEGs from Adobe's tools store ink inverted (255 = no ink) behind an Adobe marker.
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const auto colour = quadrantAt(x, y, 32, 32);
            // C, M and Y carry the quadrant's R, G and B, and K is 255. Under the inverted
            // convention that means no black ink, so the expected result is the quadrant colours
            // themselves.
            cmyk.insert(cmyk.end(), { colour.getRed(), colour.getGreen(), colour.getBlue(), 255 });
        }

    // Odd sizes make the interlace passes end part-way through their step.
    auto interlaced = makeGif(13, 11, 8, 2);
    interlaced.interlaced = true;
    auto transparent = makeGif(20, 10, 4, 3);
    // Index 2 becomes transparent, so this decoded image must have an alpha channel.
    transparent.transparent = 2;

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        juce::Image expected;
        int tolerance; // per channel; JPEG is lossy
        bool checkEdges; // JPEG blurs quadrant edges
        bool hasAlpha;
    };
    const Case cases[] = {
        { "PNG", encode(png, makeGradient(40, 30, false)), makeGradient(40, 30, false), 0, true, false },
        { "PNG with alpha", encode(png, makeGradient(40, 30, true)), makeGradient(40, 30, true), 2, true, true },
        { "JPEG", encode(jpeg, makeQuadrants(64, 48)), makeQuadrants(64, 48), 12, false, false },
        { "grey JPEG", writeJpeg(32, 24, JCS_GRAYSCALE, 1, grey), greyImage, 6, true, false },
        { "CMYK JPEG", writeJpeg(32, 32, JCS_CMYK, 4, cmyk), makeQuadrants(32, 32), 12, false, false },
        { "GIF filling the code table", makeGif(120, 100, 16, 1).write(), makeGif(120, 100, 16, 1).expected(), 0, true,
          false },
        { "interlaced GIF", interlaced.write(), interlaced.expected(), 0, true, false },
        { "GIF with a transparent colour", transparent.write(), transparent.expected(), 0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = CoverImageDecoder::decode(c.bytes);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getBounds(), c.expected.getBounds());
        EXPECT_EQ(image.hasAlphaChannel(), c.hasAlpha);
        int mismatches = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // For cases with checkEdges false, pixels within 6 of the middle row or column,
                // where the quadrants meet, are skipped.
                const bool nearEdge = std::abs(x - image.getWidth() / 2) < 6 || std::abs(y - image.getHeight() / 2) < 6;
                if (!c.checkEdges && nearEdge)
                    continue;
                const auto want = c.expected.getPixelAt(x, y);
                const auto got = image.getPixelAt(x, y);
                // Every mismatch is counted, but only the first three are reported.
                if (!isClose(want, got, c.tolerance) && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": want " << want.toDisplayString(true) << ", got "
                                  << got.toDisplayString(true);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(CoverImageDecoderTest, RefusesPicturesTooLargeOrNotPictures)
{
    juce::PNGImageFormat png;
    auto forged = encode(png, 40, 30);
    // Offsets 16 and 20 are IHDR's width and height: they follow the 8-byte signature, the 4-byte
    // chunk length and the 4-byte chunk type.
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

    // maxSide on one side passes but not on both, so the size limit is not only per side. A zero
    // side is refused.
    EXPECT_TRUE(CoverImageDecoder::isAllowedSize(CoverImageDecoder::maxSide, 100));
    EXPECT_FALSE(CoverImageDecoder::isAllowedSize(CoverImageDecoder::maxSide, CoverImageDecoder::maxSide));
    EXPECT_FALSE(CoverImageDecoder::isAllowedSize(0, 10));
}

// Damaged pictures from tags once crashed the program inside the image
// libraries; each must now come back as no picture.
TEST(CoverImageDecoderTest, DamagedPicturesGiveNoImage)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto goodPng = encode(png, makeGradient(40, 30, false));
    const auto goodJpeg = encode(jpeg, makeGradient(64, 48, false));
    const auto goodGif = makeGif(40, 30, 16, 4);

    auto cutPng = goodPng;
    // Dropping 20 bytes removes the 12-byte IEND chunk and the end of the chunk before it; the XOR
    // then alters a byte 6 from the new end.
    cutPng.resize(cutPng.size() - 20);
    cutPng[cutPng.size() - 6] ^= 0x5a;

    // Shorter than a PNG header, so no declared size stops it early.
    auto pngText = std::vector<uint8_t>(goodPng.begin(), goodPng.begin() + 8);
    for (const char ch : std::string("not a picture"))
        pngText.push_back(static_cast<uint8_t>(ch));

    auto badIhdrCrc = goodPng;
    // Byte 30 lies in IHDR's CRC, which occupies bytes 29 to 32, after the 13 data bytes that
    // start at 16.
    badIhdrCrc[30] ^= 0x01;

    // From the SOF0 marker: height at frame + 5 and width at frame + 7, after the marker, the
    // segment length and the precision byte. The first component's sampling byte is at frame + 11.
    const size_t frame = findJpegMarker(goodJpeg, 0xc0);
    auto zeroSampling = goodJpeg;
    zeroSampling[frame + 11] = 0x00; // the first component's sampling factors

    // Cut inside the compressed rows: libjpeg itself only warns and fills the rest with grey.
    const size_t scan = findJpegMarker(goodJpeg, 0xda);
    auto cutJpeg = goodJpeg;
    cutJpeg.resize(cutJpeg.size() / 2);
    // The halved file must extend well past the scan header, so the cut falls inside the
    // compressed data.
    ASSERT_GT(cutJpeg.size(), scan + 20);
    auto cutAfterScanHeader = goodJpeg;
    // This copy ends 20 bytes after the SOS marker, before almost all of the compressed data.
    cutAfterScanHeader.resize(scan + 20);

    // 16 bits per side: this is as large as a JPEG header can claim.
    auto hugeJpeg = goodJpeg;
    putBigEndian16(hugeJpeg, frame + 5, 65000);
    putBigEndian16(hugeJpeg, frame + 7, 65000);

    // A stray byte before the frame header stops the quick header scan but not
    // libjpeg, which skips it with a warning. The size must be refused before
    // decoding starts: a progressive reader allocates the whole picture up front.
    std::vector<uint8_t> rgb(64 * 48 * 3, 0x80);
    auto hiddenHugeJpeg = writeJpeg(64, 48, JCS_RGB, 3, rgb, true);
    const size_t progressiveFrame = findJpegMarker(hiddenHugeJpeg, 0xc2);
    putBigEndian16(hiddenHugeJpeg, progressiveFrame + 5, 65000);
    putBigEndian16(hiddenHugeJpeg, progressiveFrame + 7, 65000);
    // Inserting a byte shifts the marker on by one. The size fields were patched first, so they
    // move along with it.
    hiddenHugeJpeg.insert(hiddenHugeJpeg.begin() + static_cast<std::ptrdiff_t>(progressiveFrame), 0x00);
    // The quick header scan must fail here, so the refusal has to come from the decoding path
    // itself.
    ASSERT_FALSE(CoverImageDecoder::readDeclaredSize(hiddenHugeJpeg).has_value());

    // Repeating the last scan only draws warnings from libjpeg, so without a
    // limit such a file is read to its end however many scans it holds.
    auto manyScans = writeJpeg(64, 48, JCS_RGB, 3, rgb, true);
    size_t lastScan = 0;
    // lastScan ends at the final 0xFF 0xDA pair in the file.
    for (size_t at = 0; at + 1 < manyScans.size(); ++at)
        if (manyScans[at] == 0xff && manyScans[at + 1] == 0xda)
            lastScan = at;
    // scanCopy runs from the last scan to just before the closing two bytes, taken as the EOI
    // marker; that marker is re-added after the 1200 copies.
    const std::vector<uint8_t> scanCopy(manyScans.begin() + static_cast<std::ptrdiff_t>(lastScan), manyScans.end() - 2);
    manyScans.resize(manyScans.size() - 2);
    for (int i = 0; i < 1200; ++i)
        manyScans.insert(manyScans.end(), scanCopy.begin(), scanCopy.end());
    manyScans.insert(manyScans.end(), { 0xff, 0xd9 });

    auto bigGifFrame = goodGif;
    bigGifFrame.screenWidth = 10;
    bigGifFrame.screenHeight = 10;
    // The frame claims 65535 x 65535 on a 10 x 10 screen, while the stored indices still cover
    // only 40 x 30 pixels.
    bigGifFrame.width = 65535;
    bigGifFrame.height = 65535;

    auto badCodeSize = goodGif;
    // A minimum code size of 12 puts the clear code at 4096, past GIF's 12-bit code limit.
    badCodeSize.minCodeSize = 12;

    auto codeBeyondTable = goodGif;
    // Five bits is the starting code width for this 16-colour picture, whose clear code is 16.
    BitWriter codes;
    for (const int code : { 16, 1, 2, 300 }) // clear, two literals, then a code never defined
        codes.put(code, 5);
    codeBeyondTable.lzw = codes.finish();

    auto tooFewPixels = goodGif;
    // A valid stream covering only 100 of the 1200 pixels. 4 is the code size for the 16-colour
    // palette.
    tooFewPixels.lzw = lzwEncode({ goodGif.indices.begin(), goodGif.indices.begin() + 100 }, 4);

    auto cutGif = goodGif.write();
    // Halving the file ends the LZW blocks without their terminator and trailer.
    cutGif.resize(cutGif.size() / 2);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "PNG cut short with a flipped byte", cutPng },
        { "PNG signature then a few words", pngText },
        { "PNG with a bad IHDR checksum", badIhdrCrc },
        { "JPEG with zero sampling factors", zeroSampling },
        { "truncated JPEG", cutJpeg },
        { "JPEG cut just after its scan header", cutAfterScanHeader },
        { "JPEG claiming 65000 x 65000", hugeJpeg },
        { "JPEG claiming 65000 x 65000 behind a stray byte", hiddenHugeJpeg },
        { "progressive JPEG of 1200 scans", manyScans },
        { "zero length", {} },
        { "GIF frame larger than its screen and the caps", bigGifFrame.write() },
        { "GIF with an impossible code size", badCodeSize.write() },
        { "GIF with a code beyond the table", codeBeyondTable.write() },
        { "GIF ending before its last pixel", tooFewPixels.write() },
        { "truncated GIF", cutGif },
    };
    // The undamaged sources must decode, so every failure below comes from the damage.
    ASSERT_TRUE(CoverImageDecoder::decode(goodPng).isValid());
    ASSERT_TRUE(CoverImageDecoder::decode(goodJpeg).isValid());
    ASSERT_TRUE(CoverImageDecoder::decode(goodGif.write()).isValid());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CoverImageDecoder::decode(c.bytes).isValid());
    }
}
