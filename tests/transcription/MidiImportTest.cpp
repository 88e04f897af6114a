/*
 * Tests PitchDataModel::ImportMidiFile against fixture files that a Python script writes once per
 * suite, along with notes.json listing the notes expected from each file. The tests check that an
 * import containing notes adds one group named Midi plus a number, that times, pitches and volumes
 * match the expected list, that imported notes survive a save and reopen through the pitch caches,
 * and that malformed files add nothing and log at most one error line. LogLines captures logger
 * output for a scope, and each test gets its own scratch folder and model.
 */
#include "transcription/PitchCacheFiles.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Installs itself as the current logger for its lifetime and puts the previous logger back when
// destroyed, so messages from the code under test collect in lines; nested instances must be
// destroyed in reverse order of creation.
struct LogLines : juce::Logger
{
    LogLines()
        : previous(juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger(this);
    }
    ~LogLines() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }

    juce::Logger* previous;
    juce::StringArray lines;
};

class MidiImportTest : public ::testing::Test
{
protected:
    // Any leftover folder is deleted first; a non-zero exit from the script fails the suite setup.
    static void SetUpTestSuite()
    {
        folder().deleteRecursively();
        const auto command = "/usr/bin/python3 '" + juce::String(CADENZO_SOURCE_DIR)
            + "/tools/midi_import_fixtures.py' '" + folder().getFullPathName() + "'";
        ASSERT_EQ(std::system(command.toRawUTF8()), 0);
    }
    static void TearDownTestSuite() { folder().deleteRecursively(); }
    // One folder per test process: ctest runs the tests in parallel processes.
    static juce::File folder()
    {
        // The static keeps one name for the whole process, so setup, every test and teardown all
        // use the same folder.
        static const auto made = juce::File::createTempFile("midi-import-fixtures");
        return made;
    }
    static juce::File fixture(const char* name) { return folder().getChildFile(name); }
    // notes.json is read again on each call, and the entry under the fixture's name is returned:
    // rows of start, end, pitch and velocity, as indexed below.
    static juce::var expectedNotes(const char* name) { return juce::JSON::parse(fixture("notes.json"))[name]; }

    juce::File write(const juce::String& name, const std::vector<unsigned char>& bytes) const
    {
        const auto file = m_scratch.getChildFile(name);
        file.replaceWithData(bytes.data(), bytes.size());
        return file;
    }

    void SetUp() override { m_scratch.createDirectory(); }
    void TearDown() override { m_scratch.deleteRecursively(); }

    // A new fixture object per test gives each test its own scratch name, created in SetUp and
    // removed in TearDown, so files made by write never reach another test.
    juce::File m_scratch = juce::File::createTempFile("midi-import");
    PitchDataModel m_model;
};
} // namespace

TEST_F(MidiImportTest, NotesMatchMidosOwnTimes)
{
    // A fresh model per file makes every import the first one, so each must be named Midi1.
    for (const auto* name : { "tick480.mid", "tempo.mid", "velocity0.mid", "tracks.mid" })
    {
        SCOPED_TRACE(name);
        PitchDataModel model;
        model.ImportMidiFile(fixture(name));
        ASSERT_EQ(model.getNumGroups(), 1);
        EXPECT_EQ(model.getGroupProperty(0, IDs::GroupName), "Midi1");
        EXPECT_EQ(model.getGroupProperty(0, IDs::StemDisplayName), "Midi1");
        const auto results = model.GetPitchResults("Midi1");
        ASSERT_NE(results, nullptr);
        // An imported group holds notes only: no activations, no held-back notes, and nothing
        // marked as cached.
        EXPECT_TRUE(results->activations.empty());
        EXPECT_EQ(results->heldBackNotes, nullptr);
        EXPECT_FALSE(results->notesCached || results->activationsCached);

        const auto expected = expectedNotes(name);
        const auto& notes = results->notes->byStart();
        ASSERT_EQ(static_cast<int>(notes.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            SCOPED_TRACE(i);
            // mido's own order is by start, then pitch: the list's start order.
            EXPECT_NEAR(notes[static_cast<size_t>(i)]->startTime, static_cast<double>(e[0]), 0.001);
            EXPECT_NEAR(notes[static_cast<size_t>(i)]->endTime, static_cast<double>(e[1]), 0.001);
            EXPECT_EQ(notes[static_cast<size_t>(i)]->pitch, static_cast<int>(e[2]));
            // Volume is the expected velocity divided by 127; for example, velocity 100 gives
            // about 0.787.
            EXPECT_FLOAT_EQ(notes[static_cast<size_t>(i)]->volume, static_cast<float>(static_cast<int>(e[3])) / 127.0f);
            EXPECT_EQ(notes[static_cast<size_t>(i)]->confidence, 1.0f);
        }
        // Both orderings must hold the same number of notes, so no note appears in one and not the
        // other.
        EXPECT_EQ(results->notes->byEnd().size(), notes.size());
    }
    // The plain case spelled out: tick 480 at 480 ticks per quarter and 120 BPM.
    m_model.ImportMidiFile(fixture("tick480.mid"));
    // One quarter at 120 BPM lasts 60 / 120 = 0.5 s.
    EXPECT_FLOAT_EQ(m_model.GetPitchResults("Midi1")->notes->byStart()[0]->startTime, 0.5f);
}

TEST_F(MidiImportTest, ANoteNeverSwitchedOffSoundsToTheEndOfItsTrack)
{
    m_model.ImportMidiFile(fixture("unended.mid"));
    const auto results = m_model.GetPitchResults("Midi1");
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->notes->size(), 1);
    EXPECT_FLOAT_EQ(results->notes->byStart()[0]->startTime, 0.5f);
    // With no note-off, the note is held from 0.5 s to 1.5 s, the end of its track.
    EXPECT_FLOAT_EQ(results->notes->byStart()[0]->endTime, 1.5f);
}

TEST_F(MidiImportTest, EachImportIsANewGroupUnderAnUnusedName)
{
    PitchCallLog log;
    m_model.addListener(&log);
    m_model.AddPitchGroup("bass", "bass");
    m_model.AddPitchGroup("drums", "drums");
    // With two groups already present, the imports are named Midi3 and then Midi4; controllers.mid
    // adds no group and uses up no number.
    m_model.ImportMidiFile(fixture("controllers.mid")); // no notes: no group
    m_model.ImportMidiFile(fixture("tick480.mid"));
    m_model.ImportMidiFile(fixture("tracks.mid"));
    EXPECT_EQ(groupNames(m_model), juce::StringArray({ "bass", "drums", "Midi3", "Midi4" }));
    EXPECT_EQ(m_model.getGroupProperty(2, IDs::Profile), "external");
    // There are four added calls: the two AddPitchGroup groups and the two imports. Index 2 is the
    // first import, added with audio volume 1.
    ASSERT_EQ(log.added.size(), 4u);
    EXPECT_FLOAT_EQ(log.added[2].audioVolume, 1.0f);

    // Results already held under the next name are not replaced.
    PitchDataModel other;
    // A null results entry under Midi1 is enough to make that name taken, so the import moves on
    // to Midi2.
    other.resultsByGroup()["Midi1"] = nullptr;
    other.ImportMidiFile(fixture("tick480.mid"));
    EXPECT_EQ(groupNames(other), juce::StringArray("Midi2"));
    EXPECT_NE(other.GetPitchResults("Midi2"), nullptr);
}

TEST_F(MidiImportTest, ImportedNotesAreSavedAndReadBack)
{
    const auto pitchFolder = m_scratch.getChildFile("pitch");
    PitchDataModel::Services services;
    // Both models resolve the pitch folder to the same scratch folder, so the reopened model reads
    // the caches the first model saved.
    services.pitchFolder = [pitchFolder](bool) { return pitchFolder; };
    m_model.setServices(services);
    m_model.ImportMidiFile(fixture("tempo.mid"));
    ASSERT_TRUE(m_model.savePitchCaches(pitchFolder).wasOk());

    PitchDataModel reopened;
    reopened.setServices(services);
    // Activating with a copy of the saved tree rebuilds the groups, now with All ahead of Midi1,
    // and this model's notes come only from the cache files.
    reopened.Activate(m_model.GetTree().createCopy());
    EXPECT_EQ(groupNames(reopened), juce::StringArray({ "All", "Midi1" }));
    const auto read = reopened.GetPitchResults("Midi1");
    ASSERT_NE(read, nullptr);
    const auto& original = m_model.GetPitchResults("Midi1")->notes->byStart();
    ASSERT_EQ(read->notes->size(), static_cast<int>(original.size()));
    for (size_t i = 0; i < original.size(); ++i)
    {
        // Exact equality is required: every field must come back from the cache unchanged.
        EXPECT_EQ(read->notes->byStart()[i]->startTime, original[i]->startTime);
        EXPECT_EQ(read->notes->byStart()[i]->endTime, original[i]->endTime);
        EXPECT_EQ(read->notes->byStart()[i]->pitch, original[i]->pitch);
        EXPECT_EQ(read->notes->byStart()[i]->volume, original[i]->volume);
    }
}

TEST_F(MidiImportTest, BrokenFilesImportNothing)
{
    juce::MemoryBlock good;
    fixture("tick480.mid").loadFileAsData(good);
    const auto* g = static_cast<const unsigned char*>(good.getData());
    const std::vector<unsigned char> whole(g, g + good.getSize());
    // A bare header chunk; the broken cases below are built by appending bytes to it or changing
    // one of its bytes.
    const std::vector<unsigned char> header = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xe0 };

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto hugeChunk = header;
    hugeChunk.insert(hugeChunk.end(), { 'M', 'T', 'r', 'k', 0x7f, 0xff, 0xff, 0xff, 0x00, 0x90, 0x3c, 0x40 });
    auto noTracks = header;
    noTracks[11] = 0;
    auto runningStatusOnly = header;
    runningStatusOnly.insert(runningStatusOnly.end(), { 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0x3c, 0x40, 0x00 });
    const Case cases[] = {
        { "empty", {} },
        { "not MIDI", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 } },
        { "truncated", { whole.begin(), whole.end() - 6 } },
        { "huge chunk length", hugeChunk },
        { "no tracks", noTracks },
        { "data bytes without a status", runningStatusOnly },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PitchDataModel model;
        // A new capture for each case, so each case's line count starts at zero.
        LogLines log;
        model.ImportMidiFile(write("broken.mid", c.bytes));
        // Every case must leave no groups and no results, and log at most one line, which must
        // start with "ERROR: ".
        EXPECT_EQ(model.getNumGroups(), 0);
        EXPECT_TRUE(model.resultsByGroup().empty());
        EXPECT_LE(log.lines.size(), 1);
        for (const auto& line : log.lines)
            EXPECT_TRUE(line.startsWith("ERROR: ")) << line;
    }

    // A missing file is said once.
    LogLines log;
    m_model.ImportMidiFile(m_scratch.getChildFile("missing.mid"));
    EXPECT_EQ(m_model.getNumGroups(), 0);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("ERROR: "));

    // SMPTE time: 25 frames of 40 ticks per second, so tick 1000 is one second in.
    m_model.ImportMidiFile(fixture("smpte.mid"));
    ASSERT_EQ(m_model.getNumGroups(), 1);
    EXPECT_NEAR(m_model.GetPitchResults("Midi1")->notes->byStart()[0]->startTime, 1.0, 0.001);
}
