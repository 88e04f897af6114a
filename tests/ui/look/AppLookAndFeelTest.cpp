/*
 * Checks every colour id that AppLookAndFeel stores, both for its built-in theme and for an
 * applied one. themeIdByName lists the 26 theme colour ids, which run consecutively from
 * 0x2340000, so subtracting that base indexes ThemeColourTarget::Colours. For each further id,
 * derivedColours and widgetColours name a source theme colour and a Rule; expectedColour computes
 * the result with hand-written withAlpha, darker and brighter, and expectTable checks every theme
 * id and every row. The tests cover construction, a theme in which every colour differs, a reset
 * to the defaults, alpha handling with a half-transparent colour, and lookup through a component's
 * look and feel.
 */
#include "ui/look/AppLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

// The expectations below spell ids as numbers and theme colours by name, and
// work the colour rules out by hand, so that a wrong framework enumerator, a
// wrong source colour or a wrong rule in the look and feel shows up.

namespace
{
const std::map<std::string, int> themeIdByName = {
    { "Surface 0", 0x2340000 },
    { "Surface 1", 0x2340001 },
    { "Surface 2", 0x2340002 },
    { "On Surface", 0x2340003 },
    { "Control Primary", 0x2340004 },
    { "On Primary", 0x2340005 },
    { "Control Surface", 0x2340006 },
    { "On Control", 0x2340007 },
    { "ControlBar Text", 0x2340008 },
    { "Group Title", 0x2340009 },
    { "ControlBar Surface", 0x234000a },
    { "On ControlBar", 0x234000b },
    { "Menu Surface", 0x234000c },
    { "On Menu", 0x234000d },
    { "Tooltip Surface", 0x234000e },
    { "On Tooltip", 0x234000f },
    { "Audio Waveform BG", 0x2340010 },
    { "Audio Waveform", 0x2340011 },
    { "Playhead", 0x2340012 },
    { "Display Screen", 0x2340013 },
    { "On Display Screen", 0x2340014 },
    { "Time Bar BG", 0x2340015 },
    { "On Time Bar", 0x2340016 },
    { "Outline", 0x2340017 },
    { "Drag Reference Line", 0x2340018 },
    { "Bar Line Color", 0x2340019 },
};

// Reads the colour stored under the id as a packed ARGB value, so comparisons are exact to the
// bit.
uint32_t argbOf(const juce::LookAndFeel& lookAndFeel, int id)
{
    return lookAndFeel.findColour(id).getARGB();
}

// Extracts the byte at the given shift: 16 for red, 8 for green, 0 for blue.
uint32_t channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xff;
}

// Replaces only the alpha byte; for example, 0xffceaf5a with 0x66 gives 0x66ceaf5a.
uint32_t withAlpha(uint32_t argb, uint32_t alpha)
{
    return (argb & 0x00ffffff) | (alpha << 24);
}

// Divides red, green and blue by 1 + k and truncates, keeping alpha; for example, 0x80336699 with
// k 0.5 gives 51 / 1.5 = 34 (0x22), 102 / 1.5 = 68 (0x44) and 153 / 1.5 = 102 (0x66), so
// 0x80224466.
uint32_t darker(uint32_t argb, float k)
{
    const float f = 1.0f / (1.0f + k);
    uint32_t result = argb & 0xff000000;
    for (int shift : { 16, 8, 0 })
        result |= (uint32_t)(f * (float)channel(argb, shift)) << shift;
    return result;
}

// Shrinks each channel's distance from 255 by 1 + k and truncates, keeping alpha; for example,
// 0xce (206) with k 0.2 gives 255 - 49 / 1.2 = 214.2, so 214.
uint32_t brighter(uint32_t argb, float k)
{
    const float f = 1.0f / (1.0f + k);
    uint32_t result = argb & 0xff000000;
    for (int shift : { 16, 8, 0 })
        result |= (uint32_t)(255.0f - f * (float)(255 - channel(argb, shift))) << shift;
    return result;
}

// Every colour different, with alphas other than 0xff, so that a copy from the
// wrong source or a lost alpha shows.
ThemeColourTarget::Colours distinctTheme()
{
    // Zero-initialised, so any index not set below stays 0.
    ThemeColourTarget::Colours colours {};
    for (uint32_t i = 0; i < colours.size(); ++i)
        colours[i] = ((0x70 + 5 * i) << 24) | ((17 + 9 * i) << 16) | ((220 - 7 * i) << 8) | (3 + 8 * i);
    return colours;
}

uint32_t themeColour(const ThemeColourTarget::Colours& colours, const std::string& name)
{
    // at() throws for an unknown name, so a misspelled source in a table fails loudly instead of
    // reading a wrong slot.
    return colours[(size_t)(themeIdByName.at(name) - 0x2340000)];
}

// Says how a table row's expected colour follows from its source theme colour.
enum class Rule
{
    copy,
    fixed,
    alpha,
    darker,
    brighter,
};

struct Expected
{
    int id;
    const char* source; // theme colour name; null for a fixed value
    Rule rule;
    uint32_t value; // the fixed colour, or the alpha byte
    // The k passed to darker or brighter; unused by the other rules.
    float amount;
};

uint32_t expectedColour(const Expected& row, const ThemeColourTarget::Colours& theme)
{
    // Fixed rows have no source, and the 0 is never used for them.
    const uint32_t source = row.source != nullptr ? themeColour(theme, row.source) : 0;
    switch (row.rule)
    {
    case Rule::copy:
        return source;
    case Rule::fixed:
        return row.value;
    case Rule::alpha:
        return withAlpha(source, row.value);
    case Rule::darker:
        return darker(source, row.amount);
    case Rule::brighter:
        return brighter(source, row.amount);
    }
    // Reached only if a row holds a value outside the five rules.
    return 0;
}

// Ids 0x231000d and 0x2310025 are left out on purpose; the tests expect them to be unspecified.
const Expected derivedColours[] = {
    { 0x2310001, "Audio Waveform", Rule::copy, 0, 0 },
    { 0x2310002, nullptr, Rule::fixed, 0xff00ff00, 0 },
    { 0x2310003, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x2310004, "Audio Waveform", Rule::copy, 0, 0 },
    { 0x2310005, nullptr, Rule::fixed, 0xffffd700, 0 },
    { 0x2310006, nullptr, Rule::fixed, 0xff000000, 0 },
    { 0x2310007, nullptr, Rule::fixed, 0xffff0000, 0 },
    { 0x2310008, nullptr, Rule::fixed, 0x66484848, 0 },
    { 0x2310009, nullptr, Rule::fixed, 0xffc4a500, 0 },
    { 0x231000a, nullptr, Rule::fixed, 0xffffffff, 0 },
    { 0x231000b, nullptr, Rule::fixed, 0xffffa500, 0 },
    { 0x231000c, nullptr, Rule::fixed, 0xffff4500, 0 },
    { 0x231000e, "Surface 0", Rule::copy, 0, 0 },
    { 0x231000f, nullptr, Rule::fixed, 0xffffffff, 0 },
    { 0x2310010, nullptr, Rule::fixed, 0xff000000, 0 },
    { 0x2310011, nullptr, Rule::fixed, 0xffffa500, 0 },
    { 0x2310012, nullptr, Rule::fixed, 0xff000000, 0 },
    { 0x2310013, "Surface 0", Rule::copy, 0, 0 },
    { 0x2310014, nullptr, Rule::fixed, 0xffe1dfdf, 0 },
    { 0x2310015, nullptr, Rule::fixed, 0xff000000, 0 },
    { 0x2310016, nullptr, Rule::fixed, 0xffffa500, 0 },
    { 0x2310017, nullptr, Rule::fixed, 0xffffffff, 0 },
    { 0x2310018, "Surface 0", Rule::copy, 0, 0 },
    { 0x2310019, nullptr, Rule::fixed, 0xfff2f3eb, 0 },
    { 0x231001a, nullptr, Rule::fixed, 0xfff2f3eb, 0 },
    { 0x231001b, nullptr, Rule::fixed, 0xffffa500, 0 },
    { 0x231001c, nullptr, Rule::fixed, 0xff000000, 0 },
    { 0x231001d, "Surface 0", Rule::copy, 0, 0 },
    { 0x231001e, nullptr, Rule::fixed, 0xffb8d6eb, 0 },
    { 0x231001f, nullptr, Rule::fixed, 0xff224863, 0 },
    { 0x2310020, nullptr, Rule::fixed, 0xffe3e754, 0 },
    { 0x2310021, nullptr, Rule::fixed, 0xffffffff, 0 },
    { 0x2310022, "On Display Screen", Rule::copy, 0, 0 },
    { 0x2310023, "On Surface", Rule::copy, 0, 0 },
    { 0x2310024, "Surface 2", Rule::copy, 0, 0 },
    // Set by the built-in defaults only; a theme leaves them as they were.
    { 0x2310026, nullptr, Rule::fixed, 0xffcf6679, 0 },
    { 0x2310027, nullptr, Rule::fixed, 0xff000000, 0 },
};

// Each row is checked on its own, so the order of the rows does not matter.
const Expected widgetColours[] = {
    { 0x1000100, "Control Primary", Rule::alpha, 0x66, 0 },
    { 0x1000101, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000102, "On Surface", Rule::copy, 0, 0 },
    { 0x1000103, "On Surface", Rule::copy, 0, 0 },
    { 0x1000200, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000201, "On Control", Rule::copy, 0, 0 },
    { 0x1000202, "Control Primary", Rule::alpha, 0xbf, 0 },
    { 0x1000203, "On Primary", Rule::copy, 0, 0 },
    { 0x1000205, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x1000206, "Group Title", Rule::copy, 0, 0 },
    { 0x1000204, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000281, "On Surface", Rule::copy, 0, 0 },
    { 0x1000284, "On Surface", Rule::copy, 0, 0 },
    { 0x1000300, "Surface 1", Rule::darker, 0, 0.4f },
    { 0x1000400, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000401, "Control Primary", Rule::darker, 0, 0.5f },
    { 0x1000440, "Control Primary", Rule::alpha, 0x4c, 0 },
    { 0x1000500, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000501, "On Primary", Rule::copy, 0, 0 },
    { 0x1000502, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000503, "Control Primary", Rule::alpha, 0x4c, 0 },
    { 0x1000504, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000505, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000540, "Control Primary", Rule::alpha, 0xbf, 0 },
    { 0x1000541, "On Control", Rule::copy, 0, 0 },
    { 0x1000542, "On Primary", Rule::copy, 0, 0 },
    { 0x1000600, "On Menu", Rule::copy, 0, 0 },
    { 0x1000601, "On Primary", Rule::alpha, 0xbf, 0 },
    { 0x1000700, "Menu Surface", Rule::copy, 0, 0 },
    { 0x1000800, "On Primary", Rule::copy, 0, 0 },
    { 0x1000900, "Control Primary", Rule::alpha, 0xbf, 0 },
    { 0x1000640, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000641, "On Control", Rule::copy, 0, 0 },
    { 0x1000642, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000643, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000644, "On Control", Rule::copy, 0, 0 },
    { 0x1000a00, "On Surface", Rule::copy, 0, 0 },
    { 0x1000b00, "Control Surface", Rule::copy, 0, 0 },
    { 0x1000c00, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x1000d00, "Control Primary", Rule::copy, 0, 0 },
    { 0x1000e00, "On Surface", Rule::copy, 0, 0 },
    { 0x1000f00, "Group Title", Rule::copy, 0, 0 },
    { 0x1000af0, "Tooltip Surface", Rule::copy, 0, 0 },
    { 0x1000af1, "Outline", Rule::copy, 0, 0 },
    { 0x1001200, "Surface 1", Rule::darker, 0, 0.4f },
    { 0x1001300, "Control Primary", Rule::brighter, 0, 0.2f },
    { 0x1001310, "Control Primary", Rule::darker, 0, 0.5f },
    { 0x1001311, "Control Primary", Rule::copy, 0, 0 },
    { 0x1001312, "Control Primary", Rule::darker, 0, 0.5f },
    { 0x1001400, "On Control", Rule::copy, 0, 0 },
    { 0x1001500, "Control Surface", Rule::copy, 0, 0 },
    { 0x1001600, "Control Primary", Rule::alpha, 0xbf, 0 },
    { 0x1001700, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x1001800, "Surface 1", Rule::copy, 0, 0 },
    { 0x1001810, "Control Primary", Rule::copy, 0, 0 },
    { 0x1001820, "Outline", Rule::copy, 0, 0 },
    { 0x1001900, "Surface 1", Rule::copy, 0, 0 },
    { 0x1001a00, "Control Primary", Rule::copy, 0, 0 },
    { 0x1001b00, "Tooltip Surface", Rule::copy, 0, 0 },
    { 0x1001c00, "On Tooltip", Rule::copy, 0, 0 },
    { 0x1001c10, "Outline", Rule::copy, 0, 0 },
    { 0x1001f00, "Control Primary", Rule::copy, 0, 0 },
    { 0x1002800, "Control Surface", Rule::copy, 0, 0 },
    { 0x1002810, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x1002820, "On Control", Rule::copy, 0, 0 },
    { 0x1005003, nullptr, Rule::fixed, 0xffd097f7, 0 },
    { 0x1005004, nullptr, Rule::fixed, 0xffbd73ef, 0 },
    { 0x1005400, "Group Title", Rule::copy, 0, 0 },
    { 0x1005410, "Group Title", Rule::copy, 0, 0 },
    { 0x1005700, "Surface 0", Rule::copy, 0, 0 },
    { 0x1005701, nullptr, Rule::fixed, 0xffffffff, 0 },
    { 0x1005800, "Surface 0", Rule::copy, 0, 0 },
    { 0x1005801, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x1006501, "On Surface", Rule::copy, 0, 0 },
    { 0x1006502, "Control Primary", Rule::copy, 0, 0 },
    { 0x1006503, nullptr, Rule::fixed, 0xff808080, 0 },
    { 0x1008300, "Control Surface", Rule::copy, 0, 0 },
    { 0x1008301, "On Surface", Rule::copy, 0, 0 },
    { 0x100ad00, "Control Surface", Rule::copy, 0, 0 },
    { 0x100ad01, "On Control", Rule::copy, 0, 0 },
    { 0x100e401, "Control Surface", Rule::copy, 0, 0 },
    { 0x100e402, "On Control", Rule::copy, 0, 0 },
    { 0x100e403, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x100e801, "Control Surface", Rule::copy, 0, 0 },
    { 0x100e803, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x100f001, "Surface 2", Rule::copy, 0, 0 },
    { 0x100f002, "On Surface", Rule::copy, 0, 0 },
    { 0x100f003, nullptr, Rule::fixed, 0x00000000, 0 },
    { 0x100f004, "On Surface", Rule::darker, 0, 0.2f },
    { 0x100f005, "On Surface", Rule::darker, 0, 0.6f },
};

ThemeColourTarget::Colours builtInDefaults()
{
    ThemeColourTarget::Colours colours {};
    // Values not listed here stay zero from the array's initialisation.
    const std::map<std::string, uint32_t> defaults = {
        { "Surface 0", 0xff121212 },
        { "Surface 1", 0xff1b1b1b },
        { "Surface 2", 0xff252525 },
        { "On Surface", 0xdeffffff },
        { "Control Primary", 0xffceaf5a },
        { "On Primary", 0xff000000 },
        { "Control Surface", 0xff363640 },
        { "On Control", 0x99ffffff },
        { "ControlBar Text", 0xdeffffff },
        { "Group Title", 0x80ceaf5a },
        { "ControlBar Surface", 0xff1b1b1b },
        { "On ControlBar", 0xffceaf5a },
        { "Menu Surface", 0xff1b1b1b },
        { "On Menu", 0xdeffffff },
        { "Tooltip Surface", 0xff1b1b1b },
        { "On Tooltip", 0xdeffffff },
        { "Audio Waveform BG", 0xff000000 },
        { "Audio Waveform", 0xff018786 },
        { "Playhead", 0xd9ff0000 },
        { "Display Screen", 0xff000000 },
        { "On Display Screen", 0xffa0bbff },
        { "Time Bar BG", 0xff263238 },
        { "On Time Bar", 0xffd3d3d3 },
        { "Outline", 0x80ceaf5a },
        { "Drag Reference Line", 0xff5c9df4 },
        { "Bar Line Color", 0xccb0e0e6 },
    };
    for (const auto& [name, argb] : defaults)
        colours[(size_t)(themeIdByName.at(name) - 0x2340000)] = argb;
    return colours;
}

void expectTable(const AppLookAndFeel& lookAndFeel, const ThemeColourTarget::Colours& theme)
{
    // Checks all 26 theme ids first, then every derived and widget row; SCOPED_TRACE labels a
    // failure with the theme name or the row's hex id.
    for (const auto& [name, id] : themeIdByName)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(argbOf(lookAndFeel, id), themeColour(theme, name));
    }
    const auto expectRows = [&](const auto& rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE(juce::String::toHexString(row.id).toStdString());
            EXPECT_EQ(argbOf(lookAndFeel, row.id), expectedColour(row, theme));
        }
    };
    expectRows(derivedColours);
    expectRows(widgetColours);
}
} // namespace

TEST(AppLookAndFeelTest, ConstructionStoresBuiltInDefaultsAndTheirDerivations)
{
    AppLookAndFeel lookAndFeel;
    // Construction alone, with no theme applied, must store the defaults and everything derived
    // from them.
    expectTable(lookAndFeel, builtInDefaults());

    // Worked out by hand from the default "Control Primary" and "On Surface".
    EXPECT_EQ(argbOf(lookAndFeel, juce::TextButton::buttonColourId), 0x66ceaf5au);
    EXPECT_EQ(argbOf(lookAndFeel, juce::PopupMenu::highlightedBackgroundColourId), 0xbfceaf5au);
    // 0xdeffffff darkened by 0.2 gives 255 / 1.2 = 212.5, truncated to 212 (0xd4); darkened by 0.6
    // it gives 159.4, truncated to 159 (0x9f); alpha 0xde is kept.
    EXPECT_EQ(argbOf(lookAndFeel, juce::SidePanel::dismissButtonNormalColour), 0xded4d4d4u);
    EXPECT_EQ(argbOf(lookAndFeel, juce::SidePanel::dismissButtonOverColour), 0xde9f9f9fu);

    // No colour lives under these two ids.
    EXPECT_FALSE(lookAndFeel.isColourSpecified(0x231000d));
    EXPECT_FALSE(lookAndFeel.isColourSpecified(0x2310025));
}

TEST(AppLookAndFeelTest, AppliedThemeDrivesEveryDerivedAndWidgetColour)
{
    AppLookAndFeel lookAndFeel;
    const auto theme = distinctTheme();
    lookAndFeel.applyThemeColours(theme);

    expectTable(lookAndFeel, theme);
    // Reading the theme back must return exactly what was applied.
    EXPECT_EQ(lookAndFeel.getThemeColours(), theme);
    EXPECT_FALSE(lookAndFeel.isColourSpecified(0x231000d));
    EXPECT_FALSE(lookAndFeel.isColourSpecified(0x2310025));

    // Back to the defaults: nothing of the theme is left over.
    lookAndFeel.applyColourScheme(nullptr);
    // Every theme id and derived colour must return to the default values.
    expectTable(lookAndFeel, builtInDefaults());
}

TEST(AppLookAndFeelTest, HalfTransparentControlPrimaryKeepsOrReplacesAlphaPerRule)
{
    AppLookAndFeel lookAndFeel;
    auto theme = builtInDefaults();
    theme[4] = 0x80336699; // "Control Primary"
    theme[6] = 0xff00ff00; // "Control Surface": must not leak into the caret
    // Unlike applyThemeColours, this call takes a pointer to the array's data.
    lookAndFeel.applyColourScheme(theme.data());

    // Copy rows keep alpha 0x80, alpha rules replace it with 0x66 or 0x4c, and darker keeps 0x80
    // while dividing each channel by 1.5.
    EXPECT_EQ(argbOf(lookAndFeel, juce::TextButton::buttonOnColourId), 0x80336699u);
    EXPECT_EQ(argbOf(lookAndFeel, juce::TextButton::buttonColourId), 0x66336699u);
    EXPECT_EQ(argbOf(lookAndFeel, juce::TreeView::selectedItemBackgroundColourId), 0x4c336699u);
    EXPECT_EQ(argbOf(lookAndFeel, juce::ScrollBar::trackColourId), 0x80224466u);
    EXPECT_EQ(argbOf(lookAndFeel, juce::CaretComponent::caretColourId), 0x80336699u);
}

TEST(AppLookAndFeelTest, ComponentsFindThemeColoursThroughTheirLookAndFeel)
{
    AppLookAndFeel lookAndFeel;
    auto theme = builtInDefaults();
    theme[0] = 0xff102030; // "Surface 0"
    lookAndFeel.applyThemeColours(theme);

    juce::Label label;
    label.setLookAndFeel(&lookAndFeel);
    // The label has no colour of its own, so both ids resolve through the look and feel: one
    // changed by the theme, one still at its default.
    EXPECT_EQ(label.findColour(AppLookAndFeel::surface0).getARGB(), 0xff102030u);
    EXPECT_EQ(label.findColour(AppLookAndFeel::controlPrimary).getARGB(), 0xffceaf5au);
    // All four marker groups follow "Surface 0"; their outlines stay fixed.
    for (int base : { AppLookAndFeel::sectionTrackBackgroundColourId, AppLookAndFeel::chordTrackBackgroundColourId,
                      AppLookAndFeel::timeSigTrackBackgroundColourId, AppLookAndFeel::noteTrackBackgroundColourId })
    {
        EXPECT_EQ(label.findColour(base).getARGB(), 0xff102030u);
        // The id two above each group's base is its outline, which must not follow "Surface 0".
        EXPECT_NE(label.findColour(base + 2).getARGB(), 0xff102030u);
    }
    EXPECT_EQ(label.findColour(juce::ResizableWindow::backgroundColourId).getARGB(), 0xff102030u);
    // Detached before the local look and feel is destroyed at the end of the test.
    label.setLookAndFeel(nullptr);
}
