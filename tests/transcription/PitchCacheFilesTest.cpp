/*
 * Tests PitchDataModel::savePitchCaches, which writes each group's results into a
 * "<group>.pitches" and a "<group>.notes" file in the pitch folder. The expected contents are
 * built with Bytes, so each format is checked byte for byte. Each group's activationsCached and
 * notesCached flags decide whether its two files are written; a successful or unneeded write sets
 * the flag, and a failed one leaves it clear. Write and folder failures go to the juce logger,
 * which LogCapture records, and only a group that throws turns the returned Result into an error.
 * Group names are mapped to file names that stay inside the pitch folder.
 */
#include "transcription/PitchCacheFiles.h"

#include "core/Identifiers.h"
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchDetectionProcessor.h"

#include "transcription/CacheBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{
std::vector<unsigned char> contentOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    const auto* begin = static_cast<const unsigned char*>(data.getData());
    return { begin, begin + data.getSize() };
}

std::unique_ptr<NoteEvent> makeNote(float start, float end, int pitch, float volume, float confidence)
{
    auto note = std::make_unique<NoteEvent>();
    note->startTime = start;
    note->endTime = end;
    note->pitch = pitch;
    note->volume = volume;
    note->confidence = confidence;
    note->startFrame = 12; // neither frames nor contour belong in the cache
    note->pitchBends = { 1, -1 };
    return note;
}

// The pitch detection network's grid: 22050 Hz, a frame every 256 samples.
struct ThrowingGrid : OVF_PitchProcessor
{
    // Throws whenever the save asks for the frame grid, so a group that needs one breaks off with
    // an exception.
    double getSampleRate() const override { throw std::runtime_error("no grid"); }
};

struct LogCapture : juce::Logger
{
    // Installs itself as juce's current logger for its lifetime, and every logged message is
    // appended to lines.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    // Resets the logger to nullptr, so juce keeps no pointer to a destroyed object.
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A pitch model with note groups and their results, saving into the "pitch"
// folder of a song project below the test's own HOME.
class PitchCacheFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes anything left by an earlier run, so each test starts from an empty project
        // folder.
        m_project.deleteRecursively();
        ASSERT_TRUE(m_project.createDirectory());
    }
    void TearDown() override { m_project.deleteRecursively(); }

    std::shared_ptr<AAudioToPitch::OutputResults> addGroup(const juce::String& name)
    {
        juce::ValueTree group(IDs::PitchGroup);
        group.setProperty(IDs::GroupName, name, nullptr);
        m_model.GetTree().appendChild(group, nullptr);

        auto results = std::make_shared<AAudioToPitch::OutputResults>();
        auto matrix = std::make_shared<Block2d<float>>();
        // 2 rows by 3 columns in row-major order. The values include a negative number, one above
        // 1 and a NaN, to exercise how each float is turned into a byte.
        matrix->resize(2, 3);
        matrix->data = { 0.5f, 1.0f, -0.2f, 1.7f, std::numeric_limits<float>::quiet_NaN(), 0.0f };
        results->activations[AAudioToPitch::noteMatrixName] = matrix;
        results->notes = std::make_shared<NoteEventList>();
        // Inserted out of order: the file holds them in start order.
        results->notes->insert(makeNote(2.0f, 2.5f, 64, 0.75f, 0.9f));
        results->notes->insert(makeNote(0.5f, 1.0f, 60, 0.5f, 0.8f));
        // Written as the last float of the notes file.
        results->noteStartApplied = 0.6f;
        // Registered under the same name as the tree node, which is how the save pairs a group
        // with its results.
        m_model.resultsByGroup()[name] = results;
        return results;
    }

    juce::Result save() { return m_model.savePitchCaches(m_pitchFolder); }

    static Bytes header(float frameDuration)
    {
        // Magic "pspc", version 2 and the frame duration, followed by the three values the writer
        // puts after it.
        return Bytes().text("pspc").i16(2).f32(frameDuration).f32(27.5f).f32(4434.921875f).i32(12);
    }
    static Bytes pitchesOfTheFixture(float frameDuration = 0.024f)
    {
        // 0.5 -> 127, 1.0 -> 255, -0.2 -> 0, 1.7 -> 255, NaN -> 255, 0 -> 0
        auto bytes = header(frameDuration).text("SPECBYTES", true).i32(2).i32(3);
        for (int b : { 127, 255, 0, 255, 255, 0 })
            bytes.byte(b);
        return bytes;
    }
    static Bytes notesOfTheFixture()
    {
        // Magic "anot" and version 1, then ':' and a '9' block with a 64-bit count and the notes
        // in start order. A second '9' block holds the held-back notes, and noteStartApplied comes
        // last.
        return Bytes()
            .text("anot")
            .i16(1)
            .byte(':')
            .byte('9')
            .i64(2)
            .note(0.5f, 1.0f, 60, 0.5f, 0.8f)
            .note(2.0f, 2.5f, 64, 0.75f, 0.9f)
            .byte('9') // no held-back notes: an empty block
            .i64(0)
            .f32(0.6f);
    }

    juce::File pitchesFile(const juce::String& group) const
    {
        return PitchCacheFiles::pitchesFile(m_pitchFolder, group);
    }
    juce::File notesFile(const juce::String& group) const { return PitchCacheFiles::notesFile(m_pitchFolder, group); }

    // Declared first, so it is constructed before m_model and destroyed after it; anything the
    // model logs always reaches a live logger.
    LogCapture m_log;
    // "~" resolves below HOME, so the project and its pitch folder live where the test can delete
    // them.
    juce::File m_project { juce::File("~/song.czsong") };
    juce::File m_pitchFolder { m_project.getChildFile("pitch") };
    PitchDataModel m_model;
};

// A fixed past time: a save that rewrites a file moves its modification time away from this value.
const juce::Time longAgo(2001, 0, 1, 0, 0);
} // namespace

TEST_F(PitchCacheFilesTest, FilesHoldTheFormatByteForByte)
{
    auto results = addGroup("guitar dist");
    // Held-back notes go into the second '9' block of the notes file.
    auto& heldBack = results->heldBackNotes = std::make_shared<NoteEventList>();
    heldBack->insert(makeNote(1.25f, 1.5f, 40, 0.25f, 0.3f));

    ASSERT_TRUE(save().wasOk());

    EXPECT_EQ(pitchesFile("guitar dist"), m_pitchFolder.getChildFile("guitar dist.pitches"));
    EXPECT_EQ(contentOf(pitchesFile("guitar dist")), pitchesOfTheFixture().bytes);
    auto expectedNotes = Bytes()
                             .text("anot")
                             .i16(1)
                             .byte(':')
                             .byte('9')
                             .i64(2)
                             .note(0.5f, 1.0f, 60, 0.5f, 0.8f)
                             .note(2.0f, 2.5f, 64, 0.75f, 0.9f)
                             .byte('9')
                             .i64(1)
                             .note(1.25f, 1.5f, 40, 0.25f, 0.3f)
                             .f32(0.6f);
    EXPECT_EQ(contentOf(notesFile("guitar dist")), expectedNotes.bytes);
    EXPECT_TRUE(results->activationsCached);
    EXPECT_TRUE(results->notesCached);
    // Only the two caches, no temporary file left behind.
    EXPECT_EQ(m_pitchFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
              2);
    // The ".*" pattern matches files whose names start with a dot, and none may remain after the
    // save.
    EXPECT_EQ(m_pitchFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0);
}

TEST_F(PitchCacheFilesTest, TheHeaderDescribesTheProcessorsGrid)
{
    addGroup("All");
    // With a processor set, the frame duration comes from its grid: 256 / 22050 ≈ 0.0116 s instead
    // of the 0.024 s used without one.
    m_model.setProcessor(std::make_shared<PitchDetectionProcessor>());
    ASSERT_TRUE(save().wasOk());
    EXPECT_EQ(contentOf(pitchesFile("All")), pitchesOfTheFixture(256.0f / 22050.0f).bytes);
}

TEST_F(PitchCacheFilesTest, ResultsWithoutMatrixOrListsStillGiveReadableFiles)
{
    // A group imported from a MIDI file has notes but no activations.
    auto results = addGroup("midi");
    results->activations.clear();
    results->notes.reset();

    ASSERT_TRUE(save().wasOk());
    // No matrix is written as 0 rows and 0 columns with no value bytes.
    EXPECT_EQ(contentOf(pitchesFile("midi")), header(0.024f).text("SPECBYTES", true).i32(0).i32(0).bytes);
    EXPECT_EQ(contentOf(notesFile("midi")),
              Bytes().text("anot").i16(1).byte(':').byte('9').i64(0).byte('9').i64(0).f32(0.6f).bytes);
}

TEST_F(PitchCacheFilesTest, ASecondSaveRewritesNothingUnchanged)
{
    auto results = addGroup("bass");
    ASSERT_TRUE(save().wasOk());
    const auto pitches = pitchesFile("bass");
    const auto notes = notesFile("bass");
    // The modification times are set to longAgo, so any rewrite shows as a changed time.
    ASSERT_TRUE(pitches.setLastModificationTime(longAgo));
    ASSERT_TRUE(notes.setLastModificationTime(longAgo));

    ASSERT_TRUE(save().wasOk());
    // Both flags are still set from the first save, so neither file is touched.
    EXPECT_EQ(pitches.getLastModificationTime(), longAgo);
    EXPECT_EQ(notes.getLastModificationTime(), longAgo);

    // Flags cleared but the same results: the files already hold them.
    results->activationsCached = results->notesCached = false;
    // With the flags clear, the save finds the files already hold the same bytes, leaves them
    // alone and sets both flags again.
    ASSERT_TRUE(save().wasOk());
    EXPECT_EQ(pitches.getLastModificationTime(), longAgo);
    EXPECT_EQ(notes.getLastModificationTime(), longAgo);
    EXPECT_TRUE(results->activationsCached && results->notesCached);

    // An edited note list is written again; the spectrum is left alone.
    results->notes->insert(makeNote(3.0f, 3.5f, 67, 1.0f, 1.0f));
    results->notesCached = false;
    ASSERT_TRUE(save().wasOk());
    EXPECT_EQ(pitches.getLastModificationTime(), longAgo);
    // Only the notes file changes; the pitches file keeps its old modification time.
    EXPECT_NE(notes.getLastModificationTime(), longAgo);
    EXPECT_NE(contentOf(notes), notesOfTheFixture().bytes);
}

TEST_F(PitchCacheFilesTest, HostileGroupNamesStayInsideThePitchFolder)
{
    // These names hold "..", slashes, a leading slash and a tab, and each must still land in a
    // file directly inside the pitch folder.
    const juce::String names[] = { "../../evil", "a/b", "..", "/etc/x", "tab\there" };
    for (const auto& name : names)
        addGroup(name);

    ASSERT_TRUE(save().wasOk());

    // Searches recursively from the folder above the project after the save, to catch any cache
    // file written outside the pitch folder.
    auto everything = m_project.getParentDirectory().findChildFiles(juce::File::findFiles, true, "*");
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        for (const auto& file : { pitchesFile(name), notesFile(name) })
        {
            EXPECT_EQ(file.getParentDirectory(), m_pitchFolder);
            EXPECT_TRUE(file.existsAsFile());
        }
        EXPECT_EQ(contentOf(pitchesFile(name)), pitchesOfTheFixture().bytes);
    }
    for (const auto& file : everything)
    {
        if (file.getFileName().endsWith(".pitches") || file.getFileName().endsWith(".notes"))
        {
            EXPECT_TRUE(file.isAChildOf(m_pitchFolder)) << file.getFullPathName();
        }
    }
    // 5 names × 2 files = 10, so no two names were mapped onto the same file.
    EXPECT_EQ(m_pitchFolder.getNumberOfChildFiles(juce::File::findFiles), 2 * static_cast<int>(std::size(names)));
}

TEST_F(PitchCacheFilesTest, AFailedWriteLeavesItsFlagClearAndIsTriedAgain)
{
    auto results = addGroup("keys");
    // A folder holding a file where the spectrum cache belongs: it can't be replaced.
    const auto blocker = pitchesFile("keys");
    // Creating a child file also creates the directory at the path of the pitches cache.
    ASSERT_TRUE(blocker.getChildFile("inside").create());

    // A failed write is only logged, so the Result stays ok.
    EXPECT_TRUE(save().wasOk()) << "a write failure is logged, not shown";
    EXPECT_FALSE(results->activationsCached);
    EXPECT_TRUE(results->notesCached) << "the other file of the group is written";
    EXPECT_TRUE(m_log.lines.contains("Error WritePitchSpectrum failed to write file: " + blocker.getFullPathName()));
    // The failed write leaves the directory and its content in place.
    EXPECT_TRUE(blocker.getChildFile("inside").existsAsFile());

    ASSERT_TRUE(blocker.deleteRecursively());
    // The flag is still clear, so the next save tries the pitches file again and now succeeds.
    ASSERT_TRUE(save().wasOk());
    EXPECT_TRUE(results->activationsCached);
    EXPECT_EQ(contentOf(blocker), pitchesOfTheFixture().bytes);
}

TEST_F(PitchCacheFilesTest, AFolderThatCannotBeMadeWritesNothing)
{
    auto results = addGroup("keys");
    // A plain file named "pitch" sits where the folder must be created.
    ASSERT_TRUE(m_pitchFolder.create()); // a plain file named "pitch"

    EXPECT_TRUE(save().wasOk());
    EXPECT_FALSE(results->activationsCached);
    EXPECT_FALSE(results->notesCached);
    // The folder error is logged with the full path of the notes file being written.
    EXPECT_TRUE(m_log.lines.contains("Error creating directory: " + notesFile("keys").getFullPathName()));
    EXPECT_TRUE(m_log.lines.contains("Error WriteAllNoteEventsToFile failed to write file: "
                                     + notesFile("keys").getFullPathName()));
}

TEST_F(PitchCacheFilesTest, OnlyGroupsWithResultsAndAProjectAreWritten)
{
    auto written = addGroup("bass");
    juce::ValueTree withoutResults(IDs::PitchGroup);
    withoutResults.setProperty(IDs::GroupName, "drums", nullptr);
    m_model.GetTree().appendChild(withoutResults, nullptr);
    auto dropped = addGroup("keys");
    // A null results pointer means the group is skipped, just like a group with no entry at all.
    m_model.resultsByGroup()["keys"].reset(); // being transcribed again
    auto readBack = addGroup("vocals");
    // Both flags set means nothing is written, even though neither file exists yet.
    readBack->activationsCached = readBack->notesCached = true;

    // A lone song file has no project folder yet: nothing is written or marked.
    EXPECT_TRUE(m_model.savePitchCaches({}).wasOk());
    EXPECT_FALSE(written->activationsCached || written->notesCached);

    ASSERT_TRUE(save().wasOk());
    EXPECT_TRUE(pitchesFile("bass").existsAsFile());
    for (const auto* name : { "drums", "keys", "vocals" })
        EXPECT_FALSE(pitchesFile(name).exists() || notesFile(name).exists()) << name;
}

TEST_F(PitchCacheFilesTest, AGroupThatBreaksOffIsReportedAndTheOthersAreWritten)
{
    addGroup("bass");
    m_model.setProcessor(std::make_shared<ThrowingGrid>());
    // With activations already cached, only the notes file is written, so this group never asks
    // the throwing grid.
    addGroup("drums")->activationsCached = true; // needs no grid

    const auto result = save();
    // The exception from one group becomes this error Result, while the groups after it are still
    // written.
    EXPECT_EQ(result.getErrorMessage(), "Failed attempting to write pitch cache data");
    EXPECT_FALSE(pitchesFile("bass").exists());
    EXPECT_TRUE(notesFile("drums").existsAsFile());
}

TEST_F(PitchCacheFilesTest, ActivatingAnotherSongDropsTheResults)
{
    addGroup("All");
    // Activating another song clears every group's results.
    m_model.Activate({});
    EXPECT_TRUE(m_model.resultsByGroup().empty());
    ASSERT_TRUE(save().wasOk());
    // With no results, the save does not even create the pitch folder.
    EXPECT_FALSE(m_pitchFolder.exists());
}
