/*
 * Checks that BuiltInLabelSets::installSchemeFiles writes its built-in scheme files into Chords,
 * Sections and Stems subfolders under a temporary settings path. A plain seed keeps files that
 * already exist, and a restore overwrites them. A failure report names the folder. Two seeded
 * files are checked against the schemes of the parsed default document. Each test gets a path that
 * nothing else creates, and TearDown removes whatever is left under it.
 */
#include "ui/look/BuiltInLabelSets.h"

#include "core/Identifiers.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/look/ScriptedLabelSetPrompt.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class BuiltInLabelSetsTest : public ::testing::Test
{
protected:
    // Nothing in the fixture creates this folder or its child, so installSchemeFiles has to make
    // both.
    juce::File settingsFolder = juce::File::createTempFile("settings");
    juce::File folder = settingsFolder.getChildFile("marker_label_sets");
    void TearDown() override { settingsFolder.deleteRecursively(); }

    // Lists only the .mset files directly inside dir, not in deeper folders, and sorts them so
    // each run checks them in the same order.
    static juce::Array<juce::File> filesIn(const juce::File& dir)
    {
        auto files = dir.findChildFiles(juce::File::findFiles, false, "*.mset");
        files.sort();
        return files;
    }
};

// Parses the default document fresh on each call and returns its child of the given kind. The
// result is an invalid tree if that kind is absent.
juce::ValueTree defaultScheme(const juce::Identifier& kind)
{
    auto document = BuiltInLabelSets::parseDefaultDocument();
    return juce::ValueTree::fromXml(*document).getChildWithName(kind);
}
} // namespace

// The three subfolders hold 5 + 12 + 6 = 23 files. A first seed must write all of them and keep
// none.
TEST_F(BuiltInLabelSetsTest, SeedWritesTheTwentyThreeSchemeFiles)
{
    const auto report = BuiltInLabelSets::installSchemeFiles(folder, false);
    ASSERT_TRUE(report.result.wasOk()) << report.result.getErrorMessage();
    EXPECT_EQ(report.written, 23);
    EXPECT_EQ(report.kept, 0);

    struct Expected
    {
        const char* subFolder;
        int files;
        juce::Identifier type;
        int labels;
    };
    // Each entry gives a subfolder, its file count, the root element type of each file and the
    // number of labels each file holds.
    for (const auto& e :
         { Expected { "Chords", 5, IDs::ChordLabelSet, 1 }, Expected { "Sections", 12, IDs::SectionLabelSet, 29 },
           Expected { "Stems", 6, IDs::WaveformLabelSet, 6 } })
    {
        SCOPED_TRACE(e.subFolder);
        const auto files = filesIn(folder.getChildFile(e.subFolder));
        ASSERT_EQ(files.size(), e.files);
        juce::StringArray firstNames;
        for (const auto& file : files)
        {
            SCOPED_TRACE(file.getFileName());
            // Needs xmllint on the PATH. An exit status of 0 means the file is well-formed XML.
            const auto command = "xmllint --noout '" + file.getFullPathName() + "'";
            EXPECT_EQ(std::system(command.toRawUTF8()), 0);

            const auto text = file.loadFileAsString();
            // The header must match exactly: the declaration, one blank line, then the root
            // element on a line of its own, with LF line ends only.
            EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" + e.type.toString() + ">\n"));
            EXPECT_FALSE(text.containsChar('\r'));
            const auto scheme = juce::ValueTree::fromXml(text);
            EXPECT_EQ(scheme.getType(), e.type);
            EXPECT_EQ(scheme.getNumChildren(), e.labels);
            // Collects the name of the last label of each file. After duplicates are removed,
            // exactly one name must remain for the folder.
            firstNames.add(scheme.getChild(scheme.getNumChildren() - 1)[IDs::name].toString());
        }
        firstNames.removeDuplicates(false);
        EXPECT_EQ(firstNames.size(), 1); // same labels in every file of a folder
    }
    // A colour that only this scheme uses; the restore check below looks for it again.
    EXPECT_TRUE(folder.getChildFile("Sections/NeonNight.mset").loadFileAsString().contains("color=\"FF3B3F46\""));
}

// After a seed, one built-in file is overwritten, a user file is added and another built-in file
// is deleted. A second seed then writes only the missing file, and a restore rewrites every
// built-in file but leaves the user file alone.
TEST_F(BuiltInLabelSetsTest, SeedKeepsEditedAndOtherFilesRestoreReplaces)
{
    ASSERT_TRUE(BuiltInLabelSets::installSchemeFiles(folder, false).result.wasOk());
    const auto edited = folder.getChildFile("Sections/NeonNight.mset");
    const auto own = folder.getChildFile("Sections/Mine.mset");
    const auto deleted = folder.getChildFile("Stems/NeonStems.mset");
    ASSERT_TRUE(edited.replaceWithText("<SectionLabelSet/>"));
    ASSERT_TRUE(own.replaceWithText("<SectionLabelSet/>"));
    ASSERT_TRUE(deleted.deleteFile());

    const auto seed = BuiltInLabelSets::installSchemeFiles(folder, false);
    EXPECT_TRUE(seed.result.wasOk());
    // 22 kept is 23 minus the one deleted file. Mine.mset is not one of the built-in files, so it
    // is not counted.
    EXPECT_EQ(seed.written, 1);
    EXPECT_EQ(seed.kept, 22);
    EXPECT_EQ(edited.loadFileAsString(), "<SectionLabelSet/>");
    EXPECT_TRUE(deleted.existsAsFile());

    const auto restore = BuiltInLabelSets::installSchemeFiles(folder, true);
    EXPECT_EQ(restore.written, 23);
    EXPECT_TRUE(edited.loadFileAsString().contains("FF3B3F46"));
    EXPECT_EQ(own.loadFileAsString(), "<SectionLabelSet/>");
}

TEST_F(BuiltInLabelSetsTest, SeedFailsClearlyWhenTheFolderCannotBeMade)
{
    // Turning the settings path into a plain file means the child folder cannot be created under
    // it.
    ASSERT_TRUE(settingsFolder.replaceWithText("a file, not a folder"));
    const auto report = BuiltInLabelSets::installSchemeFiles(folder, false);
    EXPECT_TRUE(report.result.failed());
    EXPECT_TRUE(report.result.getErrorMessage().contains(folder.getFullPathName()));
    EXPECT_EQ(report.written, 0);
    // The settings path is now a file, so it is removed here directly.
    settingsFolder.deleteFile();
}

TEST_F(BuiltInLabelSetsTest, SagePastelsFilesEqualTheDefaultSchemes)
{
    ASSERT_TRUE(BuiltInLabelSets::installSchemeFiles(folder, false).result.wasOk());
    ScriptedLabelSetPrompt prompt;
    struct Case
    {
        const char* file;
        juce::Identifier kind;
    };
    for (const auto& c : { Case { "Chords/SageChords.mset", IDs::ChordLabelSet },
                           Case { "Sections/StudioPastels.mset", IDs::SectionLabelSet } })
    {
        SCOPED_TRACE(c.file);
        const auto expected = defaultScheme(c.kind);
        MarkerLabelSet set(juce::ValueTree(c.kind));
        ASSERT_TRUE(set.importLabelColourScheme(folder.getChildFile(c.file), prompt));
        EXPECT_TRUE(set.tree().isEquivalentTo(expected));
    }
    EXPECT_TRUE(prompt.shown.empty());
}
