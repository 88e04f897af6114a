/*
 * Checks formatChordLabelForDisplay, which turns a label of a root, a ':' and a quality, with an
 * optional '/' bass, into display text for a key row and a notation. Results are compared as
 * Unicode code points, so glyphs outside ASCII are pinned by number. checkCases runs a table of
 * cases with the one-line or two-line layout and prints the actual codes on failure. The last test
 * walks every root through every key row of a golden spelling table.
 */
#include "models/theory/ChordDisplayFormatter.h"

#include "models/theory/KeySpellingGolden.h"

#include <gtest/gtest.h>

namespace
{

using Codes = std::vector<uint32_t>;

// Walks the string one code point at a time, so a non-ASCII character counts once rather than once
// per UTF-8 byte.
Codes codesOf(const juce::String& text)
{
    Codes codes;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        codes.push_back(static_cast<uint32_t>(p.getAndAdvance()));
    return codes;
}

// Prints the codes space-separated for the failure message, since the glyphs themselves may not
// print legibly.
std::string describe(const Codes& codes)
{
    std::string text;
    for (auto c : codes)
        text += std::to_string(c) + " ";
    return text;
}

constexpr int normal = chordNotationNormal;
constexpr int nashville = chordNotationNashville;
constexpr int roman = chordNotationRoman;

struct Case
{
    const char* label;
    // Index into the key table; together with notation it decides how the root and bass are
    // spelled.
    unsigned keyRow;
    int notation;
    Codes expected;
};

void checkCases(const std::vector<Case>& cases, bool twoLines)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " key " + std::to_string(c.keyRow) + " notation "
                     + std::to_string(c.notation));
        // The label is decoded from UTF-8 so non-ASCII suffixes reach the formatter as single
        // characters.
        const auto shown
            = codesOf(formatChordLabelForDisplay(juce::String::fromUTF8(c.label), c.keyRow, c.notation, twoLines));
        EXPECT_EQ(shown, c.expected) << describe(shown);
    }
}

TEST(ChordDisplayFormatterTest, WritesRootsInEachNotation)
{
    // The same chord is shown in three notations: normal keeps the letter, while roman writes an
    // upper-case numeral for major-type chords and a lower-case one for minor, so A:min7 in row 0
    // becomes 'vi'. In row 16, E:min gets the same codes as C:min does in row 0.
    checkCases(
        {
            { "G:7", 0, normal, { 'G', '7' } },
            { "G:7", 0, nashville, { 220, '7' } },
            { "G:7", 0, roman, { 'V', '7' } },
            { "A:min7", 0, normal, { 'A', 109, '7' } },
            { "A:min7", 0, nashville, { 221, 338, '7' } },
            { "A:min7", 0, roman, { 'v', 'i', '7' } },
            { "Bb:maj", 0, normal, { 'B', 168, 44 } },
            { "Bb:maj", 0, roman, { 168, 'V', 'I', 'I', 44 } },
            { "C:min", 0, roman, { 'i' } },
            { "C:min", 0, nashville, { 185, 338 } },
            // Degrees count from the tonic of the key, minor keys included.
            { "E:min", 16, nashville, { 185, 338 } },
            { "D:7", 16, nashville, { 168, 222, '7' } },
            { "F#:min", 2, roman, { 'i', 'i', 'i' } },
            { "F#:maj", 0, roman, { 169, 'I', 'V', 44 } },
            // Normal notation respells the root for the key.
            { "C#:maj", 5, normal, { 'D', 168, 44 } },
            { "C#:maj", 2, normal, { 'C', 169, 44 } },
            // Key rows beyond the 24 keys and unknown notations mean C major, normal.
            { "C#:maj", 30, normal, { 'D', 168, 44 } },
            { "G:7", 0, 7, { 'G', '7' } },
        },
        false);
}

TEST(ChordDisplayFormatterTest, WritesQualityGlyphs)
{
    // Qualities are matched whole, not by prefix. '11' and '13' stay as digits while a lone '1' or
    // '5' becomes a glyph, and 'omit3' is not read as 'o'. Text the formatter does not recognise,
    // such as the parenthesised alterations, is copied through.
    checkCases(
        {
            { "C:maj", 0, normal, { 'C', 44 } },
            { "C:maj", 0, nashville, { 185, 94 } },
            { "C:maj6", 0, normal, { 'C', 221 } },
            { "C:maj7/3", 0, normal, { 'C', 44, '7', 63, 'E' } },
            // Labels keep their quality in lower case; a suffix keeps its case.
            { "C:mm7", 0, normal, { 'C', 109, 'm', '7' } },
            { "C:m~M7", 0, normal, { 'C', 109, 179, '7' } },
            // "11" and "13" are not the power-chord "1".
            { "C:11", 0, normal, { 'C', '1', '1' } },
            { "C:13", 0, normal, { 'C', '1', '3' } },
            { "C:1", 0, normal, { 'C', 185 } },
            { "C:5", 0, normal, { 'C', 220 } },
            { "C:5", 0, nashville, { 185, '5' } },
            { "C:5", 0, roman, { 'I', 220 } },
            // "omit" is not the diminished "o".
            { "C:omit3", 0, normal, { 'C', 59, '3' } },
            { "C:o7", 0, normal, { 'C', 176, '7' } },
            { "C:dim7", 0, normal, { 'C', 186, '7' } },
            { "C:aug", 0, normal, { 'C', 38 } },
            { "C:sus47", 0, normal, { 'C', '7', 8220, '4' } },
            { "C:7(b9,#11)", 0, normal, { 'C', '7', '(', 'b', '9', '#', '1', '1', ')' } },
            { "C:69", 0, normal, { 'C', 37 } },
            { "C:69", 0, nashville, { 185, '6', '9' } },
            { "C:maj~add9", 0, normal, { 'C', 44, 39, '9' } },
            { "C:7alt", 0, normal, { 'C', '7', 161 } },
            // Characters outside ASCII are copied whole.
            { "C:7\xc3\xa9", 0, normal, { 'C', '7', 0xe9 } },
        },
        false);
}

TEST(ChordDisplayFormatterTest, WritesBassInEachNotation)
{
    // A numeric bass is converted to the notation, so the same degree is written as a note, a
    // numeral or a Nashville number. A bass of '/1' adds nothing. A bass that is not a known
    // degree, like 'E' or '15', or one after a no-chord, is copied as written.
    checkCases(
        {
            { "C:maj/3", 0, nashville, { 185, 94, 63, 218 } },
            { "A:min/b3", 0, roman, { 'v', 'i', 63, 'I' } },
            { "C:maj/b7", 0, roman, { 'I', 44, 63, 168, 'V', 'I', 'I' } },
            // A G-rooted minor chord spells its third as Bb.
            { "G:min/b3", 0, normal, { 'G', 109, 63, 'B', 168 } },
            { "G:maj/b3", 0, normal, { 'G', 44, 63, 'A', 169 } },
            { "C:maj/1", 0, normal, { 'C', 44 } },
            // A bass that is no degree, or has no root to count from, is shown as written.
            { "C:maj/E", 0, normal, { 'C', 44, 63, 'E' } },
            { "C:maj/15", 0, nashville, { 185, 94, 63, '1', '5' } },
            { "N/3", 0, normal, { 181, 63, '3' } },
        },
        false);
}

TEST(ChordDisplayFormatterTest, TwoLineLayoutBreaksBeforeRestOfQualityAndBass)
{
    // Code 10 is a line feed. A break falls before whatever of the quality follows its leading
    // glyph, and another before the bass. C:min has nothing after its glyph, so it gets no break.
    checkCases(
        {
            { "G:min7/b7", 0, normal, { 'G', 109, 10, '7', 10, 63, 'F' } },
            { "C:add9", 0, normal, { 'C', 10, 39, '9' } },
            { "C:min", 0, normal, { 'C', 109 } },
        },
        true);
}

TEST(ChordDisplayFormatterTest, NoChordAndUnreadableLabels)
{
    // 'N', 'X' and an empty label all map to one no-chord code, and '%' maps to another, in every
    // notation. Labels that do not parse (no colon, an unknown root letter, an empty root) come
    // back unchanged.
    for (int notation : { normal, nashville, roman })
    {
        SCOPED_TRACE(notation);
        for (const char* label : { "N", "X", "" })
            EXPECT_EQ(codesOf(formatChordLabelForDisplay(label, 0, notation, false)), Codes { 181 }) << label;
        EXPECT_EQ(codesOf(formatChordLabelForDisplay("%", 0, notation, false)), Codes { 163 });
        for (const char* label : { "Am7", "H:maj", ":min" })
            EXPECT_EQ(formatChordLabelForDisplay(label, 0, notation, false), juce::String(label));
    }
}

TEST(ChordDisplayFormatterTest, LongLabelIsWrittenInFull)
{
    // 500 quality characters plus the root and one line break give 502 codes, so a long label is
    // not truncated.
    const juce::String label = "C:" + juce::String::repeatedString("7", 500);
    const auto shown = codesOf(formatChordLabelForDisplay(label, 0, normal, true));
    ASSERT_EQ(shown.size(), 502u);
    EXPECT_EQ(shown[0], uint32_t('C'));
    EXPECT_EQ(shown[1], 10u);
    EXPECT_EQ(shown.back(), uint32_t('7'));
}

TEST(ChordDisplayFormatterTest, SpellsEveryRootInEveryKey)
{
    for (const auto& row : keySpellingGoldenRows())
    {
        for (int pc = 0; pc < 12; ++pc)
        {
            SCOPED_TRACE(row.keyName + ": " + sharpRootNames[pc]);
            const std::string& name = row.names[pc];
            // The golden name is a letter and an optional accidental; 'b' becomes code 168 and any
            // other accidental 169. The bare root name, with no quality, is passed as the label.
            Codes expected { static_cast<uint32_t>(name[0]) };
            if (name.size() > 1)
                expected.push_back(name[1] == 'b' ? 168 : 169);
            EXPECT_EQ(
                codesOf(formatChordLabelForDisplay(sharpRootNames[pc], static_cast<unsigned>(row.row), normal, false)),
                expected);
        }
    }
}

} // namespace
