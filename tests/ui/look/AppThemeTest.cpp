/*
 * Tests AppTheme, which keeps a "ColorTheme" value tree of named colour children, pushes those
 * colours into a look-and-feel target, loads and saves theme files in a themes folder, and seeds
 * that folder with built-in themes. Each test gets a fresh AppLookAndFeel and an AppTheme bound to
 * a themes folder derived from a settings file under a scratch directory in the user's home, which
 * is deleted before and after every test. Tests drive the theme through loadThemeFile,
 * loadFromXml, value edits and saveToFile. They read the results back from the tree, from saved
 * bytes compared with fixture files, or from look-and-feel colours. RecordingTarget replaces the
 * look and feel where a test must count how often colours are applied.
 */
#include "ui/look/AppTheme.h"

#include "core/Identifiers.h"
#include "ui/look/AppLookAndFeel.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Fixture whose exact bytes a save must reproduce; the macro is pasted into the literal at compile
// time, so the path points into the source tree.
const juce::File goldenTheme { CADENZO_SOURCE_DIR "/tests/fixtures/themes/Mint.theme" };

// The 26 colour names in the order the tree's children and getColourNames must follow; the
// 24-colour built-in files lack "Bar Line Color" and "Drag Reference Line" and otherwise keep this
// order.
const char* const nameTableOrder[] = {
    "Surface 0",
    "Surface 1",
    "Surface 2",
    "On Surface",
    "ControlBar Surface",
    "On ControlBar",
    "ControlBar Text",
    "Control Primary",
    "On Primary",
    "Control Surface",
    "On Control",
    "Group Title",
    "Outline",
    "Audio Waveform BG",
    "Audio Waveform",
    "Bar Line Color",
    "Playhead",
    "Drag Reference Line",
    "Menu Surface",
    "On Menu",
    "Display Screen",
    "On Display Screen",
    "Tooltip Surface",
    "On Tooltip",
    "Time Bar BG",
    "On Time Bar",
};

// The 14 file names installBuiltInThemes must write, matching the count of 14 checked on the
// folder and on getThemeFiles.
const char* const builtInThemeNames[] = {
    "A Whiter Shade of Pale.theme",
    "Black and Blue.theme",
    "BTW which ones pink.theme",
    "Dancing in the Dark.theme",
    "Green Manalishi.theme",
    "In the Navy.theme",
    "Lights.theme",
    "Orange Crush.theme",
    "Prism.theme",
    "Purple Glaze.theme",
    "Purple Rain.theme",
    "Red Hot Chilli.theme",
    "Cadenzo.theme",
    "Tangerine.theme",
};

// Comparing whole files as bytes catches differences in line endings and whitespace that string or
// XML comparisons would hide; a file that cannot be read yields an empty block.
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

// parseXML returns null on malformed text, and callers dereference the result, so only well-formed
// inputs are passed here.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::String& text)
{
    return juce::parseXML(text);
}

// Remembers what reaches the look and feel and how often.
class RecordingTarget : public ThemeColourTarget
{
public:
    // Lets AppTheme read starting colours from whatever the test stored in the array.
    Colours getThemeColours() const override { return colours; }
    // Copies the whole array and counts calls, so a test can tell building the tree (no call)
    // apart from merging a theme (exactly one call).
    void applyThemeColours(const Colours& applied) override
    {
        colours = applied;
        ++applyCount;
    }

    // Value-initialised, so entries a test does not set read as zero.
    Colours colours {};
    int applyCount = 0;
};

class AppThemeTest : public testing::Test
{
protected:
    // Packed ARGB with alpha in the top byte, so expectations can be written as hex literals such
    // as 0x8033cc99.
    uint32_t colour(int id) const { return lookAndFeel.findColour(id).getARGB(); }

    // Serialising the whole tree lets one comparison catch any changed property, child or order
    // after a failed load.
    juce::String treeText() const { return theme.getThemeTree().toXmlString(); }

    // Deleting a folder that does not exist still succeeds, so each test starts with no themes
    // folder; the folder-creation and seeding checks rely on that.
    void SetUp() override { ASSERT_TRUE(root.deleteRecursively()); }
    void TearDown() override { root.deleteRecursively(); }

    const juce::File root = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("AppThemeTest");
    const juce::File settingsFolder = root.getChildFile("settings");
    // Members initialise in declaration order, and this one reads settingsFolder, so it must stay
    // below it.
    const juce::File themesFolder = AppTheme::themesFolderBeside(settingsFolder.getChildFile("settings.xml"));
    AppLookAndFeel lookAndFeel;
    // Declared after lookAndFeel and themesFolder because it takes both; members are destroyed in
    // reverse order, so the theme goes before the look and feel it writes to.
    AppTheme theme { lookAndFeel, themesFolder };
};
} // namespace

// A new tree is built from the look and feel's current colours, with fixed root attributes and one
// "COLOR" child per table entry, "name" before "color".
TEST_F(AppThemeTest, NewTreeHoldsLookAndFeelColoursInNameTableOrder)
{
    const auto tree = theme.getThemeTree();
    EXPECT_EQ(tree.getType().toString(), "ColorTheme");
    EXPECT_EQ(tree[IDs::UiFontName].toString(), "Roboto; 13.0");
    EXPECT_EQ(tree[IDs::MarkerColorSchemeName].toString(), "1");

    ASSERT_EQ(tree.getNumChildren(), 26);
    for (int i = 0; i < 26; ++i)
    {
        const auto child = tree.getChild(i);
        EXPECT_EQ(child.getType().toString(), "COLOR");
        EXPECT_EQ(child.getPropertyName(0).toString(), "name");
        EXPECT_EQ(child.getPropertyName(1).toString(), "color");
        EXPECT_EQ(child[IDs::name].toString(), nameTableOrder[i]);
    }
    EXPECT_EQ(tree.getChild(0)[IDs::color].toString(), "ff121212");
    // Child 10 is "On Control", whose default keeps a partial alpha of 0x99, so alpha is written
    // out rather than dropped.
    EXPECT_EQ(tree.getChild(10)[IDs::color].toString(), "99ffffff");
    EXPECT_EQ(theme.getColourNames(), juce::StringArray(nameTableOrder, 26));

    // Lower-case text without leading zeros, read from the target; building applies nothing.
    RecordingTarget target;
    // Colour 0 stored as 0 becomes the text "0", and 0x0000abcd becomes "abcd": hex is lower case
    // and not padded to eight digits.
    target.colours[0] = 0;
    target.colours[1] = 0x0000abcd;
    // A default juce::File stands in for the folder, since this test only builds the tree.
    AppTheme fromTarget(target, {});
    EXPECT_EQ(fromTarget.getThemeTree().getChildWithProperty(IDs::name, "Surface 0")[IDs::color].toString(), "0");
    EXPECT_EQ(fromTarget.getThemeTree().getChildWithProperty(IDs::name, "Surface 1")[IDs::color].toString(), "abcd");
    EXPECT_EQ(target.applyCount, 0);
}

// The golden file is copied in, loaded by bare file name, saved elsewhere and compared byte for
// byte; on failure the saved text is printed.
TEST_F(AppThemeTest, LoadAndSaveRoundTripIsByteExact)
{
    ASSERT_TRUE(themesFolder.createDirectory());
    ASSERT_TRUE(goldenTheme.copyFileTo(themesFolder.getChildFile("Mint.theme")));
    ASSERT_TRUE(theme.loadThemeFile("Mint.theme"));

    const auto saved = settingsFolder.getChildFile("saved.theme");
    ASSERT_TRUE(theme.saveToFile(saved));
    EXPECT_EQ(bytesOf(saved), bytesOf(goldenTheme)) << saved.loadFileAsString();

    // The colours reached the look and feel, alpha as written; "0" is transparent black.
    EXPECT_EQ(colour(AppLookAndFeel::controlPrimary), 0x8033cc99u);
    EXPECT_EQ(colour(AppLookAndFeel::audioWaveformBg), 0u);
    EXPECT_EQ(colour(AppLookAndFeel::surface1), 0xff1b1b1bu);
}

// The third line of the saved file is the root element, and each test case rewrites the font
// attribute to a given length.
TEST_F(AppThemeTest, SavedRootWrapsAttributesOnlyPastSixtyCharacters)
{
    // ` UiFontName="…"` is 14 characters plus the value: 46 fills the line to 60.
    struct Case
    {
        int valueLength;
        bool wraps;
    };
    for (const auto& c : { Case { 46, false }, Case { 47, true } })
    {
        SCOPED_TRACE(c.valueLength);
        // getThemeTree hands back a ValueTree sharing the theme's state, so this edits the theme
        // itself.
        theme.getThemeTree().setProperty(IDs::UiFontName, juce::String::repeatedString("x", c.valueLength), nullptr);
        const auto saved = settingsFolder.getChildFile("wrap.theme");
        ASSERT_TRUE(theme.saveToFile(saved));

        juce::StringArray lines;
        // Splitting on "\n" alone leaves each line's trailing "\r" from CRLF endings, which is why
        // the expected text ends with "\r".
        lines.addTokens(saved.loadFileAsString(), "\n", "");
        ASSERT_GT(lines.size(), 4);
        EXPECT_EQ(lines[2].endsWith(" MarkerColorSchemeName=\"1\">\r"), !c.wraps) << lines[2];
        if (c.wraps)
        {
            // With 47 characters, the scheme attribute moves to its own line, indented by twelve
            // spaces.
            EXPECT_EQ(lines[3], "            MarkerColorSchemeName=\"1\">\r");
        }
    }
}

// Each row gives the font text verbatim, including any trailing space, plus the scheme or null
// when the file has none, the colour count and four sample colours.
TEST_F(AppThemeTest, EveryBuiltInThemeLoadsWithItsOwnValues)
{
    struct Row
    {
        const char* file;
        const char* font;
        const char* scheme; // null: the file has none
        int colours;
        uint32_t surface0, controlPrimary, audioWaveform, playhead;
    };
    const Row rows[] = {
        { "A Whiter Shade of Pale.theme", "Roboto; 13.0 ", "2", 26, 0xFFA79F98, 0xFF826444, 0xFF39C75F, 0xD9FFAA39 },
        { "Black and Blue.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFF1BB3FF, 0xFF0079FF, 0xF443C5FF },
        { "BTW which ones pink.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFFFF64E5, 0xFF2E65FF, 0xD91EFF00 },
        { "Dancing in the Dark.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFF858585, 0xFF2E65FF, 0xD93BF600 },
        { "Green Manalishi.theme", "Roboto; 13.0 ", "2", 24, 0xff121212, 0xFF8DC07E, 0xFFFF7004, 0xFF0AEA45 },
        { "In the Navy.theme", "<Monospaced>; 19.1 ", "1", 26, 0xFF0B0E1C, 0xFFFF8C00, 0xFF00B0FF, 0xD9F77600 },
        { "Lights.theme", "Roboto; 13.0 ", "2", 24, 0xFFCECECE, 0xFF826444, 0xFF61ACFF, 0xD9FFAA39 },
        { "Orange Crush.theme", "<Monospaced>; 19.1 ", "1", 26, 0xFF0C0C0C, 0xFFFF981B, 0xFFFF8C00, 0xD9C6F700 },
        { "Prism.theme", "<Monospaced>; 19.1 ", "1", 26, 0xFF0D0D0D, 0xFFCEAF5A, 0xFFFF8000, 0xFFCEAF5A },
        { "Purple Glaze.theme", "Roboto; 13.0", nullptr, 24, 0xff121212, 0xFFD647F8, 0xFFBC00FF, 0xD9E15AF7 },
        { "Purple Rain.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFF7871D6, 0xFF652EFF, 0xD91EFF00 },
        { "Red Hot Chilli.theme", "<Monospaced>; 13.0", nullptr, 24, 0xff121212, 0xFFFF3232, 0xFFFF0000, 0xD9E3970F },
        { "Cadenzo.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFFFA9C55, 0xFF178DFA, 0xD92EF63D },
        { "Tangerine.theme", "<Monospaced>; 19.1 ", "1", 24, 0xff121212, 0xFFFF981B, 0xFFFF8C00, 0xD9C6F700 },
    };

    // Seeding once up front lets every row be loaded by bare file name from the themes folder.
    AppTheme::installBuiltInThemes(themesFolder);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.file);
        const auto file = themesFolder.getChildFile(row.file);
        ASSERT_TRUE(theme.loadThemeFile(row.file));

        const auto tree = theme.getThemeTree();
        EXPECT_EQ(tree[IDs::UiFontName].toString(), row.font);
        // Loading replaces root attributes, so a file without a scheme must leave the tree without
        // one.
        EXPECT_EQ(tree.hasProperty(IDs::MarkerColorSchemeName), row.scheme != nullptr);
        if (row.scheme != nullptr)
        {
            EXPECT_EQ(tree[IDs::MarkerColorSchemeName].toString(), row.scheme);
        }
        EXPECT_EQ(colour(AppLookAndFeel::surface0), row.surface0);
        EXPECT_EQ(colour(AppLookAndFeel::controlPrimary), row.controlPrimary);
        EXPECT_EQ(colour(AppLookAndFeel::audioWaveform), row.audioWaveform);
        EXPECT_EQ(colour(AppLookAndFeel::playhead), row.playhead);

        // The file lists its colours in name-table order, the short ones
        // without "Bar Line Color" and "Drag Reference Line".
        const auto xml = juce::parseXML(file);
        ASSERT_NE(xml, nullptr);
        juce::StringArray expectedNames(nameTableOrder, 26);
        if (row.colours == 24)
        {
            expectedNames.removeString("Bar Line Color");
            expectedNames.removeString("Drag Reference Line");
        }
        juce::StringArray names;
        for (const auto* element : xml->getChildIterator())
            names.add(element->getStringAttribute("name"));
        EXPECT_EQ(names, expectedNames);

        // Files with all 26 colours are in exactly the form the program writes.
        if (row.colours == 26)
        {
            const auto saved = settingsFolder.getChildFile("saved.theme");
            ASSERT_TRUE(theme.saveToFile(saved));
            EXPECT_EQ(bytesOf(saved), bytesOf(file));
        }
    }
}

// The fallback theme must equal Prism.theme with only "Audio Waveform" changed to FF5FB7FF.
TEST_F(AppThemeTest, BuiltInDefaultThemeIsPrismWithBlueWaveform)
{
    const auto fallback = AppTheme::createBuiltInDefaultTheme();
    ASSERT_NE(fallback, nullptr);

    AppTheme::installBuiltInThemes(themesFolder);
    const auto prism = juce::parseXML(themesFolder.getChildFile("Prism.theme"));
    ASSERT_NE(prism, nullptr);
    prism->getChildByAttribute("name", "Audio Waveform")->setAttribute("color", "FF5FB7FF");
    // Passing false makes attribute order count, so the fallback must be written in the same
    // attribute order as the file.
    EXPECT_TRUE(fallback->isEquivalentTo(prism.get(), false));
}

// Colour text keeps only hex digits and reads them as a number. Six digits such as FF8000
// therefore leave alpha at zero. The prefixes "#" and "0x" and spaces are skipped. In "1ffffff80"
// the leading 1 is shifted out of 32 bits, leaving 0xffffff80.
TEST_F(AppThemeTest, ColourTextReadsEveryHexDigitAndSkipsTheRest)
{
    struct Case
    {
        const char* text;
        uint32_t argb;
    };
    const Case cases[] = {
        { "FF8000", 0x00ff8000 }, // six digits: fully transparent
        { "#ffff8000", 0xffff8000 },
        { "0xFFFF8000", 0xffff8000 },
        { "ff 12 34 56", 0xff123456 },
        { "1ffffff80", 0xffffff80 }, // only the last eight digits count
        { "", 0 },
        { "xyz", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto xml
            = xmlOf(juce::String("<ColorTheme><COLOR name=\"Outline\" color=\"") + c.text + "\"/></ColorTheme>");
        // Each case is a one-colour theme, so the merge touches only "Outline".
        ASSERT_TRUE(theme.loadFromXml(*xml));
        EXPECT_EQ(colour(AppLookAndFeel::outline), c.argb);
    }

    // A colour element without "color" loses its value too.
    ASSERT_TRUE(theme.loadFromXml(*xmlOf("<ColorTheme><COLOR name=\"Outline\"/></ColorTheme>")));
    EXPECT_EQ(colour(AppLookAndFeel::outline), 0u);
}

// The root tag is compared with the letter case ignored but must match fully, so "ColorThemes" is
// refused; the tree's own type stays "ColorTheme" either way.
TEST_F(AppThemeTest, RootNameIsMatchedIgnoringCase)
{
    struct Case
    {
        const char* root;
        bool accepted;
    };
    for (const auto& c : { Case { "colortheme", true }, Case { "COLORTHEME", true }, Case { "ColorThemes", false },
                           Case { "MarkerLabelSets", false } })
    {
        SCOPED_TRACE(c.root);
        RecordingTarget target;
        AppTheme fresh(target, {});
        const auto before = fresh.getThemeTree().toXmlString();

        const auto xml
            = xmlOf(juce::String("<") + c.root
                    + " UiFontName=\"Mono; 9.0\"><COLOR name=\"Playhead\" color=\"FF010203\"/></" + c.root + ">");
        // On refusal nothing is applied and the tree text is unchanged, including the root font
        // attribute from the input.
        EXPECT_EQ(fresh.loadFromXml(*xml), c.accepted);
        EXPECT_EQ(fresh.getThemeTree().getType().toString(), "ColorTheme");
        if (c.accepted)
        {
            EXPECT_EQ(target.applyCount, 1); // once, at the end of the merge
            // indexOf maps the colour to its slot in the target's array; the cast is needed to
            // index with size_t.
            EXPECT_EQ(target.colours[(size_t)ThemeColours::indexOf(ThemeColours::playhead)], 0xff010203u);
        }
        else
        {
            EXPECT_EQ(target.applyCount, 0);
            EXPECT_EQ(fresh.getThemeTree().toXmlString(), before);
        }
    }
}

// Children are matched by exact name, and the first match is used: the second "Surface 1" is
// ignored, "surface 0" misses, so Surface 0 keeps 0xff121212, and "Surface X" adds nothing, so 26
// children remain. Attribute order inside an element does not matter, and extra attributes such as
// "note" are copied onto the child.
TEST_F(AppThemeTest, MergeChangesPropertiesByNameAndNeverChildren)
{
    const auto xml = xmlOf("<ColorTheme Extra=\"kept\">"
                           "<COLOR name=\"Surface 1\" color=\"FF111111\"/>"
                           "<COLOR name=\"Surface 1\" color=\"FF999999\"/>" // the first one wins
                           "<COLOR name=\"surface 0\" color=\"FF222222\"/>" // letter case counts
                           "<COLOR name=\"Surface X\" color=\"FF333333\"/>" // no such colour
                           "<COLOR color=\"FF444444\" name=\"Playhead\" note=\"x\"/>"
                           "</ColorTheme>");
    ASSERT_TRUE(theme.loadFromXml(*xml));

    const auto tree = theme.getThemeTree();
    EXPECT_EQ(tree.getNumChildren(), 26);
    EXPECT_EQ(theme.getColourNames(), juce::StringArray(nameTableOrder, 26));
    EXPECT_EQ(colour(AppLookAndFeel::surface1), 0xff111111u);
    EXPECT_EQ(colour(AppLookAndFeel::surface0), 0xff121212u);
    EXPECT_EQ(colour(AppLookAndFeel::playhead), 0xff444444u);
    EXPECT_EQ(tree.getChildWithProperty(IDs::name, "Playhead")["note"].toString(), "x");

    // Root attributes are replaced as a set: missing ones go, further ones are carried.
    EXPECT_FALSE(tree.hasProperty(IDs::UiFontName));
    EXPECT_FALSE(tree.hasProperty(IDs::MarkerColorSchemeName));
    EXPECT_EQ(tree["Extra"].toString(), "kept");
}

// Black and Blue lacks "Bar Line Color", so it keeps whatever value was there before: the default
// on a fresh theme, Prism's after Prism.
TEST_F(AppThemeTest, ShortThemeKeepsTheColoursItLacks)
{
    AppTheme::installBuiltInThemes(themesFolder);

    ASSERT_TRUE(theme.loadThemeFile("Black and Blue.theme"));
    EXPECT_EQ(colour(AppLookAndFeel::barLineColour), 0xccb0e0e6u); // still the built-in default

    // Black and Blue still sets the colours it does name, such as Control Primary 0xff1bb3ff.
    ASSERT_TRUE(theme.loadThemeFile("Prism.theme"));
    ASSERT_TRUE(theme.loadThemeFile("Black and Blue.theme"));
    EXPECT_EQ(colour(AppLookAndFeel::barLineColour), 0xcce3e3e3u); // Prism's
    EXPECT_EQ(colour(AppLookAndFeel::controlPrimary), 0xff1bb3ffu);

    // Purple Glaze has no MarkerColorSchemeName: it leaves the tree and the saved file.
    ASSERT_TRUE(theme.loadThemeFile("Purple Glaze.theme"));
    const auto saved = settingsFolder.getChildFile("saved.theme");
    ASSERT_TRUE(theme.saveToFile(saved));
    EXPECT_FALSE(saved.loadFileAsString().contains("MarkerColorSchemeName"));
}

// A bare name gets ".theme", and another extension is replaced by it, so all three names load
// Lights.theme. Prism is loaded first each time so that Surface 0 of 0xffcecece can only come from
// Lights.
TEST_F(AppThemeTest, ThemeFileNameGetsTheThemeExtension)
{
    AppTheme::installBuiltInThemes(themesFolder);
    for (const char* name : { "Lights", "Lights.theme", "Lights.xml" })
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(theme.loadThemeFile("Prism.theme"));
        ASSERT_TRUE(theme.loadThemeFile(name));
        EXPECT_EQ(colour(AppLookAndFeel::surface0), 0xffcececeu);
    }
}

// A missing file, an empty one, malformed XML and a wrong root tag all return false and leave the
// tree exactly as it was.
TEST_F(AppThemeTest, UnreadableThemeFileChangesNothing)
{
    ASSERT_TRUE(themesFolder.createDirectory());
    ASSERT_TRUE(themesFolder.getChildFile("Empty.theme").create());
    ASSERT_TRUE(themesFolder.getChildFile("Broken.theme").replaceWithText("<ColorTheme><COLOR name="));
    ASSERT_TRUE(themesFolder.getChildFile("Other.theme").replaceWithText("<MarkerLabelSets/>"));

    const auto before = treeText();
    for (const char* name : { "Missing.theme", "Empty.theme", "Broken.theme", "Other.theme" })
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(theme.loadThemeFile(name));
        EXPECT_EQ(treeText(), before);
    }
}

// Decoys are placed in every folder a relative, nested, absolute, home-relative or folder-like
// name could resolve to.
TEST_F(AppThemeTest, PathLikeThemeFileNamesAreRefused)
{
    // A valid theme wherever a path-like name could lead, so that only the
    // refusal keeps it from loading.
    const auto evil = juce::String("<ColorTheme><COLOR name=\"Surface 0\" color=\"FF0BADEE\"/></ColorTheme>");
    ASSERT_TRUE(themesFolder.createDirectory());
    for (const auto& file : { settingsFolder.getChildFile("Evil.theme"), themesFolder.getChildFile("sub/Evil.theme"),
                              settingsFolder.getChildFile("themes.theme"), root.getChildFile("settings.theme") })
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(evil));
    }
    // On systems where a backslash is not a separator, this is one file whose name contains a
    // backslash, so that spelling is covered too.
    ASSERT_TRUE(themesFolder.getChildFile("sub\\Evil.theme").replaceWithText(evil));

    const juce::String names[] = {
        "../Evil.theme",
        "../Evil",
        "sub/Evil.theme",
        "sub\\Evil.theme",
        settingsFolder.getChildFile("Evil.theme").getFullPathName(),
        "~/AppThemeTest/settings/Evil.theme",
        ".",
        "..",
        "",
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(theme.loadThemeFile(name));
        // The decoys set a different colour, so Surface 0 staying at its default 0xff121212 shows
        // none was read.
        EXPECT_EQ(colour(AppLookAndFeel::surface0), 0xff121212u);
    }
}

// An empty name loads Prism.theme and returns true, giving Prism's orange waveform. An absent name
// and a path-like name return false but still apply the built-in fallback with waveform
// 0xff5fb7ff. Surface 0 is 0xff0d0d0d both ways, because the fallback is Prism.
TEST_F(AppThemeTest, StartUpFallsBackToTheBuiltInDefault)
{
    struct Case
    {
        const char* themeFilename;
        bool loadsFile;
        uint32_t audioWaveform;
    };
    for (const auto& c : { Case { "", true, 0xffff8000 }, Case { "Gone.theme", false, 0xff5fb7ff },
                           Case { "../Prism.theme", false, 0xff5fb7ff } })
    {
        SCOPED_TRACE(c.themeFilename);
        // A new look and feel for each case keeps colours from an earlier case from passing for
        // this one's.
        AppLookAndFeel freshLookAndFeel;
        AppTheme fresh(freshLookAndFeel, themesFolder);
        EXPECT_EQ(fresh.loadStartupTheme(c.themeFilename), c.loadsFile);
        EXPECT_EQ(freshLookAndFeel.findColour(AppLookAndFeel::audioWaveform).getARGB(), c.audioWaveform);
        EXPECT_EQ(freshLookAndFeel.findColour(AppLookAndFeel::surface0).getARGB(), 0xff0d0d0du);
        // The themes folder is shared across cases, so only the first case finds it empty.
        EXPECT_EQ(fresh.getThemeFiles().size(), 14); // the folder was seeded on first use
    }
}

TEST_F(AppThemeTest, SeedingWritesMissingFilesAndRestoreReplacesEdits)
{
    AppTheme::installBuiltInThemes(themesFolder);
    for (const char* name : builtInThemeNames)
    {
        SCOPED_TRACE(name);
        const auto file = themesFolder.getChildFile(name);
        ASSERT_TRUE(file.existsAsFile());

        // Requires xmllint on the PATH; reading all output waits for the process to finish, so the
        // exit code is final.
        juce::ChildProcess xmllint;
        ASSERT_TRUE(xmllint.start(juce::StringArray { "xmllint", "--noout", file.getFullPathName() },
                                  juce::ChildProcess::wantStdErr));
        const auto errors = xmllint.readAllProcessOutput();
        EXPECT_EQ(xmllint.getExitCode(), 0u) << errors;
        // Built-in files use CRLF line endings, the same form the save writes.
        EXPECT_TRUE(bytesOf(file).toString().contains("\r\n"));
    }
    EXPECT_EQ(themesFolder.findChildFiles(juce::File::findFiles, false).size(), 14);

    // A theme the user saved over a built-in one survives seeding; a deleted
    // built-in comes back; the user's own files are never touched.
    const auto prism = themesFolder.getChildFile("Prism.theme");
    const auto original = bytesOf(prism);
    ASSERT_TRUE(prism.replaceWithText("<ColorTheme UiFontName=\"mine\"/>"));
    ASSERT_TRUE(themesFolder.getChildFile("Lights.theme").deleteFile());
    ASSERT_TRUE(themesFolder.getChildFile("Mine.theme").replaceWithText("<ColorTheme/>"));

    // A plain reseed writes only absent files: the edited Prism stays, and the deleted Lights
    // returns.
    AppTheme::installBuiltInThemes(themesFolder);
    EXPECT_EQ(prism.loadFileAsString(), "<ColorTheme UiFontName=\"mine\"/>");
    EXPECT_TRUE(themesFolder.getChildFile("Lights.theme").existsAsFile());

    // With the flag set, built-ins are overwritten back to their shipped bytes, while a
    // non-built-in file is left alone.
    AppTheme::installBuiltInThemes(themesFolder, true);
    EXPECT_EQ(bytesOf(prism), original);
    EXPECT_EQ(themesFolder.getChildFile("Mine.theme").loadFileAsString(), "<ColorTheme/>");
}

TEST_F(AppThemeTest, ThemeListHoldsOnlyThemeFilesAndRecreatesTheFolder)
{
    // Refreshing creates and seeds an absent folder, which gives the 14 built-ins.
    theme.refreshThemeList();
    EXPECT_EQ(theme.getThemeFiles().size(), 14);

    ASSERT_TRUE(themesFolder.getChildFile("notes.txt").replaceWithText("x"));
    ASSERT_TRUE(themesFolder.getChildFile("folder.theme").createDirectory());
    ASSERT_TRUE(themesFolder.getChildFile("Mine.theme").replaceWithText("<ColorTheme/>"));
    theme.refreshThemeList();
    // Only regular files ending in ".theme" are listed: Mine.theme is added, while notes.txt and
    // the folder named folder.theme are not.
    EXPECT_EQ(theme.getThemeFiles().size(), 15);
    for (const auto& file : theme.getThemeFiles())
        EXPECT_TRUE(file.existsAsFile() && file.hasFileExtension(".theme")) << file.getFullPathName();

    // After the folder is removed, the next refresh recreates and seeds it.
    ASSERT_TRUE(themesFolder.deleteRecursively());
    theme.refreshThemeList();
    EXPECT_EQ(theme.getThemeFiles().size(), 14);
}

TEST_F(AppThemeTest, ColourValuesEditTheLookAndFeelLive)
{
    // getColourValue gives a Value bound to that child's colour, so assigning to it writes through
    // the tree to the live look and feel.
    auto playhead = theme.getColourValue("Playhead");
    playhead = "FF00FF00";
    EXPECT_EQ(colour(AppLookAndFeel::playhead), 0xff00ff00u);

    // Editing the tree directly is applied as well, and Surface 0 also drives
    // sectionTrackBackgroundColourId.
    theme.getThemeTree().getChildWithProperty(IDs::name, "Surface 0").setProperty(IDs::color, "FF123456", nullptr);
    EXPECT_EQ(colour(AppLookAndFeel::surface0), 0xff123456u);
    EXPECT_EQ(colour(AppLookAndFeel::sectionTrackBackgroundColourId), 0xff123456u);

    // An unknown name gets a child of its own at the end, which no theme colour reads.
    auto extra = theme.getColourValue("Extra");
    extra = "FFABCDEF";
    EXPECT_EQ(theme.getThemeTree().getNumChildren(), 27);
    EXPECT_EQ(theme.getColourNames()[26], "Extra");
    EXPECT_EQ(colour(AppLookAndFeel::surface0), 0xff123456u);
}

TEST_F(AppThemeTest, LoadedThemeReachesThemeDerivedAndWidgetColours)
{
    ASSERT_TRUE(themesFolder.createDirectory());
    ASSERT_TRUE(goldenTheme.copyFileTo(themesFolder.getChildFile("Mint.theme")));
    ASSERT_TRUE(theme.loadThemeFile("Mint"));

    // Colours are read through a component using the look and feel, so values are checked the way
    // widgets resolve them.
    juce::Component component;
    component.setLookAndFeel(&lookAndFeel);
    const auto golden = juce::parseXML(goldenTheme);
    ASSERT_NE(golden, nullptr);
    for (const auto* element : golden->getChildIterator())
    {
        const auto name = element->getStringAttribute("name");
        SCOPED_TRACE(name.toStdString());
        // Every name in the golden file must be in ThemeColours, and its id must resolve to the
        // file's text read as hex.
        const auto* entry = ThemeColours::findByName(name.toStdString());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(component.findColour(entry->id).getARGB(),
                  (uint32_t)element->getStringAttribute("color").getHexValue32());
    }

    // "Control Primary" is 8033CC99 in the golden file.
    EXPECT_EQ(component.findColour(AppLookAndFeel::overviewWaveformColourId).getARGB(), 0xff5fb7ffu);
    EXPECT_EQ(component.findColour(AppLookAndFeel::noteTrackBackgroundColourId).getARGB(), 0xff101820u);
    // The RGB of Control Primary reappears here fully opaque, and on the button colour with alpha
    // 0x66.
    EXPECT_EQ(component.findColour(AppLookAndFeel::timeDisplayDividerColourId).getARGB(), 0xff33cc99u);
    EXPECT_EQ(component.findColour(juce::TextButton::buttonColourId).getARGB(), 0x6633cc99u);
    EXPECT_EQ(component.findColour(juce::ScrollBar::trackColourId).getARGB(), 0x80228866u);
    EXPECT_EQ(component.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xff1b242eu);
    EXPECT_EQ(component.findColour(juce::ResizableWindow::backgroundColourId).getARGB(), 0xff101820u);
    // Cleared so the component does not keep a reference to the fixture's look and feel.
    component.setLookAndFeel(nullptr);
}
