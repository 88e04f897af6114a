/*
 * Runs OVF_PitchProcessor::process on counting ramps and on fixture ONNX models whose outputs copy
 * chosen input samples, so each activation column can be traced back to the sample it came from.
 * The helpers load model bytes from the fixtures folder, wrap them as Model views of address and
 * size, and run at 16000 Hz. The tests check how chunked runs fill the onset, velocity and note
 * matrices, and how a name picks one of three network slots. They also check that bad models, bad
 * output shapes and non-finite input fail without replacing the caller's results, that a stop
 * request ends a run, and that notes are moved earlier by the lead-in.
 */
#include "transcription/OVF_PitchProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<char> readFixture(const char* file)
{
    // Opens the fixture below the CADENZO_TEST_FIXTURES directory in binary mode, so the model
    // bytes are read unchanged.
    std::ifstream in(std::string(CADENZO_TEST_FIXTURES) + "/" + file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The generated stand-in: column f of "note" and "velocity" holds the input
// sample 384 f, "onset" its negation.
const std::vector<char>& standIn()
{
    // Static, so the file is read once and the vector lives until the program ends; each Model
    // made from it holds only data() and size(), so the bytes must outlive every processor built
    // on them.
    static const auto bytes = readFixture("note_stand_in.onnx");
    return bytes;
}

OVF_PitchProcessor::Models allStandIn()
{
    const OVF_PitchProcessor::Model m { standIn().data(), standIn().size() };
    // The same model fills all three slots, so whichever network a name selects, the same fixture
    // runs.
    return { m, m, m };
}

// Sample i holds i + 1, so a column names the sample it came from.
std::vector<float> counting(int n)
{
    // counting(5) gives { 1, 2, 3, 4, 5 }: a value of v in the output points back to sample v - 1.
    std::vector<float> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    return s;
}

bool run(OVF_PitchProcessor& p, const std::vector<float>& samples, AAudioToPitch::OutputResults& results,
         const juce::String& algo = "")
{
    // An empty algorithm name selects slot 1, the general network, as the name test below shows.
    return p.process(samples.data(), static_cast<int>(samples.size()), nullptr, algo, results, 16000.0, 120.0f);
}
} // namespace

TEST(OVF_PitchProcessor, JoinsChunksColumnByColumn)
{
    struct Case
    {
        int samples;
        int columns;
        int lastWritten; // the last column that holds a sample; -1 for none
    };
    // 6,720,000: the second chunk (115,200 samples) adds no column. 13,309,600: two
    // chunks; the last 100,000 samples start no third one. 13,000,000: chunk 2
    // writes columns 17,350 .. 33,851.
    const Case cases[] = { { 1000, 6, -1 },
                           { 100000, 261, 257 },
                           { 6720000, 17500, 17497 },
                           { 13309600, 34661, 34657 },
                           { 13000000, 33855, 33851 } };
    // In the four larger cases the expected column count is samples / 384 rounded up: 100,000 /
    // 384 ≈ 260.4 gives 261, and 6,720,000 / 384 = 17,500 exactly. 1,000 samples still give 6
    // columns, none of them written.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        // The 87-row stand-in fails every run: 1,000 samples must not run it.
        const auto bad = readFixture("note_stand_in_87_rows.onnx");
        const OVF_PitchProcessor::Model badModel { bad.data(), bad.size() };
        OVF_PitchProcessor p(c.samples < 2048 ? OVF_PitchProcessor::Models { badModel, badModel, badModel }
                                              : allStandIn());
        AAudioToPitch::OutputResults results;
        ASSERT_TRUE(run(p, counting(c.samples), results));
        ASSERT_EQ(results.activations.size(), 3u);
        for (const char* name : { "onset", "velocity", "note" })
        {
            SCOPED_TRACE(name);
            const auto& m = *results.activations.at(name);
            // The row count is checked before any at(), so an unexpected shape fails here rather
            // than reading outside the matrix.
            ASSERT_EQ(m.rows, 88);
            ASSERT_EQ(m.cols, c.columns);
            const float sign = std::string(name) == "onset" ? -1.0f : 1.0f;
            for (int r : { 0, 87 })
            {
                // The step keeps each matrix to about a thousand checks: lastWritten 257 gives 257
                // / 997 = 0, raised to a step of 1, while 33,851 gives a step of 33.
                for (int col = 0; col <= c.lastWritten; col += std::max(1, c.lastWritten / 997))
                    ASSERT_EQ(m.at(r, col), sign * static_cast<float>(col * 384 + 1)) << "column " << col;
                if (c.lastWritten >= 0)
                {
                    // Checked on its own because the step can pass it by: with lastWritten 33,851
                    // and step 33 the loop stops at column 33,825.
                    EXPECT_EQ(m.at(r, c.lastWritten), sign * static_cast<float>(c.lastWritten * 384 + 1));
                }
                // Columns past the last written one are padding, and every one of them must stay
                // zero.
                for (int col = c.lastWritten + 1; col < c.columns; ++col)
                    EXPECT_EQ(m.at(r, col), 0.0f) << "column " << col;
            }
        }
        // A counting ramp yields no notes, so the list exists but is empty.
        EXPECT_EQ(results.notes->size(), 0);
        EXPECT_FLOAT_EQ(results.noteStartApplied, 0.1f);
    }
}

TEST(OVF_PitchProcessor, ChoosesTheNetworkByItsExactName)
{
    struct Case
    {
        const char* name;
        int index;
    };
    const Case cases[]
        = { { "guitar dist", 0 }, { "Guitar dist", 1 },      { "guitar dist ", 1 }, { "", 1 },
            { "x.onnx", 1 },      { "grand piano.onnx", 1 }, { ".onnx", 1 },        { "grand piano", 2 } };
    // Only the exact names "guitar dist" and "grand piano" give 0 and 2. A capital letter, a
    // trailing space, an empty name or one ending in ".onnx" all fall back to 1.
    for (const auto& c : cases)
        EXPECT_EQ(OVF_PitchProcessor::networkIndex(c.name), c.index) << c.name;

    // Only the general slot holds a model that loads; a name ending in ".onnx" opens no file.
    const char junk[] = "not a model";
    const OVF_PitchProcessor::Model bad { junk, sizeof(junk) };
    const OVF_PitchProcessor::Model good { standIn().data(), standIn().size() };
    // Only slot 1 holds a model that loads, so a run succeeds exactly when the name selects index
    // 1.
    OVF_PitchProcessor p({ bad, good, bad });
    const auto samples = counting(5000);
    for (const auto& c : cases)
    {
        AAudioToPitch::OutputResults results;
        EXPECT_EQ(run(p, samples, results, c.name), c.index == 1) << c.name;
    }
}

TEST(OVF_PitchProcessor, BadModelBytesOrOutputShapesFailWithoutTouchingWhatTheyMustNot)
{
    // The sentinel matrix and the notes list are compared by pointer afterwards, to prove a failed
    // run does not replace them.
    const auto sentinel = std::make_shared<Block2d<float>>();
    sentinel->resize(1, 1);
    const auto notes = std::make_shared<NoteEventList>();

    {
        const char junk[] = "not a model";
        OVF_PitchProcessor p({ OVF_PitchProcessor::Model { junk, sizeof(junk) },
                               OVF_PitchProcessor::Model { junk, sizeof(junk) },
                               OVF_PitchProcessor::Model { junk, sizeof(junk) } });
        AAudioToPitch::OutputResults results;
        results.activations["keep"] = sentinel;
        results.notes = notes;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(run(p, counting(5000), results));
        const auto err = testing::internal::GetCapturedStderr();
        // rfind with a start position of 0 returns 0 only when the captured stderr begins with the
        // prefix.
        EXPECT_EQ(err.rfind("ERROR Loading model: ", 0), 0u) << err;
        // A model that fails to load adds no activation matrices: the only entry is still "keep".
        ASSERT_EQ(results.activations.size(), 1u);
        EXPECT_EQ(results.activations.at("keep"), sentinel);
        EXPECT_EQ(results.notes, notes);
    }
    {
        // 87 rows in place of 88: refused before anything is copied.
        const auto bytes = readFixture("note_stand_in_87_rows.onnx");
        const OVF_PitchProcessor::Model m { bytes.data(), bytes.size() };
        OVF_PitchProcessor p({ m, m, m });
        AAudioToPitch::OutputResults results;
        results.notes = notes;
        EXPECT_FALSE(run(p, counting(50000), results));
        // With the 87-row shape the three 88-row output matrices already exist, but every value in
        // them stays zero.
        const auto& onset = *results.activations.at("onset");
        EXPECT_EQ(onset.rows, 88);
        EXPECT_TRUE(std::all_of(onset.data.begin(), onset.data.end(), [](float v) { return v == 0.0f; }));
        EXPECT_EQ(results.notes, notes);
    }
    {
        OVF_PitchProcessor p(allStandIn());
        AAudioToPitch::OutputResults results;
        results.notes = notes;
        auto samples = counting(5000);
        // The same processor is run twice, first with NaN at sample 100 and then with infinity,
        // and each run must fail on its own.
        samples[100] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(run(p, samples, results));
        samples[100] = std::numeric_limits<float>::infinity();
        EXPECT_FALSE(run(p, samples, results));
        EXPECT_EQ(results.notes, notes);
    }
}

TEST(OVF_PitchProcessor, AStopRequestEndsTheRun)
{
    OVF_PitchProcessor p(allStandIn());
    // The stop is requested before process is called, and the run still returns false.
    p.requestStop();
    AAudioToPitch::OutputResults results;
    EXPECT_FALSE(run(p, counting(50000), results));
}

TEST(OVF_PitchProcessor, MovesTheNotesBackByTheLeadIn)
{
    // Every key: an onset in frame 0 and a note sounding in frames 0 .. 5, so
    // one note from frame 0 (0.012 s) to frame 6 (0.156 s), 0.048 s earlier.
    const auto bytes = readFixture("note_stand_in_onsets.onnx");
    const OVF_PitchProcessor::Model m { bytes.data(), bytes.size() };
    OVF_PitchProcessor p({ m, m, m });
    std::vector<float> samples(5000, 0.0f);
    samples[0] = 0.9f;
    for (int f = 0; f <= 5; ++f)
        samples[static_cast<size_t>(f * 384 + 1)] = 0.9f;
    AAudioToPitch::OutputResults results;
    ASSERT_TRUE(run(p, samples, results));
    // The fixture turns each of the 88 keys into a note, so there is exactly one note per key.
    ASSERT_EQ(results.notes->size(), 88);
    for (const auto& n : results.notes->byStart())
    {
        EXPECT_EQ(n->startFrame, 0);
        EXPECT_EQ(n->endFrame, 6);
        EXPECT_EQ(n->startTime, 0.0f); // 0.012 s less 0.048 s, raised to 0
        // Frame 6 sits at 0.156 s; 0.156 - 0.048 = 0.108.
        EXPECT_NEAR(n->endTime, 0.108f, 1e-6f);
    }
}
