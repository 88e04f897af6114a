/*
 * Draws the main window in the program's look-and-feel and checks band and bar positions by
 * reading pixels back from a PNG file. The fixture installs `AppLookAndFeel` as the default and
 * registers model names in the store. `makeWindow` writes the bottom panel scale into the
 * settings, builds a `MainWindow` and sizes its main component to 1200 × 800. `renderThroughPng`
 * snapshots that component, writes it out and loads it back. The test then scans single pixel
 * columns for theme colours across three combinations of bottom-panel and marker-track scale, and
 * the global marker scale is put back to 1.0 when the fixture ends.
 */
#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "core/MarkerTracksScale.h"
#include "support/AppPieces.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceComponent.h"

#include <gtest/gtest.h>

namespace
{
// The main window in the program's look, its content drawn into a PNG file
// and read back, so that the checks see the pixels a user would.
class MainWindowLayoutPng : public ::testing::Test
{
protected:
    // The look-and-feel becomes the default before any window exists, so the window's components
    // are drawn with its colours.
    MainWindowLayoutPng()
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&m_look);
        m_app.models.registerNames(m_store);
    }

    ~MainWindowLayoutPng() override
    {
        // The window goes first, while the look-and-feel it was drawn with is still the default.
        // Then the global marker scale returns to 1.0 so later tests start unscaled.
        m_window.reset();
        markerTracksScaleFactor = 1.0f;
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    MainComponent& makeWindow(float bottomScale)
    {
        // The scale is read from the settings when the window is built, so it must be written
        // before the `MainWindow` is made.
        m_app.settings->m_settings.setProperty(IDs::BottomPanelScaleFactor, bottomScale, nullptr);
        MainWindow::Services services;
        services.content.models = &m_app.models;
        services.content.store = &m_store;
        services.content.appSettings = m_app.settings->m_settings;
        services.content.layout = m_app.settings->m_layout;
        services.content.uiState = m_app.settings->m_uiState;
        services.content.commandManager = &m_commands;
        services.content.isShuttingDown = [] { return false; };
        services.windowPositions = m_app.settings->m_windowPos;
        // Assigning to `m_window` destroys any window left from a previous call.
        m_window = std::make_unique<MainWindow>("Cadenzo Pro 5", m_commands, nullptr, services);
        auto& main = *m_window->getMainComponent();
        main.setSize(1200, 800);
        return main;
    }

    juce::Image renderThroughPng(juce::Component& c, const juce::String& name)
    {
        const auto file = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name + ".png");
        {
            // The inner braces close the stream before the file is read back, so the whole PNG is
            // on disk first.
            juce::FileOutputStream out(file);
            EXPECT_TRUE(out.openedOk());
            // The snapshot is taken at scale 1.0, so each image pixel is one component pixel and
            // the row and column numbers below are in component coordinates.
            juce::PNGImageFormat().writeImageToStream(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f), out);
        }
        // When `CADENZO_LAYOUT_PNG_DIR` is set, a copy of each image is kept in that folder under
        // the same file name.
        if (const auto* keep = std::getenv("CADENZO_LAYOUT_PNG_DIR"))
            file.copyFileTo(juce::File(keep).getChildFile(file.getFileName()));
        return juce::ImageFileFormat::loadFrom(file);
    }

    juce::Colour theme(int id) const { return m_look.findColour(id); }

    // Equal but for the rounding of blended edges.
    static bool near(juce::Colour a, juce::Colour b)
    {
        // Allows a difference of up to 2 in each of red, green and blue; alpha is not compared.
        return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2
            && std::abs(a.getBlue() - b.getBlue()) <= 2;
    }

    // The rows of column x, from y0 to y1, drawn in colour.
    static std::vector<int> rowsIn(const juce::Image& image, int x, int y0, int y1, juce::Colour colour)
    {
        // Rows are collected in ascending order, from `y0` up to but not including `y1`.
        std::vector<int> rows;
        for (int y = y0; y < y1; ++y)
            if (near(image.getPixelAt(x, y), colour))
                rows.push_back(y);
        return rows;
    }

    AppLookAndFeel m_look;
    AppPieces m_app;
    DataModelStore m_store;
    juce::ApplicationCommandManager m_commands;
    std::unique_ptr<MainWindow> m_window;
};
} // namespace

TEST_F(MainWindowLayoutPng, BandsAndTheResizeBarInTheThemesColours)
{
    struct Case
    {
        // `overview` and `bottom` are the expected heights of the overview strip and the bottom
        // panel. For example, 325 is 260 × 1.25 when the bottom panel is scaled by 1.25.
        float bottomScale, markerScale;
        int overview, bottom;
    };
    for (const auto& c : { Case { 1.0f, 1.0f, 40, 260 }, Case { 1.25f, 1.0f, 40, 325 }, Case { 1.0f, 1.5f, 47, 260 } })
    {
        const auto name = "layout-" + juce::String(c.bottomScale) + "-" + juce::String(c.markerScale);
        SCOPED_TRACE(name);
        // The global marker scale is set before the window is built, so the new window lays itself
        // out with it.
        markerTracksScaleFactor = c.markerScale;
        auto& main = makeWindow(c.bottomScale);
        const auto image = renderThroughPng(main, name);
        ASSERT_EQ(image.getWidth(), 1200);
        ASSERT_EQ(image.getHeight(), 800);
        // If the two colours were equal, the outline rows could not be told apart from the
        // background.
        ASSERT_NE(theme(ThemeColours::outline), theme(ThemeColours::surface0));

        // The control band: 80 rows in its own colour.
        const auto band = theme(ThemeColours::controlBarSurface);
        // In rows 0 to 99 of column 3, exactly 80 rows have the band colour, and row 79 is the
        // last of them.
        EXPECT_EQ(rowsIn(image, 3, 0, 100, band).size(), 80u);
        EXPECT_EQ(image.getPixelAt(3, 79), band);

        // The overview strip and the work area, told apart by their outlines.
        const auto outline = theme(ThemeColours::surface0).overlaidWith(theme(ThemeColours::outline));
        // In the first case, the overview ends at 120 and the work area at 800 − 260 = 540. The
        // expected outline rows are then 80, 119, 120 and 539.
        const int overviewBottom = 80 + c.overview;
        const int workAreaBottom = 800 - c.bottom;
        const std::vector<int> edges { 80, overviewBottom - 1, overviewBottom, workAreaBottom - 1 };
        // Only these four rows in column 10 may be outline-coloured, which makes every outline a
        // single pixel thick.
        EXPECT_EQ(rowsIn(image, 10, 80, workAreaBottom, outline), edges);
        EXPECT_EQ(image.getPixelAt(10, 82), theme(ThemeColours::surface0));

        // Unscaled, the bottom panel's tab content ends its 5-px indent above the bottom edge.
        if (c.bottomScale == 1.0f)
            EXPECT_EQ(rowsIn(image, 10, 790, 800, outline), std::vector<int> { 794 });

        // A 5-px resize bar between the main panels and the 218-px sidebar.
        const auto bar = theme(ThemeColours::surface1);
        int barColumns = 0;
        // Scans row 400 from x 972 to 986 around the sidebar's left edge at 982. Exactly 5
        // columns, 977 to 981, may have the bar colour.
        for (int x = 1200 - 218 - 10; x < 1200 - 218 + 5; ++x)
            barColumns += image.getPixelAt(x, 400) == bar ? 1 : 0;
        EXPECT_EQ(barColumns, 5);
        EXPECT_EQ(image.getPixelAt(1200 - 218 - 5, 400), bar);
        EXPECT_EQ(image.getPixelAt(1200 - 218 - 1, 400), bar);
        // The window is released before the next case changes the global marker scale.
        m_window.reset();
    }
}
