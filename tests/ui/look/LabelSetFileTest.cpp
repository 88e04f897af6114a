/*
 * Tests LabelSetFile against a golden .mset fixture in the source tree. A built-up section scheme
 * must export byte for byte equal to the fixture, and importing the fixture and exporting it again
 * must give the same bytes. Write failures must name the file and leave an existing file
 * untouched, and withExtension adds .mset only to names that have no extension.
 */
#include "ui/look/LabelSetFile.h"

#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "ui/look/ScriptedLabelSetPrompt.h"

#include <gtest/gtest.h>

namespace
{
// CADENZO_SOURCE_DIR is a string literal that is joined with the relative path at compile time.
const juce::File golden { CADENZO_SOURCE_DIR "/tests/fixtures/label_sets/Sections.mset" };

// The result of loadFileAsData is ignored. A file that cannot be read gives an empty block, which
// then fails the comparison.
juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

class LabelSetFileTest : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile("label-files");
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F(LabelSetFileTest, ExportIsByteEqualToTheGoldenFile)
{
    // Colours set through the scheme are written in their stored form.
    MarkerLabelSet set(juce::ValueTree(IDs::SectionLabelSet));
    // The names include a wildcard, the XML special characters & and ", and a long name, so
    // escaping and line layout are all part of what the golden file fixes.
    set.addLabel("<default>", "x", false, -1);
    set.addLabel("Verse*", "x", false, -1);
    set.addLabel("Rock & Roll \"Live\"", "x", false, -1);
    set.addLabel("Extended Instrumental Break With Guitar And Keyboard Solo*", "x", false, -1);
    // The colours are given in label order. The third one has zero alpha, and it must still be
    // written in its stored form.
    set.setLabelColours(
        { juce::Colour(0xffe4e4e4), juce::Colour(0xff64c864), juce::Colour(0x0000ff00), juce::Colour(0xffffd66b) });

    const auto exported = folder.getChildFile("Sections.mset");
    ASSERT_TRUE(LabelSetFile::write(set.tree(), exported).wasOk());
    // On a mismatch the exported text is printed, so the difference can be seen.
    EXPECT_EQ(bytesOf(exported), bytesOf(golden)) << exported.loadFileAsString();
}

TEST_F(LabelSetFileTest, ImportedGoldenExportsUnchanged)
{
    MarkerLabelSet set(juce::ValueTree(IDs::SectionLabelSet));
    ScriptedLabelSetPrompt prompt;
    ASSERT_TRUE(set.importLabelColourScheme(golden, prompt));
    EXPECT_TRUE(prompt.shown.empty());

    juce::String name, colour;
    set.getLabelAt(2, name, colour);
    EXPECT_EQ(name, "Rock & Roll \"Live\"");
    // "VERSE 2" must get the "Verse*" colour. "Intro" matches no named label, so it falls back to
    // the colour of the first label, "<default>".
    EXPECT_EQ(set.findColourForText("VERSE 2", {}).getARGB(), 0xff64c864u);
    EXPECT_EQ(set.findColourForText("Intro", {}).getARGB(), 0xffe4e4e4u);

    const auto again = folder.getChildFile("again.mset");
    ASSERT_TRUE(LabelSetFile::write(set.tree(), again).wasOk());
    EXPECT_EQ(bytesOf(again), bytesOf(golden));
}

TEST_F(LabelSetFileTest, WritingFailsClearlyAndKeepsTheOldFile)
{
    const auto blocked = folder.getChildFile("no-such-folder/x.mset");
    // The parent folder does not exist. The error message must contain the target path.
    const auto result = LabelSetFile::write(juce::ValueTree(IDs::ChordLabelSet), blocked);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains(blocked.getFullPathName()));

    const auto existing = folder.getChildFile("keep.mset");
    ASSERT_TRUE(existing.replaceWithText("old"));
    // Writing an invalid tree fails before anything touches the existing file.
    EXPECT_TRUE(LabelSetFile::write(juce::ValueTree(), existing).failed());
    EXPECT_EQ(existing.loadFileAsString(), "old");
}

TEST(LabelSetFile, ChosenNameWithoutExtensionGetsMset)
{
    const juce::File dir { "/tmp/schemes" };
    // The extension is added only when the chosen name has none, so Mine.xml keeps .xml.
    EXPECT_EQ(LabelSetFile::withExtension(dir.getChildFile("Mine")).getFileName(), "Mine.mset");
    EXPECT_EQ(LabelSetFile::withExtension(dir.getChildFile("Mine.xml")).getFileName(), "Mine.xml");
}
