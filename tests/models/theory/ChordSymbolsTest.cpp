/*
 * Table-driven tests for the chord-label helpers. splitChordLabel breaks a label into root,
 * quality, suffix, bass and an optional extension list, and makeChordLabel joins those parts back
 * so that a split and rebuild returns the original text. transposeChordLabel is checked against
 * hand-written cases, and for every root and shift against the flat spellings in
 * KeySpellingGolden.h. Further cases pin the quality helpers, readChordDegree's semitone values,
 * the string utilities, and the sizes and sample entries of the quality tables.
 */
#include "models/theory/ChordSymbols.h"

#include "models/theory/KeySpellingGolden.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

TEST(ChordSymbolsTest, SplitChordLabel)
{
    struct Case
    {
        const char* label;
        bool withExtensions;
        const char* root;
        const char* quality;
        const char* suffix;
        const char* bass;
        std::vector<std::string> extensions;
    };
    // Without a colon the whole label is the root and the bass defaults to 1, but N and an empty
    // label keep the bass empty. Two slashes drop both the quality and the bass. Extensions are
    // split off, with spaces trimmed, only when a vector is passed; otherwise they stay inside the
    // quality.
    const Case cases[] = {
        { "C:min7/b7", false, "C", "min7", "", "b7", {} },
        { "N", false, "N", "", "", "", {} },
        { "", true, "N", "", "", "", {} },
        { "Am", false, "Am", "", "", "1", {} },
        { "Am7", true, "Am7", "", "", "1", {} },
        { "C:MAJ7", false, "C", "maj7", "", "1", {} },
        { "Bb:min", false, "Bb", "min", "", "1", {} },
        { "F#:7", false, "F#", "7", "", "1", {} },
        { ":min", false, "", "min", "", "1", {} },
        { "C/3/5", false, "C", "", "", "1", {} },
        { "C:maj(9, #11)/3", true, "C", "maj", "", "3", { "9", "#11" } },
        { "C:maj(9, #11)/3", false, "C", "maj(9, #11)", "", "3", {} },
        // A suffix written after the ")" is lost with the extension list.
        { "C:maj(9)~x", true, "C", "maj", "", "1", { "9" } },
        { "C:maj~x/3", false, "C", "maj", "x", "3", {} },
        { "C:maj/3~x", false, "C", "maj", "", "3~x", {} },
        { "C:maj~a~b", false, "C", "maj~a~b", "", "1", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + (c.withExtensions ? " with extensions" : ""));
        // The outputs start as ? and stale, so each case shows that splitChordLabel overwrites
        // every field, including clearing the extension list.
        std::string root = "?", quality = "?", suffix = "?", bass = "?";
        std::vector<std::string> extensions { "stale" };
        splitChordLabel(c.label, root, quality, suffix, bass, c.withExtensions ? &extensions : nullptr);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(quality, c.quality);
        EXPECT_EQ(suffix, c.suffix);
        EXPECT_EQ(bass, c.bass);
        if (c.withExtensions)
        {
            EXPECT_EQ(extensions, c.extensions);
        }
    }
}

TEST(ChordSymbolsTest, MakeChordLabelRebuildsSplitLabels)
{
    // A bass of 1 and an empty quality are left out, and extensions are joined with commas and no
    // spaces, before the ~ suffix.
    EXPECT_EQ(makeChordLabel("C", "min", "x", "1", { "9" }), "C:min(9)~x");
    EXPECT_EQ(makeChordLabel("C", "", "", "", {}), "C");
    EXPECT_EQ(makeChordLabel("G", "7", "", "b7", { "b9", "#11" }), "G:7(b9,#11)/b7");

    for (const char* label : { "C:min7(9,11)/b7", "Eb:maj~omit3/5", "N" })
    {
        SCOPED_TRACE(label);
        std::string root, quality, suffix, bass;
        std::vector<std::string> extensions;
        splitChordLabel(label, root, quality, suffix, bass, &extensions);
        EXPECT_EQ(makeChordLabel(root, quality, suffix, bass, extensions), label);
    }
}

TEST(ChordSymbolsTest, TransposeChordLabel)
{
    struct Case
    {
        const char* label;
        int semitones;
        const char* expected;
    };
    // Results use flat spellings (F# + 2 gives Ab, Cb - 12 gives B), while a zero shift keeps the
    // label as written. E is pitch class 4 and INT_MIN is 4 more than a multiple of 12, so E moved
    // by INT_MIN lands on 8, Ab. Degrees after the slash are not moved, and N, X, %, lower-case
    // roots and an empty label pass through unchanged.
    const Case cases[] = {
        { "C:maj/3", 1, "Db:maj/3" },
        { "B:min", 1, "C:min" },
        { "F#:min", 2, "Ab:min" },
        { "C:maj/3", -1, "B:maj/3" },
        { "Ab:min", -1, "G:min" },
        { "A", -13, "Ab" },
        { "Cb:7", -12, "B:7" },
        { "A:min", -9, "C:min" },
        { "C", 25, "Db" },
        { "E", INT_MIN, "Ab" },
        { "C#:maj", 0, "C#:maj" },
        { "N", 3, "N" },
        { "X", 3, "X" },
        { "%", 3, "%" },
        { "c:maj", 3, "c:maj" },
        { "", 3, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " + " + std::to_string(c.semitones));
        EXPECT_EQ(transposeChordLabel(c.label, c.semitones), c.expected);
    }
}

TEST(ChordSymbolsTest, TransposeChordLabelFromEveryRoot)
{
    // Row 0 of the golden table is the plain flat spelling the transposed
    // roots are written in.
    const auto flats = keySpellingGoldenRows().at(0).names;
    for (int pc = 0; pc < 12; ++pc)
    {
        for (int semitones = -25; semitones <= 25; ++semitones)
        {
            if (semitones == 0)
                continue;
            // The +36 keeps the sum non-negative down to -25 semitones. For example, pc 1 moved by
            // -25 gives (1 - 25 + 36) % 12 = 0, so the expected root is C.
            const auto& expectedRoot = flats[static_cast<std::size_t>((pc + semitones + 36) % 12)];
            for (const char* root : { sharpRootNames[pc], flatRootNames[pc] })
            {
                SCOPED_TRACE(std::string(root) + " + " + std::to_string(semitones));
                EXPECT_EQ(transposeChordLabel(std::string(root) + ":min7/b3", semitones), expectedRoot + ":min7/b3");
            }
        }
    }
}

TEST(ChordSymbolsTest, QualityHelpers)
{
    struct Case
    {
        const char* quality;
        bool major;
        const char* shortened;
        const char* triad;
        const char* extension;
    };
    // Each quality runs through three helpers. isMajorQuality is checked first.
    // shortenChordQuality turns min into m, a bare maj into empty text, maj6 into 6 and minmaj7
    // into mM7. splitChordExtension gives maj with no extension for an empty quality, and an empty
    // triad for b9 and o7.
    const Case cases[] = {
        { "", true, "", "maj", "" },
        { "maj", true, "", "maj", "" },
        { "m", false, "m", "min", "" },
        { "min7", false, "m7", "min", "7" },
        { "m9", false, "m9", "min", "9" },
        { "minmaj7", false, "mM7", "min", "maj7" },
        { "maj7", true, "maj7", "maj", "maj7" },
        { "maj6", true, "6", "maj", "6" },
        { "7", true, "7", "maj", "7" },
        { "hdim7", true, "hdim7", "dim", "7" },
        { "dim", false, "dim", "dim", "" },
        { "sus4", true, "sus4", "sus4", "" },
        { "min7b5", false, "m7b5", "min", "7b5" },
        { "69", true, "69", "maj", "69" },
        { "alt7", true, "alt7", "maj", "alt7" },
        { "b9", true, "b9", "", "9" },
        { "aug", true, "aug", "aug", "" },
        { "o7", true, "o7", "", "7" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.quality + "'");
        EXPECT_EQ(isMajorQuality(c.quality), c.major);
        std::string shortened = c.quality;
        shortenChordQuality(shortened);
        EXPECT_EQ(shortened, c.shortened);
        std::string triad = "?", extension = "?";
        splitChordExtension(c.quality, triad, extension);
        EXPECT_EQ(triad, c.triad);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(ChordSymbolsTest, SplitChordExtensionsMovesOneAlteration)
{
    struct Case
    {
        const char* quality;
        const char* remaining;
        std::vector<std::string> extensions;
    };
    // One alteration moves to the list, and the quality falls back to the chord number below it:
    // b9 leaves 7, #11 leaves 9 and b13 leaves 11. In #11b9 only b9 moves, leaving #117.
    const Case cases[] = {
        { "b9", "7", { "b9" } },    { "#9", "7", { "#9" } },     { "#11", "9", { "#11" } },
        { "b13", "11", { "b13" } }, { "m#11", "m9", { "#11" } }, { "#11b9", "#117", { "b9" } },
        { "maj7", "maj7", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.quality);
        std::string quality = c.quality;
        std::vector<std::string> extensions;
        splitChordExtensions(quality, extensions);
        EXPECT_EQ(quality, c.remaining);
        EXPECT_EQ(extensions, c.extensions);
    }
}

TEST(ChordSymbolsTest, ReadChordDegree)
{
    struct Case
    {
        const char* text;
        bool ok;
        int semitones;
    };
    // Semitones count from the root. 3 is 4 and 11 is an octave plus 5, so #11 is 18 and 14 is 23.
    // Each b or # moves the value by one, so bb7 is 9 and b1 is -1. The * and add prefixes do not
    // change the value. 0, 15, letters, empty text and a number too long for int are rejected.
    const Case cases[] = {
        { "1", true, 0 },   { "3", true, 4 },   { "b3", true, 3 }, { "#11", true, 18 },         { "14", true, 23 },
        { "bb7", true, 9 }, { "b1", true, -1 }, { "*5", true, 7 }, { "add9", true, 14 },        { "15", false, 0 },
        { "0", false, 0 },  { "E", false, 0 },  { "", false, 0 },  { "99999999999", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        int semitones = 0;
        EXPECT_EQ(readChordDegree(c.text, semitones), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(semitones, c.semitones);
        }
    }
}

TEST(ChordSymbolsTest, StringHelpers)
{
    // Inserted text is not searched again.
    EXPECT_EQ(replaceAllInString("aaa", "a", "aa"), "aaaaaa");
    // Matches are replaced left to right, so minmin7 gives mm7. An empty search string leaves the
    // text as it is.
    EXPECT_EQ(replaceAllInString("minmin7", "min", "m"), "mm7");
    EXPECT_EQ(replaceAllInString("abc", "", "x"), "abc");

    EXPECT_EQ(trimWhitespace(" \t9 \n"), "9");
    EXPECT_EQ(trimWhitespace(" \t\n"), "");
    // Carriage returns are not treated as whitespace.
    EXPECT_EQ(trimWhitespace("\r9\r"), "\r9\r");

    EXPECT_EQ(joinChordExtensions({}), "");
    EXPECT_EQ(joinChordExtensions({ "9" }), "(9)");
}

TEST(ChordSymbolsTest, QualityTables)
{
    EXPECT_EQ(chordQualityTemplates.size(), 37u);
    const std::array<bool, 12> halfDiminished { true, false, false, true,  false, false,
                                                true, false, false, false, true,  false };
    EXPECT_EQ(chordQualityTemplates.at("hdim7"), halfDiminished);
    EXPECT_EQ(chordQualityTemplates.at("m13"), chordQualityTemplates.at("min7"));

    const auto& thirteenth = extensionToneTemplates.at("13");
    // The 13 template puts pitch class 10 in the root octave, and 2, 5 and 9 an octave above: the
    // flat seventh, then the ninth, eleventh and thirteenth.
    EXPECT_TRUE(thirteenth.rootOctave[10]);
    EXPECT_TRUE(thirteenth.octaveAbove[2] && thirteenth.octaveAbove[5] && thirteenth.octaveAbove[9]);
    EXPECT_EQ(triadToneTemplates.count("hdim7"), 0u);

    EXPECT_STREQ(chordExtensionNames().at("maj13"), "maj7");
    EXPECT_STREQ(chordExtensionNames().at("13"), "7");
    EXPECT_EQ(chordExtensionNames().size(), 12u);
}

} // namespace
