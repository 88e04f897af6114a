/*
 * Builds a five-colour palette from a cover thumbnail and stores thumbnails on a track's info.
 * convertPixel reads each pixel, drops mostly transparent ones and dark single-channel ones, and
 * unpremultiplies partly transparent ones. The kept pixels go to quantizeColours, and
 * collectPaletteColours keeps the non-empty clusters in the quantizer's order. imageToPackedRgb
 * quantizes the three leftmost columns to pick the background, then the whole picture for up to
 * four colours that contrast with it. setCoverThumbnail removes a one-pixel frame before the
 * palette is taken.
 */
#include "audio/CoverPalette.h"

#include "audio/CoverImageDecoder.h"
#include "audio/MusicTrackInfo.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Luminance below this counts as dark; it decides both the text colour and which side of
// light/dark candidates must fall on.
constexpr double darkLuminance = 0.35;
// A candidate's contrast ratio with the background must be strictly above this to be chosen.
constexpr double minimumContrast = 1.6;

// A colour on the 0..1 scale.
struct Rgba
{
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;

    static Rgba fromPixel(const RgbPixel& p) { return { p.red / 255.0, p.green / 255.0, p.blue / 255.0, 1.0 }; }
    static Rgba fromArgb(uint32_t argb)
    {
        return { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                 ((argb >> 24) & 0xff) / 255.0 };
    }
};

uint32_t packOpaque(const RgbPixel& p)
{
    return 0xff000000u | (uint32_t(p.red) << 16) | (uint32_t(p.green) << 8) | p.blue;
}

uint32_t withAlpha(uint32_t argb, uint32_t alpha)
{
    return (argb & 0x00ffffffu) | (alpha << 24);
}

double luminance(const Rgba& c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// Ratio of the lighter to the darker luminance, each offset by 0.05, so it runs from 1 (equal) to
// 21 (white against black: 1.05 / 0.05).
double contrast(const Rgba& x, const Rgba& y)
{
    const double lx = luminance(x);
    const double ly = luminance(y);
    return (std::max(lx, ly) + 0.05) / (std::min(lx, ly) + 0.05);
}

// True when at least one channel, alpha included, differs by more than 0.25 (about 64 of 255).
bool isDistinct(const Rgba& x, const Rgba& y)
{
    return std::abs(x.r - y.r) > 0.25 || std::abs(x.g - y.g) > 0.25 || std::abs(x.b - y.b) > 0.25
        || std::abs(x.a - y.a) > 0.25;
}

bool isGreyish(const Rgba& c)
{
    // Only red is compared with green and with blue, each within 0.03.
    return std::abs(c.r - c.g) < 0.03 && std::abs(c.r - c.b) < 0.03;
}

bool bothGreyish(const Rgba& x, const Rgba& y)
{
    return isGreyish(x) && isGreyish(y);
}

// The pixel as the palette sees it, or nothing for pixels that are mostly
// transparent (or dark single-channel ones).
std::optional<RgbPixel> convertPixel(const juce::Image::BitmapData& data, int x, int y, juce::Image::PixelFormat format)
{
    const auto* p = data.getPixelPointer(x, y);
    switch (format)
    {
    case juce::Image::RGB:
    {
        const auto* rgb = reinterpret_cast<const juce::PixelRGB*>(p);
        return RgbPixel { rgb->getRed(), rgb->getGreen(), rgb->getBlue() };
    }
    case juce::Image::ARGB:
    {
        const auto* argb = reinterpret_cast<const juce::PixelARGB*>(p);
        const int alpha = argb->getAlpha();
        // Pixels under half opacity are left out of the palette entirely.
        if (alpha < 128)
            return std::nullopt;
        if (alpha == 255)
            return RgbPixel { argb->getRed(), argb->getGreen(), argb->getBlue() };
        // Reverses premultiplication, e.g. alpha 200 and stored red 100 give 100 * 255 / 200 =
        // 127; the min caps a stored value larger than alpha at 255.
        auto unpremultiply = [alpha](int v) { return static_cast<uint8_t>(std::min(v * 255 / alpha, 255)); };
        return RgbPixel { unpremultiply(argb->getRed()), unpremultiply(argb->getGreen()),
                          unpremultiply(argb->getBlue()) };
    }
    case juce::Image::SingleChannel:
    {
        const uint8_t v = *p;
        // A single-channel pixel is read as a grey level, and those below 128 are skipped like
        // transparent ones.
        if (v < 128)
            return std::nullopt;
        return RgbPixel { v, v, v };
    }
    case juce::Image::UnknownFormat:
    default:
        return std::nullopt;
    }
}

std::vector<RgbPixel> quantizedColours(const std::vector<RgbPixel>& pixels, unsigned int count)
{
    // quantizeColours throws on an empty range, so an empty pixel list yields no colours instead.
    if (pixels.empty())
        return {};
    return collectPaletteColours(quantizeColours(pixels.data(), pixels.data() + pixels.size(), count));
}
}

std::vector<RgbPixel> collectPaletteColours(const std::vector<ColourCluster>& clusters)
{
    std::vector<RgbPixel> colours;
    for (const auto& cluster : clusters)
        if (cluster.count != 0)
            colours.push_back({ cluster.red, cluster.green, cluster.blue });
    return colours;
}

CoverPalette imageToPackedRgb(const juce::Image& image)
{
    // An invalid image gives an opaque white background, opaque black primary, and zero (fully
    // transparent black) for the other three roles.
    if (!image.isValid())
        return { 0xffffffffu, 0xff000000u, 0, 0, 0 };

    const auto format = image.getFormat();
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const int width = image.getWidth();
    const int height = image.getHeight();

    // The background comes from the left edge, where the picture meets what is drawn beside it.
    std::vector<RgbPixel> pixels;
    for (int x = 0; x < std::min(width, 3); ++x)
        for (int y = 0; y < height; ++y)
            if (auto p = convertPixel(data, x, y, format))
                pixels.push_back(*p);

    const auto edgeColours = quantizedColours(pixels, 4);
    uint32_t background = 0xff000000u;
    if (!edgeColours.empty())
    {
        auto isExtreme = [](const RgbPixel& p)
        {
            const auto c = Rgba::fromPixel(p);
            const bool nearWhite = c.r > 0.91 && c.g > 0.91 && c.b > 0.91;
            const bool nearBlack = c.r < 0.09 && c.g < 0.09 && c.b < 0.09;
            return nearWhite || nearBlack;
        };
        const auto found = std::find_if_not(edgeColours.begin(), edgeColours.end(), isExtreme);
        // Takes the first edge colour that is not near white or near black, in quantizer order;
        // only when all are extreme does the first one win. With no edge pixels at all the
        // background stays opaque black.
        background = packOpaque(found != edgeColours.end() ? *found : edgeColours.front());
    }

    pixels.clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (auto p = convertPixel(data, x, y, format))
                pixels.push_back(*p);
    const auto candidates = quantizedColours(pixels, 10);

    const auto backgroundColour = Rgba::fromArgb(background);
    const bool darkBackground = luminance(backgroundColour) < darkLuminance;
    const uint32_t textColour = darkBackground ? 0xffffffffu : 0xff000000u;

    // Roles in the order they are filled: primary, secondary, detail, extra.
    std::vector<Rgba> chosen;
    std::vector<uint32_t> chosenPacked;
    for (const auto& candidate : candidates)
    {
        if (chosen.size() == 4)
            break;

        // Keep only colours on the other side of light/dark from the background.
        const uint8_t maxChannel = std::max({ candidate.red, candidate.green, candidate.blue });
        const uint8_t minChannel = std::min({ candidate.red, candidate.green, candidate.blue });
        const double saturation = maxChannel == 0 ? 0.0 : double(maxChannel - minChannel) / maxChannel;
        Rgba test = Rgba::fromPixel(candidate);
        // Near-grey candidates (saturation under 0.1, e.g. 128,128,128 gives 0) are retinted to
        // saturation 0.1 at the same brightness for the light/dark test only; the contrast and
        // distinctness checks below still use the untouched colour.
        if (saturation < 0.1)
        {
            const float hue = juce::Colour(candidate.red, candidate.green, candidate.blue).getHue();
            const auto tinted = juce::Colour::fromHSV(hue, 0.1f, static_cast<float>(maxChannel / 255.0), 1.0f);
            test = Rgba::fromArgb(tinted.getARGB());
        }
        // Skips a candidate on the same side of the dark threshold as the background.
        if ((luminance(test) < darkLuminance) == darkBackground)
            continue;

        const auto colour = Rgba::fromPixel(candidate);
        if (contrast(colour, backgroundColour) <= minimumContrast)
            continue;
        // A new colour must differ clearly from every colour already chosen, and two greyish
        // colours never both get a role.
        const bool fitsBesideChosen
            = std::all_of(chosen.begin(), chosen.end(),
                          [&](const Rgba& other) { return isDistinct(colour, other) && !bothGreyish(colour, other); });
        if (!fitsBesideChosen)
            continue;
        chosen.push_back(colour);
        chosenPacked.push_back(packOpaque(candidate));
    }

    CoverPalette palette;
    palette.background = background;
    // Missing primary or secondary roles fall back to the text colour: white on a dark background,
    // black on a light one.
    palette.primary = chosenPacked.size() > 0 ? chosenPacked[0] : textColour;
    palette.secondary = chosenPacked.size() > 1 ? chosenPacked[1] : textColour;
    // Missing detail and extra roles reuse primary and secondary at alpha 0x99 (153 of 255).
    palette.detail = chosenPacked.size() > 2 ? chosenPacked[2] : withAlpha(palette.primary, 0x99);
    palette.extra = chosenPacked.size() > 3 ? chosenPacked[3] : withAlpha(palette.secondary, 0x99);
    return palette;
}

int coverThumbnailWidth(const juce::Image& cover, int height)
{
    if (!cover.isValid() || cover.getHeight() <= 0)
        return 0;
    // Scales the width by height over cover height, truncated: a 600 by 300 cover at height 64
    // gives 128.
    const auto width = static_cast<int64_t>(static_cast<double>(cover.getWidth()) * height / cover.getHeight());
    // A very wide strip would scale up to an enormous thumbnail.
    return width > 0 && width <= CoverImageDecoder::maxSide ? static_cast<int>(width) : 0;
}

void setCoverThumbnail(MusicTrackInfo& info, const juce::Image& thumbnail)
{
    info.thumbnail = thumbnail;
    // The inner part is the thumbnail minus one pixel on every side; a thumbnail two pixels or
    // less in either dimension has no inner part, so the palette falls back to the invalid-image
    // colours.
    const int innerWidth = std::max(thumbnail.getWidth() - 2, 0);
    const int innerHeight = std::max(thumbnail.getHeight() - 2, 0);
    info.thumbnailInner
        = innerWidth > 0 && innerHeight > 0 ? thumbnail.getClippedImage({ 1, 1, innerWidth, innerHeight }) : juce::Image();
    info.palette = imageToPackedRgb(info.thumbnailInner);
}
