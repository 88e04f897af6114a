#include "audio/CoverPalette.h"

#include <gtest/gtest.h>

namespace
{
// An image whose three leftmost columns are `edge` and whose remaining columns
// are split into vertical stripes of the body colours.
juce::Image makeImage(juce::Image::PixelFormat format, juce::Colour edge, std::vector<juce::Colour> body)
{
    juce::Image image(format, 30, 20, true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            image.setPixelAt(x, y, x < 3 ? edge : body[static_cast<size_t>((x - 3) * body.size() / 27)]);
    return image;
}

// The quantizer works on 5-bit channels: its colours lie within 8 of the
// picture's; alpha is exact.
void expectColourNear(uint32_t actual, uint32_t expected, const char* role)
{
    const juce::Colour a(actual), e(expected);
    EXPECT_EQ(a.getAlpha(), e.getAlpha()) << role;
    EXPECT_NEAR(a.getRed(), e.getRed(), 8) << role;
    EXPECT_NEAR(a.getGreen(), e.getGreen(), 8) << role;
    EXPECT_NEAR(a.getBlue(), e.getBlue(), 8) << role;
}

constexpr uint32_t white = 0xffffffffu;
constexpr uint32_t black = 0xff000000u;
}

TEST(CoverPaletteTest, PicksBackgroundAndContrastingRoles)
{
    struct Case
    {
        const char* name;
        juce::Image image;
        CoverPalette expected;
    };
    const auto red = juce::Colour(200, 30, 30);
    const auto grey = juce::Colour(128, 128, 128);
    const auto blue = juce::Colour(0, 0, 200);
    const Case cases[] = {
        { "no image", juce::Image(), { white, black, 0, 0, 0 } },
        // Grey is on the light side like the grey background: nothing stands out, all roles take the text colour.
        { "uniform grey",
          makeImage(juce::Image::RGB, grey, { grey }),
          { 0xff808080u, black, black, 0x99000000u, 0x99000000u } },
        // Transparent edges give no background colour: black, with white text.
        { "transparent edge",
          makeImage(juce::Image::ARGB, juce::Colours::transparentBlack, { juce::Colours::white }),
          { black, white, white, 0x99ffffffu, 0x99ffffffu } },
        // Dark single-channel pixels are skipped: no pixel at all.
        { "dark single channel",
          makeImage(juce::Image::SingleChannel, juce::Colour(0x64000000u), { juce::Colour(0x64000000u) }),
          { black, white, white, 0x99ffffffu, 0x99ffffffu } },
        // A dark blue background with one light colour: the roles after it repeat the first two at alpha 0x99.
        { "one contrasting colour",
          makeImage(juce::Image::RGB, blue, { juce::Colours::white, blue }),
          { 0xff0000c8u, white, white, 0x99ffffffu, 0x99ffffffu } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto palette = imageToPackedRgb(c.image);
        expectColourNear(palette.background, c.expected.background, "background");
        expectColourNear(palette.primary, c.expected.primary, "primary");
        expectColourNear(palette.secondary, c.expected.secondary, "secondary");
        expectColourNear(palette.detail, c.expected.detail, "detail");
        expectColourNear(palette.extra, c.expected.extra, "extra");
    }
}

TEST(CoverPaletteTest, TwoDistinctColoursFillPrimaryAndSecondary)
{
    // Dark red edge; white and yellow stand out from it, the red itself does not.
    const auto palette = imageToPackedRgb(
        makeImage(juce::Image::RGB, juce::Colour(200, 30, 30), { juce::Colours::white, juce::Colour(255, 255, 0) }));
    expectColourNear(palette.background, 0xffc81e1eu, "background");
    const bool whiteFirst = juce::Colour(palette.primary).getBlue() > 128;
    expectColourNear(palette.primary, whiteFirst ? white : 0xffffff00u, "primary");
    expectColourNear(palette.secondary, whiteFirst ? 0xffffff00u : white, "secondary");
    EXPECT_EQ(palette.detail, (palette.primary & 0xffffffu) | 0x99000000u);
    EXPECT_EQ(palette.extra, (palette.secondary & 0xffffffu) | 0x99000000u);
}

TEST(CoverPaletteTest, BackgroundSkipsNearWhiteAndNearBlackEdgeColours)
{
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    for (int y = 0; y < 10; ++y)
    {
        image.setPixelAt(0, y, juce::Colours::white);
        image.setPixelAt(1, y, juce::Colour(0, 0, 0));
        // Half transparent: taken un-premultiplied.
        image.setPixelAt(2, y, juce::Colour(uint8_t(40), uint8_t(160), uint8_t(60), uint8_t(200)));
        for (int x = 3; x < 10; ++x)
            image.setPixelAt(x, y, juce::Colours::white);
    }
    const auto background = juce::Colour(imageToPackedRgb(image).background);
    EXPECT_EQ(background.getAlpha(), 255);
    EXPECT_NEAR(background.getRed(), 40, 8);
    EXPECT_NEAR(background.getGreen(), 160, 8);
    EXPECT_NEAR(background.getBlue(), 60, 8);
}

TEST(CoverPaletteTest, CollectsColoursOfNonEmptyClustersInOrder)
{
    std::vector<ColourCluster> clusters(3);
    clusters[0].count = 5;
    clusters[0].red = 1;
    clusters[1].count = 0;
    clusters[1].red = 2;
    clusters[2].count = 1;
    clusters[2].red = 3;
    const auto colours = collectPaletteColours(clusters);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].red, 1);
    EXPECT_EQ(colours[1].red, 3);
}
