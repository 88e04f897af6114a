/*
 * Tests how marker lists are written as .lab text and how MarkerTrack::saveToLabFile saves that
 * text, with ScriptedMarkerPrompts supplying chooser results and answers and recording questions
 * and messages. parentWith builds a Markers tree from start, end and text triples. labFileText
 * turns that tree into one line per marker, optionally passing chord labels through labChordLabel.
 */
#include "ui/markers/LabelFileWriter.h"
#include "ui/markers/MarkerTrackFixture.h"

namespace
{
juce::ValueTree parentWith(const std::vector<MarkerSpec>& specs)
{
    juce::ValueTree parent(IDs::Markers);
    for (const auto& [start, end, text] : specs)
    {
        juce::ValueTree tree(IDs::Marker);
        tree.setProperty(IDs::startTime, start, nullptr)
            .setProperty(IDs::endTime, end, nullptr)
            .setProperty(IDs::markerText, text, nullptr);
        parent.appendChild(tree, nullptr);
    }
    return parent;
}

// Times are written with five decimals, with a space before the label. A marker whose end is not
// after its start, such as 3.25 to 3.25 or 5 to 4, is left out. An empty label still gets its
// separating space, and an empty tree gives an empty string.
TEST(LabelFileWriterTest, LinesAreTimesWithFiveDecimalsAndTheLabel)
{
    const auto text = labFileText(
        parentWith({ { 1.5f, 3.25f, "Verse 1" }, { 3.25f, 3.25f, "zero" }, { 5, 4, "backwards" }, { 4, 6.5f, "" } }),
        false);
    EXPECT_EQ(text.toStdString(), "1.50000 3.25000 Verse 1\n4.00000 6.50000 \n");
    EXPECT_EQ(labFileText(parentWith({}), false), "");
}

// labChordLabel spells the short qualities out (m → min, mm7 → minmaj7, 6 → maj6), drops
// parenthesised extensions and a /1 bass, keeps other bass degrees, and leaves N unchanged.
TEST(LabelFileWriterTest, ChordLabelsAreWrittenInTheLabelFileSpelling)
{
    const std::pair<const char*, const char*> cases[] = {
        { "C:m", "C:min" },       { "D:mm7", "D:minmaj7" }, { "E:m7b5", "E:min7b5" }, { "F:6", "F:maj6" },
        { "G:maj7", "G:maj7" },   { "A:min/1", "A:min" },   { "B:7(b9)/3", "B:7/3" }, { "N", "N" },
        { "A:m7/5", "A:min7/5" },
    };
    for (const auto& [label, expected] : cases)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(labChordLabel(label), expected);
    }
    EXPECT_EQ(labFileText(parentWith({ { 0, 2.31f, "N" }, { 2.31f, 4.62f, "A:m7/5" } }), true),
              "0.00000 2.31000 N\n2.31000 4.62000 A:min7/5\n");
}

class LabFileSaveTest : public ::testing::Test
{
protected:
    juce::File folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("labs");
    ScriptedMarkerPrompts prompts;
    juce::ValueTree parent = parentWith({ { 0.5f, 1.25f, "intro" }, { 1.25f, 7.0f, "Verse 1" } });

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
};

TEST_F(LabFileSaveTest, ANameWithoutExtensionGetsLabAndMirEvalReadsItBack)
{
    // A chooser result without an extension is saved with .lab added, and writing a new file
    // raises no question.
    prompts.files.push_back(folder.getChildFile("intro"));
    std::string path;
    MarkerTrack::saveToLabFile(path, parent, false, prompts);
    const auto written = folder.getChildFile("intro.lab");
    ASSERT_TRUE(written.existsAsFile());
    EXPECT_TRUE(prompts.questions.empty());

    // The written file is read back with python3 and the mir_eval label reader, which prints each
    // interval and label, to show that the format is accepted outside this code.
    juce::ChildProcess reader;
    const juce::String script = "import mir_eval.io,sys\n"
                                "i,l=mir_eval.io.load_labeled_intervals(sys.argv[1])\n"
                                "print(';'.join('%g,%g,%s'%(a,b,c) for (a,b),c in zip(i,l)))\n";
    ASSERT_TRUE(reader.start(juce::StringArray { "/usr/bin/python3", "-c", script, written.getFullPathName() }));
    EXPECT_EQ(reader.readAllProcessOutput().trim(), "0.5,1.25,intro;1.25,7,Verse 1");

    // A second save proposes the same file and asks before overwriting it.
    prompts.files.push_back(folder.getChildFile("intro"));
    // With the scripted answer 1, the file keeps its "old" text, although path is still set to the
    // file's full path.
    prompts.answers.push_back(1);
    written.replaceWithText("old");
    path.clear();
    MarkerTrack::saveToLabFile(path, parent, false, prompts);
    EXPECT_EQ(path, written.getFullPathName().toStdString());
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(prompts.questions[0].startsWith("File already exists: There's already a file called: "));
    EXPECT_EQ(written.loadFileAsString(), "old");
}

TEST_F(LabFileSaveTest, AFileThatCannotBeWrittenIsReportedAndTheOldOneIsKept)
{
    // A folder stands where the file would go: it cannot be replaced.
    const auto inTheWay = folder.getChildFile("song.lab");
    ASSERT_TRUE(inTheWay.getChildFile("keep.txt").create());
    prompts.files.push_back(inTheWay);
    std::string path;
    MarkerTrack::saveToLabFile(path, parent, false, prompts);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].contains("Couldn't write to the file"));
    EXPECT_TRUE(inTheWay.getChildFile("keep.txt").existsAsFile());

    // A target inside a missing folder also fails with a message, and the folder is not created
    // for it.
    prompts.files.push_back(folder.getChildFile("missing").getChildFile("song.lab"));
    MarkerTrack::saveToLabFile(path, parent, false, prompts);
    EXPECT_EQ(prompts.messages.size(), 2u);
    EXPECT_FALSE(folder.getChildFile("missing").exists());
}

// No chooser result is queued, so the save writes no file and shows no message.
TEST_F(LabFileSaveTest, ACancelledChooserWritesNothing)
{
    std::string path;
    MarkerTrack::saveToLabFile(path, parent, false, prompts);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 0);
    EXPECT_TRUE(prompts.messages.empty());
}
} // namespace
