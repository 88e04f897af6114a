#include "models/theory/ChordLabelParsing.h"

#include "models/theory/KeySpellingGolden.h"

#include <gtest/gtest.h>

namespace
{

TEST(ChordLabelParsingTest, ParsesLabelsIntoBassAndChordTones)
{
    struct Case
    {
        const char* label;
        std::vector<int> notes;
    };
    const Case cases[] = {
        // An empty quality is the major triad; the bass is the root an octave down.
        { "C", { 48, 60, 64, 67 } },
        { "C:min7", { 48, 60, 63, 67, 70 } },
        // A3 is at or above E3 and stays; D3 is below and moves up an octave.
        { "A:maj", { 45, 57, 61, 64 } },
        { "D:7(b9)", { 50, 62, 66, 69, 72, 75 } },
        { "D#:min", { 51, 63, 66, 70 } },
        { "Cb:maj", { 47, 59, 63, 66 } },
        // The altered fifth replaces the natural one.
        { "C:min7b5", { 48, 60, 63, 66, 70 } },
        // The altered seventh adds the flat fifth and the flat eleventh, but
        // only after the fifth rule ran, so the natural fifth stays.
        { "C:alt7", { 48, 60, 64, 66, 67, 70 } },
        { "C:maj(*5,9)", { 48, 60, 64, 74 } },
        { "C:maj(b1)", { 48, 60, 64, 67, 71 } },
        { "C:maj~omit3", { 48, 60, 67 } },
        { "C:maj~add9,*5", { 48, 60, 64, 74 } },
        // A degree above 14 ends the suffix; what came before stays.
        { "C:maj~9,15,11", { 48, 60, 64, 67, 74 } },
        { "C:5", { 48, 60, 67 } },
        { "C:1", { 48, 60 } },
        // Slash chords: the bass is lowered unless it already lies below the
        // root note - 8.
        { "C:maj/3", { 40, 60, 64, 67 } },
        { "G:7/b7", { 41, 55, 59, 62, 65 } },
        { "A:min/b3", { 48, 57, 60, 64 } },
        // A bass that is no degree, or a label with two slashes, keeps the root bass.
        { "C/E", { 48, 60, 64, 67 } },
        { "C/3/5", { 48, 60, 64, 67 } },
        // No chord, the previous chord, and labels whose root is no note name.
        { "N", {} },
        { "%", {} },
        { "", {} },
        { "X", {} },
        { "Am7", {} },
        { "H:maj", {} },
        { ":min", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<int> notes { 1, 2, 3 };
        parseChordLabel(c.label, notes);
        EXPECT_EQ(notes, c.notes);
    }
}

TEST(ChordLabelParsingTest, RespellsRootBassAndSuffix)
{
    struct Case
    {
        const char* label;
        int keyIndex;
        const char* expected;
    };
    const Case cases[] = {
        { "D#:maj7", 3, "Ebmaj7" },
        { "Eb:min/b3", 4, "D#min/F#" },
        { "C:maj/3", 0, "Cmaj/E" },
        { "C:maj/1", 0, "Cmaj" },
        { "C:1", 0, "C5" },
        { "C:maj~x", 0, "Cmajx" },
        { "C:maj(9)/b7", 0, "Cmaj(9)/Bb" },
        // A G-rooted minor chord spells its third as Bb, a major one as A#.
        { "G:min/b3", 0, "Gmin/Bb" },
        { "G:maj/b3", 0, "Gmaj/A#" },
        { "G:dim/b3", 0, "Gdim/Bb" },
        // The bass is spelled from the new root, not from the key.
        { "F#:maj/3", 0, "Gbmaj/Bb" },
        { "C:maj/E", 0, "Cmaj/E" },
        { "C:maj/15", 0, "Cmaj/15" },
        { "X:maj/3", 0, "Nmaj/3" },
        { "N", 5, "NC" },
        // Out-of-range key rows fall back to C major.
        { "C#:min", 99, "Dbmin" },
        { "C#:min", -1, "Dbmin" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " in key " + std::to_string(c.keyIndex));
        EXPECT_EQ(respellChordLabel(c.label, "Gmaj", c.keyIndex), juce::String(c.expected));
    }

    EXPECT_EQ(respellChordLabel("%", "Gmaj/B", 0), "Gmaj/B");
}

TEST(ChordLabelParsingTest, RespellsEveryRootInEveryKey)
{
    const auto rows = keySpellingGoldenRows();
    ASSERT_EQ(rows.size(), 24u);

    for (const auto& row : rows)
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            for (const char* root : { sharpRootNames[pc], flatRootNames[pc] })
            {
                SCOPED_TRACE(row.keyName + ": " + root);
                EXPECT_EQ(respellChordLabel(juce::String(root) + ":min7", "", row.row),
                          juce::String(row.names[pc] + "min7"));
            }
        }
    }
}

} // namespace
