/*
 * Tests a decoder that turns onset, note and velocity activation matrices, 88 key rows by frames,
 * into a NoteEventList. Matrices builds three matrices of the same size, lets each case write
 * onsets and runs of note activation, and decodes them under the names the decoder expects. Each
 * case lists its expected notes in start order. The cases cover the thresholds that start and end
 * a note, when a second onset splits a note, bridging of gaps on low keys, the confidence given to
 * early notes, and the frame-to-time mapping. Further tests check that volume is read from
 * velocity and that mismatched or missing matrices give an empty list.
 */
#include "transcription/OVF_Decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
struct Matrices
{
    // Each matrix is its own shared Block2d of rows by frames, with rows defaulting to the 88
    // keys.
    explicit Matrices(int frames, int rows = 88)
    {
        for (auto* m : { &onset, &note, &velocity })
        {
            *m = std::make_shared<Block2d<float>>();
            (*m)->resize(rows, frames);
        }
    }
    // Fills frames from through to, inclusive, on one row.
    void fillNote(int row, int from, int to, float value)
    {
        for (int c = from; c <= to; ++c)
            note->at(row, c) = value;
    }
    std::shared_ptr<NoteEventList> decode() const
    {
        OVF_Decoder d;
        // Activations are matched by name; the last test shows that leaving one out gives no
        // notes.
        d.setActivations({ { "onset", onset }, { "note", note }, { "velocity", velocity } });
        return d.decode();
    }
    std::shared_ptr<Block2d<float>> onset, note, velocity;
};

struct Expected
{
    // In every case here pitch is the row plus 21, so row 30 is pitch 51.
    int pitch, startFrame, endFrame;
    float confidence;
};
} // namespace

TEST(OVF_Decoder, DecodesTheCasesThatMatter)
{
    struct Case
    {
        const char* name;
        int frames;
        std::function<void(Matrices&)> fill;
        std::vector<Expected> notes;
    };
    const std::vector<Case> cases {
        { "an onset of exactly noteStart starts nothing",
          40,
          [](Matrices& m)
          {
              // An onset of exactly 0.1 starts no note, while 0.1000001 in the next case does, so
              // the start test is strictly greater.
              m.onset->at(30, 10) = 0.1f;
              m.fillNote(30, 10, 20, 0.5f);
          },
          {} },
        { "an onset just above noteStart starts a note",
          40,
          [](Matrices& m)
          {
              m.onset->at(30, 10) = 0.1000001f;
              m.fillNote(30, 10, 20, 0.5f);
          },
          { { 51, 10, 21, 0.1000001f } } },
        { "two frames below noteEnd end it: endFrame 21",
          40,
          [](Matrices& m)
          {
              // The note run covers frames 10 to 20, and endFrame 21 is the first frame after the
              // run.
              m.onset->at(30, 10) = 0.8f;
              m.fillNote(30, 10, 20, 0.5f);
          },
          { { 51, 10, 21, 0.8f } } },
        { "a weaker second onset (0.5 after 0.8) is absorbed",
          40,
          [](Matrices& m)
          {
              m.onset->at(30, 10) = 0.8f;
              // 0.5 after 0.8 stays part of the first note, while 0.75 after 0.8 splits it, and
              // the first note then ends at 14, the frame before the second onset.
              m.onset->at(30, 15) = 0.5f;
              m.fillNote(30, 10, 20, 0.5f);
          },
          { { 51, 10, 21, 0.8f } } },
        { "a strong second onset (0.75 after 0.8) makes two notes",
          40,
          [](Matrices& m)
          {
              m.onset->at(30, 10) = 0.8f;
              m.onset->at(30, 15) = 0.75f;
              m.fillNote(30, 10, 20, 0.5f);
          },
          { { 51, 10, 14, 0.8f }, { 51, 15, 21, 0.75f } } },
        { "a low key rides over a two-frame gap",
          40,
          [](Matrices& m)
          {
              m.onset->at(10, 5) = 0.8f;
              m.note->at(10, 5) = 0.5f;
              // Frames 6 and 7 are a gap: on row 10 the note bridges it and runs from 5 to 15,
              // while the same values on row 25 give a note from 5 to 7.
              m.fillNote(10, 8, 14, 0.5f);
          },
          { { 31, 5, 15, 0.8f } } },
        { "the same values on row 25 end after one frame, raised to two",
          40,
          [](Matrices& m)
          {
              m.onset->at(25, 5) = 0.8f;
              m.note->at(25, 5) = 0.5f;
              m.fillNote(25, 8, 14, 0.5f);
          },
          { { 46, 5, 7, 0.8f } } },
        { "a long note starting by frame 3 gets confidence 0.7, one at frame 4 keeps its own",
          40,
          [](Matrices& m)
          {
              // The note whose onset is at frame 2 is expected with confidence 0.7 instead of its
              // onset's 0.9, while the onset at frame 4 keeps 0.9.
              m.onset->at(40, 2) = 0.9f;
              m.fillNote(40, 2, 7, 0.5f);
              m.onset->at(50, 4) = 0.9f;
              m.fillNote(50, 4, 9, 0.5f);
          },
          { { 61, 2, 8, 0.7f }, { 71, 4, 10, 0.9f } } },
        { "fewer than 5 frames give nothing",
          4,
          [](Matrices& m)
          {
              // With only 4 frames, even a strong onset and note run decode to nothing.
              m.onset->at(30, 1) = 0.9f;
              m.fillNote(30, 1, 3, 0.9f);
          },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrices m(c.frames);
        c.fill(m);
        const auto list = m.decode();
        ASSERT_EQ(list->size(), static_cast<int>(c.notes.size()));
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& n = *list->byStart()[i];
            EXPECT_EQ(n.pitch, c.notes[i].pitch);
            EXPECT_EQ(n.startFrame, c.notes[i].startFrame);
            EXPECT_EQ(n.endFrame, c.notes[i].endFrame);
            EXPECT_FLOAT_EQ(n.confidence, c.notes[i].confidence);
            // Frame f maps to 0.024 f + 0.012 s, so frame 10 starts at 0.252 s.
            EXPECT_FLOAT_EQ(n.startTime, 0.024f * c.notes[i].startFrame + 0.012f);
            EXPECT_FLOAT_EQ(n.endTime, 0.024f * c.notes[i].endFrame + 0.012f);
        }
    }
}

TEST(OVF_Decoder, TakesTheVolumeFromTheVelocityAroundTheOnset)
{
    Matrices m(20);
    for (int c = 0; c < 20; ++c)
        for (int r : { 30, 40 })
            m.velocity->at(r, c) = 0.01f * static_cast<float>(c + 1);
    m.onset->at(30, 0) = 0.9f; // frames 0, 1, 2
    m.fillNote(30, 0, 5, 0.5f);
    m.onset->at(40, 16) = 0.95f;
    m.fillNote(40, 16, 19, 0.5f);

    const auto list = m.decode();
    std::vector<float> volumes;
    for (const auto& n : list->byStart())
        volumes.push_back(n->volume);
    ASSERT_EQ(volumes.size(), 2u);
    // The onset at frame 0 averages frames 0 to 2, which gives 0.02.
    EXPECT_NEAR(volumes[0], (0.01f + 0.02f + 0.03f) / 3.0f, 1e-6f);
    EXPECT_NEAR(volumes[1], (0.16f + 0.17f + 0.18f) / 3.0f, 1e-6f); // onset 16 reads 15, 16, 17
}

TEST(OVF_Decoder, GivesNoNotesWhenTheMatricesDifferInSize)
{
    for (const char* which : { "note", "velocity" })
    {
        SCOPED_TRACE(which);
        Matrices m(40);
        m.onset->at(30, 10) = 0.8f;
        m.fillNote(30, 10, 20, 0.5f);
        // other is a reference to the member shared_ptr, so assigning shorter replaces that matrix
        // inside m before decode runs.
        auto& other = std::string(which) == "note" ? m.note : m.velocity;
        auto shorter = std::make_shared<Block2d<float>>();
        shorter->resize(88, 12); // far fewer values than the onset's 88 x 40
        other = shorter;
        EXPECT_EQ(m.decode()->size(), 0);
    }
    Matrices missing(40);
    missing.onset->at(30, 10) = 0.8f;
    OVF_Decoder d;
    // Only the onset is supplied, so the note and velocity matrices are missing.
    d.setActivations({ { "onset", missing.onset } });
    EXPECT_EQ(d.decode()->size(), 0);
}
