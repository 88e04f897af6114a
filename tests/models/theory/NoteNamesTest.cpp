/*
 * Tests for reading and writing note names: pitch classes and MIDI note numbers parsed from text,
 * names with octave numbers spelled by a key row, notes named relative to a key, and key names
 * moved by semitones. The golden table supplies the expected spelling for every row. Extreme int
 * shifts check that the arithmetic still wraps modulo 12.
 */
#include "models/theory/NoteNames.h"

#include "models/theory/KeySpellingGolden.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

TEST(NoteNamesTest, PitchClassFromNoteName)
{
    struct Case
    {
        const char* text;
        bool strict;
        bool unknownLetterIsError;
        int expected;
    };
    // Accidentals wrap around C, so Cb is 11 and B# is 0. Case and surrounding spaces are ignored.
    // Strict mode rejects trailing text such as Cm, which the non-strict reading accepts as its
    // first note. H gives -1 with both flags set and 0 with neither.
    const Case cases[] = {
        { "Cb", false, false, 11 },   { "B#", false, false, 0 },   { "bb", false, false, 10 },
        { "  Eb ", false, false, 3 }, { "f#", true, true, 6 },     { "E#", true, true, 5 },
        { "N", false, false, -1 },    { "X", false, false, -1 },   { "%", false, false, -1 },
        { "", false, false, -1 },     { "   ", false, false, -1 }, { "C#m", true, false, -1 },
        { "Cm", true, false, -1 },    { "Cm", false, false, 0 },   { "Am7", false, false, 9 },
        { "H", true, true, -1 },      { "H", false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "' strict " + std::to_string(c.strict));
        EXPECT_EQ(pitchClassFromNoteName(c.text, c.strict, c.unknownLetterIsError), c.expected);
    }
    EXPECT_EQ(pitchClassFromNoteName(nullptr), -1);
}

TEST(NoteNamesTest, NoteNumberFromName)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    // C4 is 60, so octave -1 starts at 0, and a bare C also gives 0. Cb4 is 71 and B#3 is 48
    // because the accidental moves the pitch class without changing the octave. Results outside 0
    // to 127, a + sign, a trailing space, an upper-case B accidental and a number too long for int
    // give -1.
    const Case cases[] = {
        { "C4", 60 },  { "A-1", 9 },  { "C", 0 },    { "G9", 127 }, { "C04", 60 },          { "Cb4", 71 },
        { "B#3", 48 }, { "Eb-1", 3 }, { "G#9", -1 }, { "C-2", -1 }, { "C+4", -1 },          { "Cm", -1 },
        { "", -1 },    { "H4", -1 },  { "C-", -1 },  { "C4 ", -1 }, { "C99999999999", -1 }, { "CB4", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noteNumberFromName(c.name), c.expected);
    }
}

TEST(NoteNamesTest, NoteNamesWithOctave)
{
    EXPECT_EQ(noteNameWithOctave(60, 0), "C4");
    EXPECT_EQ(noteNameWithOctave(70, 0), "Bb4");
    EXPECT_EQ(noteNameWithOctave(70, 2), "A#4");
    // The octave is that of the pitch, not adjusted for the Cb spelling.
    EXPECT_EQ(noteNameWithOctave(71, 1), "Cb4");
    EXPECT_EQ(noteNameWithOctave(0, 0), "C-1");
    // Octaves are floored, so note -1 is the B below note 0.
    EXPECT_EQ(noteNameWithOctave(-1, 0), "B-2");
    // The name-only rows are not keys.
    EXPECT_EQ(noteNameWithOctave(65, 25), noteNameWithOctave(65, 0));

    EXPECT_EQ(noteNameWithOctaveSharpsOrFlats(61, true), "Db4");
    EXPECT_EQ(noteNameWithOctaveSharpsOrFlats(61, false), "C#4");
    EXPECT_EQ(noteNameWithOctaveSharpsOrFlats(127, false), "G9");
}

TEST(NoteNamesTest, NoteNameWithOctaveInEveryKey)
{
    for (const auto& row : keySpellingGoldenRows())
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            SCOPED_TRACE(row.keyName + " pitch class " + std::to_string(pc));
            EXPECT_EQ(noteNameWithOctave(60 + pc, static_cast<unsigned>(row.row)), row.names[pc] + "4");
            EXPECT_EQ(noteNameWithOctave(pc, static_cast<unsigned>(row.row)), row.names[pc] + "-1");
        }
    }
}

TEST(NoteNamesTest, NoteNameInKey)
{
    struct Case
    {
        const char* key;
        int semitones;
        bool minor;
        const char* expected;
    };
    // The note is the key's pitch class plus the shift, modulo 12, spelled by that key's row. Db
    // plus 10 lands on 11, which the Db row spells Cb. A plus INT_MIN is 9 + 4 = 13, which wraps
    // to 1, C#.
    const Case cases[] = {
        { "G", 3, true, "Bb" },
        { "G", 3, false, "A#" },
        { "Db", 11, false, "C" },
        { "Db", 10, false, "Cb" },
        { "Cb", 5, false, "Fb" },
        { "F#", 11, false, "E#" },
        { "E#", 0, false, "F" },
        { "Fb", 0, false, "E" },
        { "C", -1, false, "B" },
        { "C", -13, false, "B" },
        { "A", 27, false, "C" },
        { "A", INT_MIN, false, "C#" },
        // Names without a spelling row (also lower case and minor keys) are
        // spelled with flats.
        { "H", 1, false, "Db" },
        { "c#", 1, false, "D" },
        { "Ebm", 0, false, "Eb" },
        { "Xyz", 1, false, "Db" },
        { "", 3, false, "Eb" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " + " + std::to_string(c.semitones));
        EXPECT_STREQ(noteNameInKey(c.key, c.semitones, c.minor), c.expected);
    }
    EXPECT_STREQ(noteNameInKey(nullptr, 1, false), "Db");
}

TEST(NoteNamesTest, TransposeKeyName)
{
    struct Case
    {
        const char* key;
        int semitones;
        const char* expected;
    };
    // D#m and F# are rewritten to the fixed names Ebm and Gb even with no shift. Bb + INT_MIN
    // lands 4 up on D, and B + INT_MAX lands 7 up on Gb. A dash or empty key gives a dash, and N
    // is returned unchanged.
    const Case cases[] = {
        { "Am", 3, "Cm" },      { "D#m", 0, "Ebm" },  { "F#", 0, "Gb" }, { "C", -1, "B" },     { "C", -13, "B" },
        { "Am", -3, "F#m" },    { "Ebm", 24, "Ebm" }, { "Ab", 5, "Db" }, { "G#m", -25, "Gm" }, { "Bb", INT_MIN, "D" },
        { "B", INT_MAX, "Gb" }, { "-", 5, "-" },      { "", -5, "-" },   { "N", 2, "N" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " + " + std::to_string(c.semitones));
        EXPECT_EQ(transposeKeyName(c.key, c.semitones), c.expected);
    }
}

TEST(NoteNamesTest, TransposeKeyNameInEveryKey)
{
    // Every key moved by any amount, down as well as up and across octaves,
    // lands on the fixed name of the key that many semitones away.
    const auto rows = keySpellingGoldenRows();
    for (const auto& from : rows)
    {
        for (int semitones = -30; semitones <= 30; ++semitones)
        {
            const int modeOffset = from.row < 12 ? 0 : 12;
            // Minor rows are 12 to 23, so the offset keeps a key in its own mode. For example, Am
            // (row 21) plus 3 gives (9 + 3 + 36) % 12 + 12 = 12, Cm.
            const int target = (from.row - modeOffset + semitones + 36) % 12 + modeOffset;
            SCOPED_TRACE(from.keyName + " + " + std::to_string(semitones));
            EXPECT_EQ(transposeKeyName(from.keyName, semitones), rows[static_cast<std::size_t>(target)].keyName);
        }
    }
}

} // namespace
