/*
 * Tests the alert windows and the static helpers of AppLookAndFeel. Alert tests compare each
 * window against the one from the framework's LookAndFeel_V2, which is built by calling the base
 * createAlertWindow with an empty message and then adding the message as a text block. The fixture
 * makes the look and feel the default for each test and restores null afterwards. The helper tests
 * check marker label font heights, generated label colours, and chord symbol glyphs, whose
 * outlines are compared with DejaVu Sans glyphs by sampling both on a grid.
 */
#include "ui/look/AppLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
// Makes the look and feel the default for the test's lifetime, as the
// application does: alert windows take their fonts from the default.
class AlertsAndHelpers : public testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel(&lnf); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    std::unique_ptr<juce::AlertWindow> alert(const juce::String& message, juce::MessageBoxIconType icon)
    {
        // Two buttons, "Ok" and "Cancel", and no associated component; the caller owns the window.
        return std::unique_ptr<juce::AlertWindow>(
            lnf.createAlertWindow("Title", message, "Ok", "Cancel", {}, icon, 2, nullptr));
    }

    // The framework's own window for the same alert.
    std::unique_ptr<juce::AlertWindow> frameworkAlert(const juce::String& message, juce::MessageBoxIconType icon)
    {
        std::unique_ptr<juce::AlertWindow> window(
            lnf.juce::LookAndFeel_V2::createAlertWindow("Title", {}, "Ok", "Cancel", {}, icon, 2, nullptr));
        window->addTextBlock(message);
        return window;
    }

    // Returns the first TextEditor child, which holds the message text, or null when there is
    // none.
    static juce::Component* textBlock(juce::AlertWindow& window)
    {
        for (auto* child : window.getChildren())
            if (dynamic_cast<juce::TextEditor*>(child) != nullptr)
                return child;
        return nullptr;
    }

    AppLookAndFeel lnf;
};

// Share of a grid over the unit square on which both outlines agree.
double outlineAgreement(juce::Path a, juce::Path b)
{
    // Even-odd filling, so that contour direction (which font tools may
    // normalise) does not matter, only the outline itself.
    for (auto* p : { &a, &b })
    {
        // Scaling without keeping proportions (false) fits each outline to the unit square, so
        // only shape is compared, not size or position.
        p->applyTransform(p->getTransformToScaleToFit(0.0f, 0.0f, 1.0f, 1.0f, false));
        p->setUsingNonZeroWinding(false);
    }
    int same = 0;
    constexpr int n = 50;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // Samples the centre of each cell, so 50 by 50 gives 2500 points.
            const juce::Point<float> point((x + 0.5f) / n, (y + 0.5f) / n);
            same += a.contains(point) == b.contains(point);
        }
    // A share from 0 to 1; for example, 2450 matching points out of 2500 give 0.98.
    return same / double(n * n);
}

// Returns the outline of the first glyph the font gives for the character, or an empty path when
// it gives none.
juce::Path outlineOf(const juce::Font& font, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions(juce::String::charToString(character), glyphs, offsets);
    juce::Path path;
    if (!glyphs.isEmpty())
        font.getTypefacePtr()->getOutlineForGlyph(glyphs[0], path);
    return path;
}
} // namespace

TEST_F(AlertsAndHelpers, LongLinesWidenTheAlertUpToAFixedLimit)
{
    struct Case
    {
        juce::String message;
        int extra;
    };
    // The extra width is 4 pixels for each character beyond 55, capped at 320: 60 gives 20, 100
    // gives 180, 135 reaches 320. The third case shows that the longest line counts, not the total
    // length.
    const Case cases[] = {
        { juce::String::repeatedString("x", 55), 0 },
        { juce::String::repeatedString("x", 60), 20 },
        { "short\n" + juce::String::repeatedString("x", 60) + "\nshort", 20 },
        { juce::String::repeatedString("x", 100), 180 },
        { juce::String::repeatedString("x", 135), 320 },
        { juce::String::repeatedString("x", 200), 320 },
    };
    for (const auto& c : cases)
    {
        auto ours = alert(c.message, juce::MessageBoxIconType::NoIcon);
        auto framework = frameworkAlert(c.message, juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ(ours->getWidth() - framework->getWidth(), c.extra) << c.message.length();
        // Equal centres mean the window grows by the same amount on both sides.
        EXPECT_EQ(ours->getBounds().getCentreX(), framework->getBounds().getCentreX()) << c.message.length();
    }
}

TEST_F(AlertsAndHelpers, IconMovesTheTextAndEveryButtonTakesFocusOutline)
{
    auto ours = alert("Some text", juce::MessageBoxIconType::WarningIcon);
    auto framework = frameworkAlert("Some text", juce::MessageBoxIconType::WarningIcon);
    ASSERT_NE(textBlock(*ours), nullptr);
    ASSERT_NE(textBlock(*framework), nullptr);
    // With an icon our text starts at x 120, and the window widens by exactly the extra indent
    // over the framework's text position.
    EXPECT_EQ(textBlock(*ours)->getX(), 120);
    EXPECT_EQ(ours->getWidth() - framework->getWidth(), 120 - textBlock(*framework)->getX());

    int buttons = 0;
    for (auto* child : ours->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            ++buttons;
            // Every button must carry a true "HasFocus" property.
            EXPECT_TRUE(static_cast<bool>(button->getProperties()["HasFocus"])) << button->getButtonText();
        }
    EXPECT_EQ(buttons, 2);
}

TEST_F(AlertsAndHelpers, WarningAlertHasARedOutline)
{
    struct Case
    {
        juce::MessageBoxIconType icon;
        juce::uint32 outline;
    };
    for (const auto& c : { Case { juce::MessageBoxIconType::WarningIcon, 0xffda5151 },
                           Case { juce::MessageBoxIconType::QuestionIcon, 0xffd5d080 },
                           Case { juce::MessageBoxIconType::InfoIcon, 0xff54c4f1 } })
    {
        auto window = alert("Some text", c.icon);
        const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
        // The top-centre pixel lies on the outline; alpha is set to full before comparing, so only
        // red, green and blue must match.
        const auto pixel = image.getPixelAt(window->getWidth() / 2, 0);
        EXPECT_EQ(pixel.withAlpha(1.0f).getARGB(), c.outline);
    }
}

TEST(LookHelpers, MarkerLabelFontIsNineTenthsOfTheBoxWithinLimits)
{
    // Nine tenths of the box, kept between 12 and 100: 20 gives 18, 100 gives 90, 200 is capped at
    // 100, and 5 and 10 are raised to 12.
    const std::pair<int, float> cases[]
        = { { 5, 12.0f }, { 10, 12.0f }, { 20, 18.0f }, { 100, 90.0f }, { 200, 100.0f } };
    for (const auto& [box, height] : cases)
        EXPECT_FLOAT_EQ(AppLookAndFeel::getMarkerLabelFont(box).getHeight(), height) << box;
}

TEST(LookHelpers, LabelColoursAreSixteenOpaqueColoursAndLightenOverlaysWhite)
{
    AppLookAndFeel lnf;
    std::vector<juce::Colour> plain { juce::Colours::red, juce::Colours::green };
    // Both calls start from the same seed, so the lightened set can be compared entry by entry
    // with the plain one.
    std::srand(1234);
    AppLookAndFeel::generateLabelColours(lnf, false, plain);
    // Two entries go in and exactly 16 come out.
    ASSERT_EQ(plain.size(), 16u);
    std::set<juce::uint32> distinct;
    for (const auto& c : plain)
    {
        EXPECT_TRUE(c.isOpaque());
        distinct.insert(c.getARGB());
    }
    EXPECT_EQ(distinct.size(), 16u);

    std::vector<juce::Colour> lightened;
    std::srand(1234);
    AppLookAndFeel::generateLabelColours(lnf, true, lightened);
    ASSERT_EQ(lightened.size(), 16u);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(lightened[i], plain[i].overlaidWith(juce::Colours::white.withAlpha(juce::uint8(0x66)))) << i;
}

TEST(LookHelpers, ChordFaceCarriesTheFlatAndSharpOutlines)
{
    AppLookAndFeel lnf;
    const auto chordFont = lnf.getChordSymbolFont(100);
    juce::MemoryBlock data;
    // Reads DejaVu Sans from a fixed system path; the test stops here if the file is absent.
    ASSERT_TRUE(juce::File("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").loadFileAsData(data));
    const juce::Font dejaVu(juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize()));

    const auto flat = outlineOf(dejaVu, 0x266d);
    const auto sharp = outlineOf(dejaVu, 0x266f);
    ASSERT_FALSE(flat.isEmpty());
    // The face stores cubic curves where the source has quadratic ones, so
    // the outlines agree closely rather than exactly; other glyphs fall far short.
    EXPECT_GT(outlineAgreement(outlineOf(chordFont, 168), flat), 0.95);
    EXPECT_LT(outlineAgreement(outlineOf(chordFont, 168), sharp), 0.8);
    EXPECT_LT(outlineAgreement(outlineOf(chordFont, 168), outlineOf(dejaVu, 'b')), 0.9);
    EXPECT_GT(outlineAgreement(outlineOf(chordFont, 169), sharp), 0.98);
}
