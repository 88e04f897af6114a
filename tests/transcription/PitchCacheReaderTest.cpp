/*
 * Tests PitchDataModel::GetPitchResults, which reads a group's ".pitches" and ".notes" files from
 * the folder returned by services.pitchFolder. Results read this way are stored in resultsByGroup
 * with both cached flags set. A damaged file either yields partial results or returns nullptr with
 * nothing stored, so the group is transcribed again. One unreadable format also shows a "File Read
 * Error" prompt, which ScriptedPitchPrompts records.
 */
#include "transcription/CacheBytes.h"
#include "transcription/PitchCacheFiles.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
class PitchCacheReaderTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The path from createTempFile is deleted and recreated as a directory, so each test gets
        // an empty folder.
        m_folder.deleteRecursively();
        ASSERT_TRUE(m_folder.createDirectory());
        PitchDataModel::Services services;
        services.prompts = &m_prompts;
        // The bool argument is ignored; every lookup returns the same test folder.
        services.pitchFolder = [this](bool) { return m_folder; };
        m_model.setServices(services);
        m_model.AddPitchGroup("Bass", "Bass");
    }
    void TearDown() override { m_folder.deleteRecursively(); }

    void write(const char* extension, const Bytes& content) const
    {
        // Writes the file for the group "Bass" created in SetUp, so the extension picks which of
        // its two caches this is.
        m_folder.getChildFile(juce::String("Bass") + extension)
            .replaceWithData(content.bytes.data(), content.bytes.size());
    }

    static Bytes pitchesHeader(int version = 2)
    {
        // The version parameter lets tests write version 1 files, which use a different matrix
        // block.
        return Bytes().text("pspc").i16(version).f32(0.024f).f32(27.5f).f32(4434.921875f).i32(12);
    }
    static Bytes specBytes(int rows, int cols, std::vector<int> values)
    {
        // values may hold fewer bytes than rows × cols, which makes a block that ends short.
        auto bytes = pitchesHeader().text("SPECBYTES", true).i32(rows).i32(cols);
        for (int v : values)
            bytes.byte(v);
        return bytes;
    }
    static Bytes notes(std::vector<int> pitches, std::optional<long long> count = std::nullopt)
    {
        Bytes bytes;
        // count overrides the stored note count, so the header can claim more or fewer notes than
        // follow.
        bytes.text("anot").i16(1).byte(':').byte('9').i64(count.value_or(static_cast<long long>(pitches.size())));
        float t = 0.0f;
        for (int p : pitches)
        {
            bytes.note(t, t + 0.5f, p, 0.5f, 0.9f);
            t += 1.0f;
        }
        // Closes with an empty held-back block and a noteStartApplied of 0.6.
        return bytes.byte('9').i64(0).f32(0.6f);
    }

    juce::File m_folder = juce::File::createTempFile("pitch-cache-reader");
    // Declared before m_model, so the prompts object the model points to outlives it.
    ScriptedPitchPrompts m_prompts;
    PitchDataModel m_model;
};
} // namespace

TEST_F(PitchCacheReaderTest, ReadsWhatTheWriterWrote)
{
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    auto matrix = std::make_shared<Block2d<float>>();
    matrix->resize(1, 3);
    matrix->data = { 1.0f, 0.5f, 0.0f };
    results->activations[AAudioToPitch::noteMatrixName] = matrix;
    results->notes = std::make_shared<NoteEventList>();
    results->heldBackNotes = std::make_shared<NoteEventList>();
    // The starts are inserted out of order, 1.5 s before 0.25 s.
    for (const auto& [start, pitch, confidence] : { std::tuple { 1.5f, 64, 0.9f }, { 0.25f, 60, 0.7f } })
    {
        auto note = std::make_unique<NoteEvent>();
        note->startTime = start;
        note->endTime = start + 0.5f;
        note->pitch = pitch;
        note->volume = 0.25f;
        note->confidence = confidence;
        results->notes->insert(std::move(note));
    }
    results->noteStartApplied = 0.6f;
    m_model.resultsByGroup()["Bass"] = results;
    ASSERT_TRUE(m_model.savePitchCaches(m_folder).wasOk());
    EXPECT_TRUE(m_folder.getChildFile("Bass.pitches").existsAsFile());
    EXPECT_TRUE(m_folder.getChildFile("Bass.notes").existsAsFile());

    // Clearing the in-memory results forces GetPitchResults to read both files from disk.
    m_model.resultsByGroup().clear();
    const auto read = m_model.GetPitchResults("Bass");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->notesCached && read->activationsCached);
    // The results read from disk are kept, so a later call returns the same object.
    EXPECT_EQ(m_model.resultsByGroup()["Bass"], read);
    const auto& m = *read->activations.at("note");
    ASSERT_EQ(m.rows, 1);
    ASSERT_EQ(m.cols, 3);
    EXPECT_EQ(m.data[0], 1.0f);
    // 0.5 was stored as byte 127, which reads back as 127 / 255 = 0.49803925.
    EXPECT_EQ(m.data[1], 0.49803925f); // byte 127
    ASSERT_EQ(read->notes->size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto& a = *results->notes->byStart()[static_cast<size_t>(i)];
        const auto& b = *read->notes->byStart()[static_cast<size_t>(i)];
        EXPECT_EQ(a.startTime, b.startTime);
        EXPECT_EQ(a.endTime, b.endTime);
        EXPECT_EQ(a.pitch, b.pitch);
        EXPECT_EQ(a.volume, b.volume);
        EXPECT_EQ(a.confidence, b.confidence);
    }
    // The end-ordered index is filled as well, not just the start order.
    EXPECT_EQ(read->notes->byEnd().size(), 2u);
    EXPECT_FLOAT_EQ(read->noteStartApplied, 0.6f);
    EXPECT_TRUE(m_prompts.shown.isEmpty());
}

TEST_F(PitchCacheReaderTest, DamagedFilesAreReadSafely)
{
    struct Case
    {
        const char* what;
        std::function<void(PitchCacheReaderTest&)> files;
        int notes; // -1: no results, the group is transcribed again
        int rows, cols; // of the matrix read
        bool readError; // "File Read Error" shown
    };
    const Case cases[] = {
        { "bad magic: no matrix, the notes still read",
          [](auto& t)
          {
              // With the magic wrong, the matrix reads back as 0 × 0, while the notes file is
              // still read.
              t.write(".pitches", Bytes().text("xxxx").i16(2));
              t.write(".notes", notes({ 60 }));
          },
          1, 0, 0, false },
        { "version 1 '2' block of floats",
          [](auto& t)
          {
              // Version 1 tag '2': 1 row, 2 columns, one more i32, then the floats 0.25 and 2.0,
              // giving a 1 × 2 matrix.
              t.write(".pitches", pitchesHeader(1).byte('2').i32(1).i32(2).i32(0).f32(0.25f).f32(2.0f));
              t.write(".notes", notes({ 60 }));
          },
          1, 1, 2, false },
        { "version 1 with another tag",
          [](auto& t)
          {
              // An unknown version 1 tag is the only case here that shows the prompt, and it also
              // drops the group.
              t.write(".pitches", pitchesHeader(1).byte('3').i32(1).i32(2).i32(0).f32(0.25f).f32(2.0f));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, true },
        { "a short SPECBYTES block keeps its rows",
          [](auto& t)
          {
              // 3 × 4 = 12 bytes are declared but 8 follow; the matrix keeps its 3 × 4 shape.
              t.write(".pitches", specBytes(3, 4, { 255, 255, 255, 255, 0, 0, 0, 255 }));
              t.write(".notes", notes({ 60 }));
          },
          1, 3, 4, false },
        { "one file only", [](auto& t) { t.write(".notes", notes({ 60 })); }, -1, 0, 0, false },
        { "no ':'",
          [](auto& t)
          {
              t.write(".pitches", specBytes(0, 0, {}));
              t.write(".notes", Bytes().text("anot").i16(1).byte(';').byte('9').i64(0));
          },
          -1, 0, 0, false },
        { "negative rows",
          [](auto& t)
          {
              t.write(".pitches", specBytes(-1, 4, { 1, 2, 3, 4 }));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, false },
        { "negative columns",
          [](auto& t)
          {
              t.write(".pitches", specBytes(2, -4, { 1, 2, 3, 4 }));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, false },
        { "rows beyond the file",
          [](auto& t)
          {
              // 0x7fffffff rows of 88 bytes each far exceeds the 4 bytes present, so the size is
              // refused before any allocation.
              t.write(".pitches", specBytes(0x7fffffff, 88, { 1, 2, 3, 4 }));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, false },
        { "columns beyond the file",
          [](auto& t)
          {
              t.write(".pitches", specBytes(1, 0x7fffffff, { 1, 2, 3, 4 }));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, false },
        { "float matrix beyond the file",
          [](auto& t)
          {
              // 65536 × 65536 floats is 2^32 values, about 16 GiB, against the single float
              // present.
              t.write(".pitches", pitchesHeader(1).byte('2').i32(0x10000).i32(0x10000).i32(0).f32(1.0f));
              t.write(".notes", notes({ 60 }));
          },
          -1, 0, 0, false },
        { "negative note count",
          [](auto& t)
          {
              t.write(".pitches", specBytes(0, 0, {}));
              t.write(".notes", notes({ 60 }, -5));
          },
          -1, 0, 0, false },
        { "note count beyond the file",
          [](auto& t)
          {
              t.write(".pitches", specBytes(0, 0, {}));
              // 2^40 notes can't fit in the file, so the count is refused.
              t.write(".notes", notes({ 60 }, 1LL << 40));
          },
          -1, 0, 0, false },
        { "pitch outside 0..127",
          [](auto& t)
          {
              t.write(".pitches", specBytes(0, 0, {}));
              // One pitch outside 0..127 drops the whole group, even though the first note is
              // valid.
              t.write(".notes", notes({ 60, -3 }));
          },
          -1, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The folder, the stored results and the recorded prompts are all reset, so each case
        // starts alone.
        m_folder.deleteRecursively();
        m_folder.createDirectory();
        m_model.resultsByGroup().clear();
        m_prompts.shown.clear();
        c.files(*this);

        const auto read = m_model.GetPitchResults("Bass");
        EXPECT_EQ(m_prompts.shown.size(), c.readError ? 1 : 0);
        if (c.readError)
        {
            EXPECT_EQ(m_prompts.shown[0], "File Read Error: Failed attempting to read pitch cache data");
        }
        if (c.notes < 0)
        {
            EXPECT_EQ(read, nullptr);
            // Nothing stored: the group is not served as having no notes.
            EXPECT_EQ(m_model.resultsByGroup().count("Bass"), 0u);
            continue;
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->notes->size(), c.notes);
        const auto& matrix = *read->activations.at("note");
        EXPECT_EQ(matrix.rows, c.rows);
        EXPECT_EQ(matrix.cols, c.cols);
        // The data always holds rows × cols values, even when the block ends short.
        EXPECT_EQ(matrix.data.size(), static_cast<size_t>(c.rows * c.cols));
    }
}

TEST_F(PitchCacheReaderTest, AShortBlockLeavesTheMissingRowsZero)
{
    // 3 rows × 2 columns, but only 3 bytes: one full row and the start of a second.
    write(".pitches", specBytes(3, 2, { 255, 255, 255 }));
    write(".notes", notes({}));
    const auto read = m_model.GetPitchResults("Bass");
    ASSERT_NE(read, nullptr);
    // Only whole rows are filled. The third 255 starts a row that is never completed, so it stays
    // 0 along with the third row.
    EXPECT_EQ(read->activations.at("note")->data, (std::vector<float> { 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
}
