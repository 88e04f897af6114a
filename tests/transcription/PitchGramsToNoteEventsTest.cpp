/*
 * Tests PitchGramsToNoteEvents by building onset, note and contour matrices by hand and comparing
 * the decoded notes with expected pitch, frame range and pitch bends. Grams holds the three
 * matrices with keys or contour bins as rows and frames as columns. Its helpers write an onset
 * peak, a held note or a contour line for a MIDI pitch. decode copies the matrices into the
 * name-to-matrix map the decoder takes, lets a test adjust the decoder's parameters first, and
 * reduces each decoded note in start order to a Decoded. The size of each matrix can be set
 * separately, so the last test can feed mismatched shapes.
 */
#include "transcription/PitchGramsToNoteEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Rows are keys from MIDI 21 upward, so pitch p lives in row p − 21.
constexpr int keys = 88;
constexpr int frames = 60;

struct Grams
{
    Block2d<float> onset, note, contour;

    // The defaults are 264 contour rows, 60 frames and 88 keys; the onset matrix can be given a
    // different size from the note matrix.
    explicit Grams(int contourRows = 264, int onsetFrames = frames, int onsetKeys = keys)
    {
        onset.resize(onsetKeys, onsetFrames);
        note.resize(keys, frames);
        contour.resize(contourRows, frames);
    }

    // An onset that the smoothing keeps as a peak at `frame` (0.88 there, 0.70 either side).
    void onsetAt(int pitch, int frame)
    {
        // frame − 1 and frame + 1 are written too, so frame must lie in 1 .. frames − 2.
        for (int f = frame - 1; f <= frame + 1; ++f)
            onset.at(pitch - 21, f) = 1.0f;
    }
    void noteOver(int pitch, int first, int end, float value = 0.8f)
    {
        for (int f = first; f < end; ++f)
            note.at(pitch - 21, f) = value;
    }
    // A played note: onset at `first`, note activation up to `end`.
    void play(int pitch, int first, int end, float value = 0.8f)
    {
        onsetAt(pitch, first);
        noteOver(pitch, first, end, value);
    }
    void contourOver(int bin, int first, int end, float value = 0.9f)
    {
        for (int f = first; f < end; ++f)
            contour.at(bin, f) = value;
    }

    APitchActivationsToNotes::Activations map() const
    {
        // Each matrix is copied into a new shared_ptr, so decoding cannot change the Grams.
        return { { "onset", std::make_shared<Block2d<float>>(onset) },
                 { "note", std::make_shared<Block2d<float>>(note) },
                 { "contour", std::make_shared<Block2d<float>>(contour) } };
    }
};

int contourBinOf(int pitch)
{
    // There are three contour rows per key, with the key's own pitch in the middle one: pitch 69
    // gives 3 × 48 + 1 = 145.
    return 3 * (pitch - 21) + 1;
}

struct Decoded
{
    int pitch, startFrame, endFrame;
    std::vector<int8_t> bends;
    bool operator==(const Decoded&) const = default;
};

// gtest uses this PrintTo to show a Decoded in failure messages instead of raw bytes.
void PrintTo(const Decoded& d, std::ostream* os)
{
    *os << "{" << d.pitch << ", " << d.startFrame << ".." << d.endFrame << ", bends";
    for (int b : d.bends)
        *os << " " << b;
    *os << "}";
}

std::vector<Decoded> decode(const Grams& grams, const std::function<void(NoteDecoderParameters&)>& adjust = {})
{
    PitchGramsToNoteEvents decoder;
    // Parameters are changed before setActivations and decode, so decode runs with them.
    if (adjust)
        adjust(*decoder.getParameters());
    decoder.setActivations(grams.map());
    const auto list = decoder.decode();
    std::vector<Decoded> out;
    for (const auto& n : list->byStart())
        out.push_back({ n->pitch, n->startFrame, n->endFrame, n->pitchBends });
    return out;
}

// Gives count bends of 1, then a 0 if trailingZero, the shape a bent note takes when another note
// follows it.
std::vector<int8_t> ones(int count, bool trailingZero)
{
    std::vector<int8_t> b(static_cast<size_t>(count), 1);
    if (trailingZero)
        b.push_back(0);
    return b;
}
} // namespace

TEST(PitchGramsToNoteEvents, DecodesNotesAsTheDecoderRulesSay)
{
    const auto bends = [](NoteDecoderParameters& p) { p.showPitchbends = true; };
    struct Case
    {
        const char* name;
        std::function<void(Grams&)> fill;
        std::function<void(NoteDecoderParameters&)> adjust;
        std::vector<Decoded> expected;
    };
    // Each case fills fresh Grams, optionally adjusts the parameters, and lists the notes expected
    // in start order.
    const std::vector<Case> cases = {
        { "a note of 5 frames is dropped", [](Grams& g) { g.play(60, 10, 15); }, {}, {} },
        { "a note of 6 frames is kept", [](Grams& g) { g.play(60, 10, 16); }, {}, { { 60, 10, 16, {} } } },
        { "a key held to the last frame ends at the last column",
          [](Grams& g) { g.play(60, 10, frames); },
          {},
          { { 60, 10, frames, {} } } },
        { "without isVocal a fifth gives two notes",
          [](Grams& g)
          {
              g.play(60, 10, 30);
              g.play(67, 10, 30);
          },
          {},
          { { 60, 10, 30, {} }, { 67, 10, 30, {} } } },
        { "with isVocal the lower key of a fifth wins",
          [](Grams& g)
          {
              g.play(60, 10, 30);
              g.play(67, 10, 30);
          },
          [](NoteDecoderParameters& p) { p.isVocal = true; },
          { { 60, 10, 30, {} } } },
        { "notes of equal volume all pass",
          [](Grams& g)
          {
              for (int k = 0; k < 3; ++k)
                  g.play(60 + 2 * k, 10, 20);
          },
          {},
          { { 60, 10, 20, {} }, { 62, 10, 20, {} }, { 64, 10, 20, {} } } },
        { "a note far below the others goes at noteAmp -2",
          [](Grams& g)
          {
              // Keys 40 .. 49 play at 0.9; key 70 at 0.31 lies far below them and is dropped.
              for (int k = 0; k < 10; ++k)
                  g.play(40 + k, 10, 20, 0.9f);
              g.play(70, 10, 20, 0.31f);
          },
          {},
          { { 40, 10, 20, {} },
            { 41, 10, 20, {} },
            { 42, 10, 20, {} },
            { 43, 10, 20, {} },
            { 44, 10, 20, {} },
            { 45, 10, 20, {} },
            { 46, 10, 20, {} },
            { 47, 10, 20, {} },
            { 48, 10, 20, {} },
            { 49, 10, 20, {} } } },
        { "a contour a third of a semitone up bends 1 ... 1, then 0 before the next note",
          [](Grams& g)
          {
              g.play(69, 10, 30);
              // One row above the key's middle row is a third of a semitone up. Frames 10 .. 29
              // give twenty 1s, and the next note at frame 40 adds the closing 0.
              g.contourOver(contourBinOf(69) + 1, 10, 30);
              g.play(72, 40, 50);
          },
          bends,
          { { 69, 10, 30, ones(20, true) }, { 72, 40, 50, {} } } },
        { "bends of overlapping notes are cleared over the overlap",
          [](Grams& g)
          {
              g.play(60, 10, 30);
              g.contourOver(contourBinOf(60) + 1, 10, 30);
              // Notes 60 (frames 10 .. 29) and 64 (frames 20 .. 39) overlap in frames 20 .. 29.
              // Note 60 keeps its bends for 10 .. 19 and then closes with 0, and the first ten
              // bends of note 64 are 0.
              g.play(64, 20, 40);
              g.contourOver(contourBinOf(64) + 1, 20, 40);
          },
          bends,
          { { 60, 10, 30, ones(10, true) },
            { 64, 20, 40, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } } } },
        { "a contour at the key gives no bends",
          [](Grams& g)
          {
              g.play(69, 10, 30);
              g.contourOver(contourBinOf(69), 10, 30);
          },
          bends,
          { { 69, 10, 30, {} } } },
        { "keys outside lowestNote..highestNote are not decoded",
          [](Grams& g)
          {
              g.play(40, 10, 20);
              g.play(60, 10, 20);
              g.play(80, 10, 20);
          },
          [](NoteDecoderParameters& p)
          {
              p.lowestNote = 50;
              p.highestNote = 70;
          },
          { { 60, 10, 20, {} } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Grams grams;
        c.fill(grams);
        EXPECT_EQ(decode(grams, c.adjust), c.expected);
    }
}

TEST(PitchGramsToNoteEvents, GivesTimesFromHopAndRate)
{
    Grams grams;
    grams.play(60, 10, 30);
    // With a hop of 256 at 22050 Hz, frame 10 starts at 2560 / 22050 s and frame 30 ends at 7680 /
    // 22050 s; the volume comes from the note value 0.8.
    PitchGramsToNoteEvents decoder(256, 22050.0f, PitchGramsToNoteEvents::defaultParameters(), 120.0f);
    decoder.setActivations(grams.map());
    const auto notes = decoder.decode();
    ASSERT_EQ(notes->size(), 1);
    EXPECT_FLOAT_EQ(notes->byStart()[0]->startTime, 2560.0f / 22050.0f);
    EXPECT_FLOAT_EQ(notes->byStart()[0]->endTime, 7680.0f / 22050.0f);
    EXPECT_FLOAT_EQ(notes->byStart()[0]->volume, 0.8f);
}

// Matrices of the wrong size give fewer notes, bends or none; nothing is read outside them.
TEST(PitchGramsToNoteEvents, MatricesOfTheWrongSizeGiveFewerNotesNeverAnOverrun)
{
    const auto bends = [](NoteDecoderParameters& p) { p.showPitchbends = true; };
    {
        SCOPED_TRACE("a contour of 100 rows: bends where its bins reach, none above");
        // 100 contour rows end at row 99. Pitch 30's bend row, 3 × 9 + 2 = 29, is inside them, but
        // pitch 69's row 146 is not, so only the first note bends.
        Grams grams(100);
        grams.play(30, 10, 30);
        grams.contourOver(contourBinOf(30) + 1, 10, 30);
        grams.play(69, 40, 55);
        EXPECT_EQ(decode(grams, bends), (std::vector<Decoded> { { 30, 10, 30, ones(20, true) }, { 69, 40, 55, {} } }));
    }
    {
        SCOPED_TRACE("an onset matrix with fewer frames than the note matrix");
        // 40 onset frames against 60 note frames give no notes at all, even though the onset at
        // frame 10 is inside.
        Grams grams(264, frames - 20);
        grams.play(60, 10, 30);
        EXPECT_TRUE(decode(grams).empty());
    }
    {
        SCOPED_TRACE("an onset matrix with fewer keys than the note matrix");
        // 40 onset keys against 88 give no notes, even for pitch 50, whose row 29 exists.
        Grams grams(264, frames, 40);
        grams.play(50, 10, 30);
        EXPECT_TRUE(decode(grams).empty());
    }
    {
        SCOPED_TRACE("no contour at all");
        Grams grams;
        grams.play(60, 10, 30);
        PitchGramsToNoteEvents decoder;
        decoder.getParameters()->showPitchbends = true;
        auto map = grams.map();
        // Without a contour matrix no bends can be read, but the note is still decoded.
        map.erase("contour");
        decoder.setActivations(map);
        EXPECT_EQ(decoder.decode()->size(), 1);
    }
}
