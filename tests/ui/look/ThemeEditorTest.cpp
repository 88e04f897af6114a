/*
 * Tests the theme edit panel against a real look-and-feel and theme: the order of its property
 * rows, live recolouring as a picker changes, restoring the opening state on cancel, and keeping
 * edits when the panel closes. The fixture finds rows by walking the panel's property component
 * tree. Picker changes reach the theme through asynchronous messages, so each test pumps the loop
 * before reading the theme's colour text.
 */
#include "ui/look/AppThemeEditPanel.h"

#include "core/Identifiers.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/AppTheme.h"

#include <gtest/gtest.h>

namespace
{
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

class ThemeEditorTest : public testing::Test
{
protected:
    AppLookAndFeel lookAndFeel;
    // Built with a default File and shared by every panel a test creates; each panel also gets the
    // empty swatches vector.
    AppTheme theme { lookAndFeel, juce::File() };
    std::vector<juce::Colour> swatches;

    // Returns the first colour row with that name, or null; several tests dereference the result
    // directly, so the name must exist.
    ColourPropertyComponent* colourRow(AppThemeEditPanel& panel, const juce::String& name)
    {
        for (auto* row : rows(panel))
            if (auto* colour = dynamic_cast<ColourPropertyComponent*>(row); colour != nullptr && row->getName() == name)
                return colour;
        return nullptr;
    }

    // Walks depth-first from the properties component, collecting rows in child order, including
    // rows nested inside other components.
    static std::vector<juce::PropertyComponent*> rows(AppThemeEditPanel& panel)
    {
        std::vector<juce::PropertyComponent*> found;
        std::function<void(juce::Component&)> visit = [&](juce::Component& c)
        {
            if (auto* row = dynamic_cast<juce::PropertyComponent*>(&c))
                found.push_back(row);
            for (auto* child : c.getChildren())
                visit(*child);
        };
        visit(panel.getProperties());
        return found;
    }

    juce::String colourText(const juce::String& name) { return theme.getColourValue(name).toString(); }
};
} // namespace

TEST_F(ThemeEditorTest, HasTwentySixColourRowsInEightBlankRowGroups)
{
    AppThemeEditPanel panel(theme, swatches);
    juce::StringArray layout;
    for (auto* row : rows(panel))
        layout.add(dynamic_cast<LabelPropertyComponent*>(row) != nullptr ? "-" : row->getName());
    ASSERT_EQ(layout.size(), 34);
    EXPECT_EQ(layout.joinIntoString("|"),
              "Surface 0|Surface 1|Surface 2|On Surface|-|ControlBar Surface|On ControlBar|ControlBar Text|-|"
              "Control Primary|On Primary|Control Surface|On Control|Group Title|Outline|-|Audio Waveform BG|"
              "Audio Waveform|Bar Line Color|-|Playhead|Drag Reference Line|-|Menu Surface|On Menu|-|Display Screen|"
              "On Display Screen|-|Tooltip Surface|On Tooltip|Time Bar BG|On Time Bar|-");
}

TEST_F(ThemeEditorTest, PickedColourRecoloursARenderedWindowAtOnce)
{
    AppThemeEditPanel panel(theme, swatches);
    ContentViewHeader window("Colors");
    window.setLookAndFeel(&lookAndFeel);
    window.setSize(200, 30);
    auto* row = colourRow(panel, "Control Primary");
    ASSERT_NE(row, nullptr);

    row->editor.getPicker().setCurrentColour(juce::Colour(0xff8c4628));
    pump(50);
    EXPECT_EQ(colourText("Control Primary"), "FF8C4628");
    // The header fills with the primary colour darkened by 1/1.4.
    const auto image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xff64321cu);
    window.setLookAndFeel(nullptr);
}

TEST_F(ThemeEditorTest, CancelRestoresStoredTextsAndNormalisesTheFont)
{
    struct Case
    {
        juce::var storedFont;
        juce::String expectedFont;
    };
    // An absent or empty stored font comes back as the default text. A stored font is rewritten
    // with a one-decimal size, so "DejaVu Sans;15" becomes "DejaVu Sans; 15.0 ".
    const Case cases[] = {
        { juce::var(), "Roboto; 13.0" },
        { juce::var(""), "Roboto; 13.0" },
        // A stored text is read back with an empty style name, which its text form keeps as a trailing blank.
        { juce::var("Roboto; 13.0"), "Roboto; 13.0 " },
        { juce::var("DejaVu Sans;15"), "DejaVu Sans; 15.0 " },
    };
    for (const auto& c : cases)
    {
        auto tree = theme.getThemeTree();
        if (c.storedFont.isVoid())
            tree.removeProperty(IDs::UiFontName, nullptr);
        else
            tree.setProperty(IDs::UiFontName, c.storedFont, nullptr);
        // The lower-case text shows that the restore puts the stored text back exactly, while the
        // look-and-feel colour is restored to match.
        theme.getColourValue("Playhead") = "d9ff0000";
        theme.getColourValue("Surface 0") = "FF101010";

        AppThemeEditPanel panel(theme, swatches);
        colourRow(panel, "Playhead")->editor.getPicker().setCurrentColour(juce::Colour(0xff00ff00));
        colourRow(panel, "Surface 0")->editor.getPicker().setCurrentColour(juce::Colour(0xff202020));
        pump(50);
        ASSERT_EQ(colourText("Playhead"), "FF00FF00");

        panel.restoreOpeningState();
        EXPECT_EQ(colourText("Playhead"), "d9ff0000");
        EXPECT_EQ(colourText("Surface 0"), "FF101010");
        EXPECT_EQ(lookAndFeel.findColour(AppLookAndFeel::playhead).getARGB(), 0xd9ff0000u);
        EXPECT_EQ(tree[IDs::UiFontName].toString(), c.expectedFont);
    }
}

TEST_F(ThemeEditorTest, OkKeepsTheEditAsEightUpperCaseDigits)
{
    theme.getColourValue("On Menu") = "ff0a0b0c";
    {
        AppThemeEditPanel panel(theme, swatches);
        colourRow(panel, "On Menu")->editor.getPicker().setCurrentColour(juce::Colour(0x80abcdef));
        pump(50);
    }
    EXPECT_EQ(colourText("On Menu"), "80ABCDEF");
}

TEST(LabelPropertyRow, HighlightedRowShowsItsTextOnThePrimaryColour)
{
    AppLookAndFeel lookAndFeel;
    // The row resolves its colours through the default look-and-feel, which is set for the loop
    // and cleared afterwards, before lookAndFeel goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    for (const bool highlighted : { true, false })
    {
        LabelPropertyComponent row("Group", 24, highlighted, juce::Font(16.0f, juce::Font::bold));
        // When not highlighted, the label has no text colour of its own (transparent black), and
        // the row's own look-and-feel keeps its default value for the other colour id.
        EXPECT_EQ(row.label.findColour(juce::Label::textColourId),
                  highlighted ? lookAndFeel.findColour(AppLookAndFeel::onPrimary) : juce::Colour(0x00000000));
        EXPECT_EQ(row.lnf.findColour(0x1008300),
                  highlighted ? lookAndFeel.findColour(AppLookAndFeel::controlPrimary)
                              : lookAndFeel.findColour(0x1008300));
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
