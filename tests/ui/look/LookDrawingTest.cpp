/*
 * Runs AppLookAndFeel drawing checks for each theme parameter: an empty parameter keeps the
 * built-in colours, and any other value loads that theme from the built-in resources into the
 * fixture's look and feel. Controls are painted either through a parent on a magenta backdrop or
 * straight into an image, then compared pixel by pixel or by the area that differs from the
 * backdrop. Each test detaches the look and feel from its components by setting it to nullptr
 * before they go out of scope. One test records glyph numbers through a subclassed software
 * renderer instead of reading pixels.
 */
#include "core/BuiltInResources.h"
#include "ui/controls/TempoSlider.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/AppTheme.h"
#include "ui/pitch/ComboBoxNoButton.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Each check renders real components through the look and feel with
// createComponentSnapshot, writes the picture as a PNG file and reads it back,
// and compares pixels with colours taken from the look and feel's own table.
// The table runs twice: with the built-in colours and with a built-in theme.

namespace
{
constexpr juce::uint32 backdrop = 0xffff00ff; // a colour no theme uses

// A parent that paints a known colour behind the control under test.
struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(backdrop)); }
};

juce::Image throughPng(const juce::Image& image)
{
    // Uses a fresh name in the home folder and deletes the file once it has been read back.
    const auto file = juce::File("~").getNonexistentChildFile("snapshot", ".png");
    {
        // The inner scope closes the stream, so the PNG is complete on disk before loadFrom reads
        // it.
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    auto read = juce::ImageFileFormat::loadFrom(file);
    file.deleteFile();
    return read;
}

// Renders the control on the backdrop and returns the control's pixels.
juce::Image render(juce::Component& control)
{
    Backdrop parent;
    // Makes the parent 4 pixels larger than the control's right and bottom edges, so the control
    // lies fully inside it.
    parent.setSize(control.getRight() + 4, control.getBottom() + 4);
    parent.addAndMakeVisible(control);
    // Only the control's bounds are captured, so the control's top-left corner is (0, 0) in the
    // returned image.
    auto picture = throughPng(parent.createComponentSnapshot(control.getBounds()));
    // Detaches the control so it does not keep a parent that is about to be destroyed.
    parent.removeChildComponent(&control);
    return picture;
}

// Gives the drawing a backdrop-filled ARGB image of the given size and returns it after the PNG
// round trip.
juce::Image renderInto(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(backdrop));
        draw(g);
    }
    return throughPng(image);
}

juce::uint32 at(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// The colour painted over the backdrop, within the renderer's rounding.
bool paintedOver(juce::uint32 pixel, juce::Colour colour)
{
    // Composites the colour, with its alpha, onto the opaque backdrop. Each RGB channel may differ
    // by up to 2, and the pixel's alpha is not compared.
    const auto expected = juce::Colour(backdrop).overlaidWith(colour);
    const auto p = juce::Colour(pixel);
    return std::abs(p.getRed() - expected.getRed()) <= 2 && std::abs(p.getGreen() - expected.getGreen()) <= 2
        && std::abs(p.getBlue() - expected.getBlue()) <= 2;
}

// Bounds of the pixels that differ from the backdrop.
juce::Rectangle<int> drawnArea(const juce::Image& image, juce::Rectangle<int> within)
{
    // Stays an empty rectangle when every pixel in within equals the backdrop.
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (at(image, x, y) != backdrop)
            {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                area = any ? area.getUnion(pixel) : pixel;
                any = true;
            }
    return area;
}

class LookDrawing : public testing::TestWithParam<const char*>
{
protected:
    // An empty parameter keeps the built-in colours. The assertion at the end makes sure the
    // loaded theme really changed controlPrimary compared with a fresh AppLookAndFeel.
    void SetUp() override
    {
        if (std::string(GetParam()).empty())
            return;
        const auto* entry = BuiltInResources::find(GetParam());
        ASSERT_NE(entry, nullptr);
        auto xml = juce::parseXML(juce::String::fromUTF8((const char*)entry->data, (int)entry->size));
        ASSERT_NE(xml, nullptr);
        AppTheme theme(lnf, {});
        ASSERT_TRUE(theme.loadFromXml(*xml));
        ASSERT_NE(lnf.findColour(AppLookAndFeel::controlPrimary).getARGB(),
                  AppLookAndFeel().findColour(AppLookAndFeel::controlPrimary).getARGB());
    }

    // Each test sets the control's look and feel back to nullptr before the test body ends.
    template <typename C> void use(C& control) { control.setLookAndFeel(&lnf); }

    juce::Colour table(int id) const { return lnf.findColour(id); }

    AppLookAndFeel lnf;
};

TEST_P(LookDrawing, OutlinedButtonIsFilledOnlyWhileHovered)
{
    juce::TextButton button("Outlined");
    use(button);
    button.setBounds(0, 0, 100, 30);
    // (6, 15) lies inside the button near its left edge. Without hover the backdrop must show
    // through there.
    EXPECT_EQ(at(render(button), 6, 15), backdrop);

    button.setState(juce::Button::buttonOver);
    // The hover fill is surface2 with controlPrimary at alpha 0x29 laid over it.
    const auto tint = table(AppLookAndFeel::surface2)
                          .overlaidWith(table(AppLookAndFeel::controlPrimary).withAlpha((juce::uint8)0x29));
    EXPECT_EQ(at(render(button), 6, 15), tint.getARGB());
    button.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, DisabledFillBecomesGreyOfItsBrightness)
{
    juce::TextButton button;
    use(button);
    button.setBounds(0, 0, 100, 30);
    button.setToggleState(true, juce::dontSendNotification);
    // The button's own colour is used, and disabled it must come out as the grey checked below.
    button.setColour(AppLookAndFeel::controlPrimary, juce::Colour(0xffceaf5a));
    button.setEnabled(false);
    EXPECT_EQ(at(render(button), 6, 15), 0xffb2b2b2u); // level 0.7: 178.5 rounds to the even 178
    button.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, ButtonTextStaysInsideItsIndentsAndIsUpperCasedUnlessAsked)
{
    juce::TextButton wide("Outlined", {});
    use(wide);
    // The caption is far wider than the 100-pixel button. Whatever gets drawn must stay inside the
    // indents.
    wide.setButtonText("WWWWWWWWWWWWWWWWWWWW WWWWWWWWWWW");
    wide.setBounds(0, 0, 100, 20);
    const auto text = drawnArea(render(wide), { 0, 0, 100, 20 });
    EXPECT_FALSE(text.isEmpty());
    // The 100x20 button with 3 pixels left clear on every side.
    EXPECT_TRUE(juce::Rectangle<int>(3, 3, 94, 14).contains(text)) << text.toString();

    auto picture = [&](const juce::String& name, const juce::String& caption)
    {
        juce::TextButton button(name);
        use(button);
        button.setButtonText(caption);
        button.setBounds(0, 0, 100, 30);
        auto image = render(button);
        button.setLookAndFeel(nullptr);
        return image;
    };
    auto same = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (at(a, x, y) != at(b, x, y))
                    return false;
        return true;
    };
    // With no name, "Play" is drawn upper-cased, so it looks like "PLAY" under the name "a-noUp-".
    // Under "a-noUp-", "Play" is drawn as given, so the two pictures differ.
    EXPECT_TRUE(same(picture("", "Play"), picture("a-noUp-", "PLAY")));
    EXPECT_FALSE(same(picture("a-noUp-", "Play"), picture("a-noUp-", "PLAY")));
    wide.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, ComboChevronAndTheButtonlessFont)
{
    juce::ComboBox withChevron;
    ComboBoxNoButton without;
    // Both boxes get the same bounds, so any differing pixel comes from the chevron alone.
    for (juce::ComboBox* box : { &withChevron, static_cast<juce::ComboBox*>(&without) })
    {
        use(*box);
        box->setBounds(0, 0, 200, 24);
    }
    const auto a = render(withChevron), b = render(without);
    juce::Rectangle<int> diff;
    bool any = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            if (at(a, x, y) != at(b, x, y))
            {
                diff = any ? diff.getUnion({ x, y, 1, 1 }) : juce::Rectangle<int>(x, y, 1, 1);
                any = true;
            }
    ASSERT_TRUE(any);
    // The 2-pixel stroke through (173, 10), (180, 15), (187, 10).
    EXPECT_GE(diff.getX(), 171);
    EXPECT_LE(diff.getRight(), 189);
    EXPECT_GE(diff.getY(), 8);
    EXPECT_LE(diff.getBottom(), 18);
    // A point just above the bottom corner of the chevron must differ between the two pictures.
    EXPECT_NE(at(a, 180, 14), at(b, 180, 14));

    without.setSize(100, 20);
    // The buttonless box at 20 pixels high must use a 13-point font.
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(without).getHeight(), 13.0f);
    withChevron.setLookAndFeel(nullptr);
    without.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, ScrollThumbIsHalfAlphaUntilHovered)
{
    juce::ScrollBar bar(true);
    use(bar);
    bar.setBounds(0, 0, 8, 100);
    bar.setRangeLimits(0.0, 100.0);
    bar.setCurrentRange(0.0, 50.0);
    const auto thumb = table(juce::ScrollBar::thumbColourId);
    const auto idle = render(bar);
    // The range shows the first half of the 100-pixel bar, so y 20 lies on the thumb. Idle, the
    // thumb is drawn at alpha 0x80 and not fully opaque.
    EXPECT_TRUE(paintedOver(at(idle, 4, 20), thumb.withAlpha((juce::uint8)0x80)));
    EXPECT_FALSE(paintedOver(at(idle, 4, 20), thumb));

    const auto hovered = renderInto(
        8, 100, [&](juce::Graphics& g) { lnf.drawScrollbar(g, bar, 0, 0, 8, 100, true, 0, 50, true, false); });
    EXPECT_TRUE(paintedOver(at(hovered, 4, 20), thumb));
    bar.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, TabWidths)
{
    struct Case
    {
        const char* name;
        int tabs, current, low, high;
    };
    // Each case gives a bar name, the tab count, the current tab and the bounds every tab's best
    // width must fall within. Under the name BottomPanelContentTabs, the widths depend on which
    // tab is current.
    const Case cases[] = {
        { "", 5, 0, 160, 160 },
        { "", 2, 0, 200, 200 },
        { "BottomPanelContentTabs", 4, 2, 120, 130 },
        { "BottomPanelContentTabs", 4, 0, 150, 150 },
    };
    for (const auto& c : cases)
    {
        juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
        use(bar);
        bar.setName(c.name);
        bar.setBounds(0, 0, 800, 30);
        const char* titles[] = { "Tools", "Mixer", "Pitches", "Analyzers", "More" };
        // titles holds five entries, so no case may ask for more than five tabs.
        for (int i = 0; i < c.tabs; ++i)
            bar.addTab(titles[i], juce::Colours::grey, -1);
        bar.setCurrentTabIndex(c.current);
        for (int i = 0; i < c.tabs; ++i)
        {
            const auto width = lnf.getTabButtonBestWidth(*bar.getTabButton(i), 30);
            EXPECT_GE(width, c.low) << c.name << " tab " << i;
            EXPECT_LE(width, c.high) << c.name << " tab " << i;
        }
        bar.setLookAndFeel(nullptr);
    }
}

TEST_P(LookDrawing, TitleBarButtonsFromTheRight)
{
    juce::DocumentWindow window("Tool", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setResizable(false, false);
    std::unique_ptr<juce::Button> minimise(lnf.createDocumentWindowButton(juce::DocumentWindow::minimiseButton));
    std::unique_ptr<juce::Button> maximise(lnf.createDocumentWindowButton(juce::DocumentWindow::maximiseButton));
    std::unique_ptr<juce::Button> close(lnf.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    lnf.positionDocumentWindowButtons(window, 0, 0, 400, 24, minimise.get(), maximise.get(), close.get(), false);
    // The close button is 28x24 and ends at x 399. Maximise and minimise each sit another 28
    // pixels to the left.
    EXPECT_EQ(close->getBounds(), juce::Rectangle<int>(371, 0, 28, 24));
    EXPECT_EQ(maximise->getX(), 343);
    EXPECT_EQ(minimise->getX(), 315);

    lnf.positionDocumentWindowButtons(window, 0, 0, 400, 24, minimise.get(), nullptr, close.get(), false);
    // Without a maximise button, minimise moves into maximise's slot at 343.
    EXPECT_EQ(minimise->getX(), 343);
}

// A file list just for the row drawing's colour lookups.
struct RowHost : juce::Component, juce::DirectoryContentsDisplayComponent
{
    RowHost()
        : juce::DirectoryContentsDisplayComponent(list)
    {
    }
    int getNumSelectedFiles() const override { return 0; }
    juce::File getSelectedFile(int) const override { return {}; }
    void deselectAllFiles() override { }
    void scrollToTop() override { }
    void setSelectedFile(const juce::File&) override { }

    juce::TimeSliceThread thread { "rows" };
    juce::DirectoryContentsList list { nullptr, thread };
};

TEST_P(LookDrawing, FileRowsShowColumnsFrom451Pixels)
{
    RowHost host;
    use(host);
    auto row = [&](int width)
    {
        return renderInto(
            width, 24,
            [&](juce::Graphics& g)
            { lnf.drawFileBrowserRow(g, width, 24, {}, "a", nullptr, "12 KB", "1 Jan 2024", false, false, 0, host); });
    };
    // At 450 pixels wide, nothing is drawn in x 300 to 449. At 451 the extra columns appear,
    // starting no further left than x 316.
    EXPECT_TRUE(drawnArea(row(450), { 300, 0, 150, 24 }).isEmpty());
    const auto columns = drawnArea(row(451), { 300, 0, 151, 24 });
    EXPECT_FALSE(columns.isEmpty());
    EXPECT_GE(columns.getX(), 316);
    host.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, TempoSliderScaleThumbAndRecords)
{
    TempoSlider slider;
    use(slider);
    slider.setRange(0.5, 1.5);
    slider.setBounds(0, 0, 200, 40);
    const auto scale = table(AppLookAndFeel::onSurface);
    // The image is larger than the 200x40 slider, so the ticks and labels drawn below the track
    // are inside it. The thumb is drawn at sliderPos 100, the middle of the track.
    const auto image = renderInto(
        220, 60,
        [&](juce::Graphics& g)
        { lnf.drawLinearSlider(g, 0, 0, 200, 40, 100.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider); });
    // Below the track (centre 20, 6 wide): short ticks end at 24, long ones at 29.
    int ticks = 0;
    for (int i = 0; i <= 10; ++i)
    {
        // The 11 ticks sit 20 pixels apart from 0 to 200. All of them reach y 24, and only the odd
        // ones reach y 27.
        const int x = 20 * i;
        ticks += paintedOver(at(image, x, 24), scale);
        EXPECT_EQ(paintedOver(at(image, x, 27), scale), i % 2 == 1) << "tick " << i;
    }
    EXPECT_EQ(ticks, 11);
    // A 14x12 thumb centred on x 100 (93 + 7), with the track at y 20.
    EXPECT_EQ(lnf.m_tempoThumbBounds, juce::Rectangle<float>(93.0f, 8.0f, 14.0f, 12.0f));
    EXPECT_EQ(lnf.m_tempoTrackY, 20);
    slider.setLookAndFeel(nullptr);
}

// Records the glyphs a drawing puts down, with the font of each.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    // Records each glyph number and the font in use, then draws as the base renderer does.
    void drawGlyph(int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back(glyphNumber);
        font = getFont();
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, transform);
    }

    std::vector<int> glyphs;
    juce::Font font;
};

// Concatenates the glyph numbers of each text in order, the same sequence that drawing the labels
// one after another would record.
std::vector<int> glyphsOf(const juce::Font& font, const juce::StringArray& texts)
{
    std::vector<int> glyphs;
    for (const auto& text : texts)
    {
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        font.getGlyphPositions(text, numbers, offsets);
        glyphs.insert(glyphs.end(), numbers.begin(), numbers.end());
    }
    return glyphs;
}

TEST_P(LookDrawing, TempoSliderLabelsPrintTheValuesUnderTheLongTicks)
{
    TempoSlider slider;
    use(slider);
    slider.setRange(0.5, 1.5);
    slider.setBounds(0, 0, 200, 40);
    juce::Image image(juce::Image::ARGB, 220, 60, true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        lnf.drawLinearSlider(g, 0, 0, 200, 40, 100.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    }
    ASSERT_FALSE(recorder.glyphs.empty());
    // The middle label prints as "1" rather than "1.0", so the recorded glyphs must differ from
    // the "1.0" sequence.
    EXPECT_EQ(recorder.glyphs, glyphsOf(recorder.font, { "0.6", "0.8", "1", "1.2", "1.4" }));
    EXPECT_NE(recorder.glyphs, glyphsOf(recorder.font, { "0.6", "0.8", "1.0", "1.2", "1.4" }));
    slider.setLookAndFeel(nullptr);
}

TEST_P(LookDrawing, ProgressStripesBackgroundAndFull)
{
    double value = 0.0;
    juce::ProgressBar bar(value);
    use(bar);
    bar.setBounds(0, 0, 100, 20);
    const auto background = bar.findColour(juce::ProgressBar::backgroundColourId, false).getARGB();
    const auto foreground = bar.findColour(juce::ProgressBar::foregroundColourId, false).getARGB();
    auto draw = [&](double progress)
    { return renderInto(100, 20, [&](juce::Graphics& g) { lnf.drawProgressBar(g, bar, 100, 20, progress, {}); }); };
    // Progress -1 selects the busy drawing, which shows stripes instead of a fill.
    const auto empty = draw(0.0), full = draw(1.0), busy = draw(-1.0);
    EXPECT_EQ(at(empty, 50, 10), background);
    EXPECT_EQ(at(empty, 95, 10), background);
    EXPECT_EQ(at(full, 50, 10), foreground);
    EXPECT_EQ(at(full, 95, 10), foreground);
    int striped = 0, plain = 0;
    // Along row 10 from x 10 to 89, the background and the stripes must each cover more than 10
    // pixels.
    for (int x = 10; x < 90; ++x)
        at(busy, x, 10) == background ? ++plain : ++striped;
    EXPECT_GT(striped, 10);
    EXPECT_GT(plain, 10);
    bar.setLookAndFeel(nullptr);
}

// The second lambda turns each parameter into the instance names BuiltIn and SecondTheme.
INSTANTIATE_TEST_SUITE_P(Themes, LookDrawing, testing::Values("", "themes/Black and Blue.theme"),
                         [](const auto& info) { return std::string(info.param).empty() ? "BuiltIn" : "SecondTheme"; });
} // namespace
