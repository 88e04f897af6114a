#include "audio/CoverImageDecoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <iterator>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>

// JUCE's own loaders run on the system libpng/libjpeg here without a working
// error return, so damaged bytes from a tag crash the process inside them.
// PNG and JPEG therefore go straight to the libraries with error handling we
// control, and GIF (whose JUCE loader trusts every length and code in the
// file) through a bounds-checked decoder of our own. Every picture is
// measured before its pixels are allocated.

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

const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool startsWith(const std::vector<uint8_t>& bytes, const char* prefix, size_t length)
{
    return bytes.size() >= length && std::equal(prefix, prefix + length, bytes.begin());
}
bool isPng(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= sizeof(pngSignature)
        && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin());
}
bool isJpeg(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}
bool isGif(const std::vector<uint8_t>& bytes)
{
    return startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6);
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

// Copies tightly packed 8-bit RGB or RGBA rows into a JUCE image, which keeps
// its alpha premultiplied.
juce::Image toImage(const uint8_t* pixels, int width, int height, bool hasAlpha)
{
    juce::Image image(hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    const size_t channels = hasAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * channels;
        for (int x = 0; x < width; ++x, source += channels)
        {
            auto* target = out.getPixelPointer(x, y);
            if (hasAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*>(target);
                pixel->setARGB(source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*>(target)->setARGB(0xff, source[0], source[1], source[2]);
            }
        }
    }
    return image;
}

//==============================================================================
// libpng's simplified reader catches its own errors and reports them in the
// return value, so a damaged file cannot jump out of our frames.
juce::Image decodePng(const std::vector<uint8_t>& bytes)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    struct Release
    {
        png_image& png;
        ~Release() { png_image_free(&png); }
    } release { png };

    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return {};
    if (!CoverImageDecoder::isAllowedSize(png.width, png.height))
        return {};

    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
        return {};
    return toImage(pixels.data(), static_cast<int>(png.width), static_cast<int>(png.height), hasAlpha);
}

//==============================================================================
// libjpeg reports errors by calling error_exit, which must not return. Ours
// longjmps back to the function that called into the library; those
// functions hold no objects with destructors, so the jump skips no cleanup.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf returnPoint;
};

// Far more scans than any encoder writes; a forged progressive file made of
// endless tiny scans would otherwise keep the reading thread busy for long.
constexpr int maxJpegScans = 1000;

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->returnPoint, 1);
}

void silence(j_common_ptr) { }

// The library only warns about missing or garbled entropy data and fills the
// gaps with grey; a cover like that is refused rather than shown broken.
// Harmless warnings (stray bytes between markers, unknown JFIF versions)
// still pass.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code)
    {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        jumpBack(info);
    default:
        ++info->err->num_warnings;
    }
}

void limitScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > maxJpegScans)
        jumpBack(info);
}

struct JpegDecompressor
{
    jpeg_decompress_struct info {};
    JpegErrorManager errors {};
    jpeg_progress_mgr progress {};

    JpegDecompressor()
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpBack;
        errors.base.output_message = silence;
        errors.base.emit_message = emitMessage;
        progress.progress_monitor = limitScans;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }

    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

bool readJpegHeader(JpegDecompressor& jpeg, const std::vector<uint8_t>& bytes)
{
    if (setjmp(jpeg.errors.returnPoint))
        return false;
    jpeg_create_decompress(&jpeg.info);
    jpeg.info.progress = &jpeg.progress;
    jpeg_mem_src(&jpeg.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&jpeg.info, TRUE);

    const bool isCmyk = jpeg.info.jpeg_color_space == JCS_CMYK || jpeg.info.jpeg_color_space == JCS_YCCK;
    jpeg.info.out_color_space = isCmyk ? JCS_CMYK : JCS_RGB;
    return true;
}

bool startJpegDecompress(JpegDecompressor& jpeg)
{
    if (setjmp(jpeg.errors.returnPoint))
        return false;
    jpeg_start_decompress(&jpeg.info);
    return true;
}

// Reads every row as 8-bit RGB into pixels (width * height * 3 bytes). The
// end of the file is not read: once every row is there the picture is whole.
bool readJpegRows(JpegDecompressor& jpeg, uint8_t* pixels, uint8_t* cmykRow)
{
    if (setjmp(jpeg.errors.returnPoint))
        return false;
    const size_t width = jpeg.info.output_width;
    while (jpeg.info.output_scanline < jpeg.info.output_height)
    {
        uint8_t* rgb = pixels + jpeg.info.output_scanline * width * 3;
        JSAMPROW row = cmykRow != nullptr ? cmykRow : rgb;
        if (jpeg_read_scanlines(&jpeg.info, &row, 1) != 1)
            return false;
        if (cmykRow == nullptr)
            continue;
        // Adobe's writers store CMYK inverted (255 = no ink), others store the ink.
        const bool inverted = jpeg.info.saw_Adobe_marker;
        auto light = [inverted](uint8_t value) { return inverted ? int(value) : 255 - value; };
        for (size_t x = 0; x < width; ++x)
        {
            const uint8_t* ink = cmykRow + x * 4;
            for (size_t c = 0; c < 3; ++c)
                rgb[x * 3 + c] = static_cast<uint8_t>((light(ink[c]) * light(ink[3]) + 127) / 255);
        }
    }
    return true;
}

juce::Image decodeJpeg(const std::vector<uint8_t>& bytes)
{
    JpegDecompressor jpeg;
    if (!readJpegHeader(jpeg, bytes))
        return {};
    if (!CoverImageDecoder::isAllowedSize(jpeg.info.image_width, jpeg.info.image_height))
        return {};
    if (!startJpegDecompress(jpeg))
        return {};

    const int width = static_cast<int>(jpeg.info.output_width);
    const int height = static_cast<int>(jpeg.info.output_height);
    const bool isCmyk = jpeg.info.out_color_space == JCS_CMYK;
    if (!CoverImageDecoder::isAllowedSize(width, height) || jpeg.info.output_components != (isCmyk ? 4 : 3))
        return {};

    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    std::vector<uint8_t> cmykRow(isCmyk ? static_cast<size_t>(width) * 4 : 0);
    if (!readJpegRows(jpeg, pixels.data(), isCmyk ? cmykRow.data() : nullptr))
        return {};
    return toImage(pixels.data(), width, height, false);
}

//==============================================================================
class GifCursor
{
public:
    explicit GifCursor(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }

    const uint8_t* take(size_t count)
    {
        if (count > m_bytes.size() - m_position)
            return nullptr;
        const auto* start = m_bytes.data() + m_position;
        m_position += count;
        return start;
    }

    // Appends the data of a chain of sub-blocks (length byte, then data,
    // ended by an empty block) to out, or just skips it when out is null.
    bool readSubBlocks(std::vector<uint8_t>* out)
    {
        for (;;)
        {
            const uint8_t* length = take(1);
            if (length == nullptr)
                return false;
            if (*length == 0)
                return true;
            const uint8_t* data = take(*length);
            if (data == nullptr)
                return false;
            if (out != nullptr)
                out->insert(out->end(), data, data + *length);
        }
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_position = 0;
};

// Expands GIF's variable-width LZW codes into colour indices until indices
// is full. Every code is checked against the table built so far, so a forged
// stream can neither read outside the table nor loop.
bool decodeGifLzw(const std::vector<uint8_t>& data, int minCodeSize, std::vector<uint8_t>& indices)
{
    constexpr int tableSize = 4096;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    std::array<uint16_t, tableSize> prefix {};
    std::array<uint8_t, tableSize> suffix {};
    std::array<uint8_t, tableSize + 1> stack {};

    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    int previous = -1;
    uint8_t first = 0;
    size_t bit = 0;
    const size_t bitCount = data.size() * 8;
    size_t written = 0;

    while (written < indices.size())
    {
        if (bit + static_cast<size_t>(codeSize) > bitCount)
            return false;
        int code = 0;
        for (int i = 0; i < codeSize; ++i, ++bit)
            code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;

        if (code == clearCode)
        {
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
            previous = -1;
            continue;
        }
        if (code == endCode)
            return false; // the picture stops before its last pixel
        if (previous < 0)
        {
            if (code >= clearCode)
                return false;
            first = static_cast<uint8_t>(code);
            indices[written++] = first;
            previous = code;
            continue;
        }
        if (code > nextCode)
            return false;

        size_t depth = 0;
        int current = code;
        if (code == nextCode)
        {
            stack[depth++] = first;
            current = previous;
        }
        // Each entry's prefix is an older entry, so this walk ends at a literal.
        while (current > endCode)
        {
            if (depth >= tableSize)
                return false;
            stack[depth++] = suffix[static_cast<size_t>(current)];
            current = prefix[static_cast<size_t>(current)];
        }
        first = static_cast<uint8_t>(current);
        stack[depth++] = first;

        if (nextCode < tableSize)
        {
            prefix[static_cast<size_t>(nextCode)] = static_cast<uint16_t>(previous);
            suffix[static_cast<size_t>(nextCode)] = first;
            ++nextCode;
            if (nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;

        while (depth > 0 && written < indices.size())
            indices[written++] = stack[--depth];
    }
    return true;
}

// The first picture of a GIF, at its own size; later frames are ignored.
juce::Image decodeGif(const std::vector<uint8_t>& bytes)
{
    GifCursor in(bytes);
    in.take(6);
    const uint8_t* screen = in.take(7);
    if (screen == nullptr)
        return {};

    auto readPalette = [&in](int flags, std::array<juce::PixelARGB, 256>& palette)
    {
        if ((flags & 0x80) == 0)
            return true;
        const int count = 2 << (flags & 7);
        const uint8_t* rgb = in.take(static_cast<size_t>(count) * 3);
        if (rgb == nullptr)
            return false;
        for (int i = 0; i < count; ++i, rgb += 3)
            palette[static_cast<size_t>(i)].setARGB(0xff, rgb[0], rgb[1], rgb[2]);
        return true;
    };

    // Indices beyond a short palette show as black, as in other viewers.
    std::array<juce::PixelARGB, 256> palette;
    palette.fill(juce::PixelARGB(0xff, 0, 0, 0));
    if (!readPalette(screen[4], palette))
        return {};

    int transparent = -1;
    for (;;)
    {
        const uint8_t* introducer = in.take(1);
        if (introducer == nullptr)
            return {};
        if (*introducer == 0x2c)
            break;
        if (*introducer != 0x21)
            return {}; // the trailer or garbage before any picture
        const uint8_t* label = in.take(1);
        if (label == nullptr)
            return {};
        std::vector<uint8_t> extension;
        if (!in.readSubBlocks(&extension))
            return {};
        if (*label == 0xf9 && extension.size() >= 4)
            transparent = (extension[0] & 1) != 0 ? extension[3] : -1;
    }

    const uint8_t* descriptor = in.take(9);
    if (descriptor == nullptr)
        return {};
    const int width = littleEndian16(descriptor + 4);
    const int height = littleEndian16(descriptor + 6);
    const bool interlaced = (descriptor[8] & 0x40) != 0;
    if (!CoverImageDecoder::isAllowedSize(width, height) || !readPalette(descriptor[8], palette))
        return {};

    const uint8_t* minCodeSize = in.take(1);
    if (minCodeSize == nullptr || *minCodeSize < 1 || *minCodeSize > 8)
        return {};
    std::vector<uint8_t> codes;
    in.readSubBlocks(&codes); // a missing end block is fine once every pixel is there

    std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!decodeGifLzw(codes, *minCodeSize, indices))
        return {};

    std::vector<int> rowOrder;
    rowOrder.reserve(static_cast<size_t>(height));
    if (interlaced)
    {
        for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = start; y < height; y += step)
                rowOrder.push_back(y);
    }
    else
    {
        for (int y = 0; y < height; ++y)
            rowOrder.push_back(y);
    }

    const bool hasAlpha = transparent >= 0;
    if (hasAlpha)
        palette[static_cast<size_t>(transparent)] = juce::PixelARGB(0, 0, 0, 0);
    std::vector<uint8_t> pixels(indices.size() * (hasAlpha ? 4 : 3));
    const size_t channels = hasAlpha ? 4 : 3;
    for (size_t row = 0; row < rowOrder.size(); ++row)
    {
        uint8_t* target = pixels.data() + static_cast<size_t>(rowOrder[row]) * static_cast<size_t>(width) * channels;
        const uint8_t* source = indices.data() + row * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x, target += channels)
        {
            const auto& colour = palette[source[x]];
            target[0] = colour.getRed();
            target[1] = colour.getGreen();
            target[2] = colour.getBlue();
            if (hasAlpha)
                target[3] = colour.getAlpha();
        }
    }
    return toImage(pixels.data(), width, height, hasAlpha);
}
}

bool CoverImageDecoder::isAllowedSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

std::optional<std::pair<int, int>> CoverImageDecoder::readDeclaredSize(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() >= 24 && isPng(bytes))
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

    juce::Image image;
    if (isPng(bytes))
        image = decodePng(bytes);
    else if (isJpeg(bytes))
        image = decodeJpeg(bytes);
    else if (isGif(bytes))
        image = decodeGif(bytes);

    if (!image.isValid() || !isAllowedSize(image.getWidth(), image.getHeight()))
        return {};
    return image;
}
