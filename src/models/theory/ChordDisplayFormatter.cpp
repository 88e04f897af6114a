/*
 * Turns a chord label into the text drawn with the chord-symbol font. formatChordLabelForDisplay
 * splits the label and writes the root in one of three ways: as a note name spelled for the key,
 * or as a Nashville or Roman degree counted from the key's tonic. It then writes the quality's
 * leading prefix as a single glyph and the rest of the quality token by token, and finally the
 * bass after the bass mark. Output gathers as code points in a growable vector and ends with a
 * zero so it can be read as a UTF-32 string. Prefix and token tables are chosen by notation and
 * tried in table order.
 */
#include "models/theory/ChordDisplayFormatter.h"

#include "models/theory/ChordSymbols.h"
#include "models/theory/NoteNames.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Grows with the label: a user can type a label of any length.
using CodePoints = std::vector<juce::juce_wchar>;

// Indexed by the semitones from the tonic up to the root, as degreeAboveTonic returns them; a root
// two semitones above the tonic reads "2".
const char* const nashvilleDegrees[12] = { "1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7" };
const char* const romanMinorDegrees[12]
    = { "i", "bii", "ii", "biii", "iii", "iv", "#iv", "v", "bvi", "vi", "bvii", "vii" };
// Used for roots of a major quality and for every Roman bass degree; the lower-case table is used
// only for roots of other qualities.
const char* const romanMajorDegrees[12]
    = { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };

// Written for a matched prefix; Roman numerals already say "minor" by their case.
constexpr juce::juce_wchar writeNothing = 0;

// One table row: text matched at a position in the quality, and the code point written for it.
struct PrefixGlyph
{
    const char* prefix;
    juce::juce_wchar code;
};

// Tried in order by appendQualityPrefix, so "min" is consumed whole before "m" could match; the
// "1" and "5" rows exist only in this table.
const PrefixGlyph normalPrefixes[]
    = { { "min", 109 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 109 }, { "1", 185 }, { "5", 220 } };
// Has no "1" or "5" rows; a leading "5" in Nashville notation is handled after the table loop.
const PrefixGlyph nashvillePrefixes[] = { { "min", 338 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 338 } };
// In Roman notation "min" and "m" are consumed but write nothing, since the numeral's case already
// shows the quality.
const PrefixGlyph romanPrefixes[]
    = { { "min", writeNothing }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", writeNothing } };

// Matched anywhere after the prefix; "maj6" is listed before "maj" so it becomes one glyph rather
// than "maj" followed by "6".
const PrefixGlyph normalTokens[]
    = { { "maj6", 221 }, { "maj", 44 }, { "M", 179 }, { "alt", 161 }, { "add", 39 }, { "sus", 8220 },
        { "omit", 59 },  { "69", 37 },  { "x", 120 }, { "bb", 187 },  { "+", 38 } };
// Differs from normalTokens in the code written for "maj" and has no "69" row, so a "69" is copied
// digit by digit.
const PrefixGlyph nashvilleTokens[] = { { "maj6", 221 }, { "maj", 94 },  { "M", 179 }, { "alt", 161 }, { "add", 39 },
                                        { "sus", 8220 }, { "omit", 59 }, { "x", 120 }, { "bb", 187 },  { "+", 38 } };

bool startsWith(const std::string& text, std::size_t pos, const char* prefix)
{
    // compare clamps the length at the text's end, so a prefix running past it does not match; pos
    // must be at most the text's size, or compare throws std::out_of_range.
    return text.compare(pos, std::char_traits<char>::length(prefix), prefix) == 0;
}

juce::juce_wchar degreeDigitGlyph(char digit)
{
    // Digits '1' to '7' get their degree glyph codes; any other character passes through as its
    // own code point, read as unsigned so a byte above 127 does not turn negative.
    switch (digit)
    {
    case '1':
        return 185;
    case '2':
        return 217;
    case '3':
        return 218;
    case '4':
        return 219;
    case '5':
        return 220;
    case '6':
        return 221;
    case '7':
        return 222;
    default:
        return static_cast<juce::juce_wchar>(static_cast<unsigned char>(digit));
    }
}

// Copies one character, decoding UTF-8, and moves past it.
void copyCharacter(CodePoints& out, const std::string& text, std::size_t& pos)
{
    juce::CharPointer_UTF8 p(text.c_str() + pos);
    out.push_back(p.getAndAdvance());
    // pos is recomputed from the advanced pointer so it lands past every byte of a multi-byte
    // sequence, not just the first one.
    pos = static_cast<std::size_t>(p.getAddress() - text.c_str());
}

void copyRest(CodePoints& out, const std::string& text, std::size_t pos)
{
    while (pos < text.size())
        copyCharacter(out, text, pos);
}

// "b6", "#IV": the leading accidental as its glyph, then the rest; with
// digitGlyphs the digit after it becomes its degree glyph.
void appendDegreeText(CodePoints& out, const std::string& text, bool digitGlyphs)
{
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == 'b' || text[pos] == '#'))
        out.push_back(text[pos++] == 'b' ? chordGlyphFlat : chordGlyphSharp);
    // "b6" with digitGlyphs writes the flat glyph, then the glyph for 6; "#IV" without it writes
    // the sharp glyph, then "I" and "V" as plain characters.
    if (digitGlyphs && pos < text.size())
        out.push_back(degreeDigitGlyph(text[pos++]));
    copyRest(out, text, pos);
}

// "Bb": the letter, then the accidental as its glyph; "N" is the no-chord glyph.
void appendNoteName(CodePoints& out, const std::string& name)
{
    if (name == "N")
    {
        out.push_back(chordGlyphNoChord);
        return;
    }
    std::size_t pos = 0;
    // The letter is decoded like any character, so a non-ASCII first character stays whole.
    if (pos < name.size())
        copyCharacter(out, name, pos);
    if (pos < name.size() && (name[pos] == 'b' || name[pos] == '#'))
        out.push_back(name[pos++] == 'b' ? chordGlyphFlat : chordGlyphSharp);
    copyRest(out, name, pos);
}

// Whether the quality's leading "1" is really the start of "11" or "13".
bool leadingOneStartsEleventhOrThirteenth(const std::string& quality)
{
    const auto open = quality.find('(');
    // Reads the number between the leading "1" and any "(": "11(9)" leaves "1", so 1; "13" leaves
    // "3", so 3; a bare "1" leaves "", which atoi reads as 0, so the power-chord prefix stands.
    const std::string after = quality.substr(1, open == std::string::npos ? std::string::npos : open - 1);
    const int number = std::atoi(after.c_str());
    return number == 1 || number == 3;
}

// Writes the glyph of the quality's leading prefix and returns where the rest
// of the quality starts.
std::size_t appendQualityPrefix(CodePoints& out, const std::string& quality, int notation)
{
    const PrefixGlyph* rows = normalPrefixes;
    std::size_t rowCount = std::size(normalPrefixes);
    if (notation == chordNotationNashville)
    {
        rows = nashvillePrefixes;
        rowCount = std::size(nashvillePrefixes);
    }
    else if (notation == chordNotationRoman)
    {
        rows = romanPrefixes;
        rowCount = std::size(romanPrefixes);
    }

    // "maj..." must not be read as "m".
    if (!startsWith(quality, 0, "maj"))
    {
        for (std::size_t i = 0; i < rowCount; ++i)
        {
            const std::string prefix = rows[i].prefix;
            if (!startsWith(quality, 0, rows[i].prefix))
                continue;
            // Skipping this row lets "11" and "13" fall through to appendQualityRest as plain
            // digits.
            if (prefix == "1" && leadingOneStartsEleventhOrThirteenth(quality))
                continue;
            // "omit" starts with "o", so without this check the "o" row would take it.
            if (prefix == "o" && quality.size() >= 4 && startsWith(quality, 0, "omit"))
                continue;
            if (rows[i].code != writeNothing)
                out.push_back(rows[i].code);
            // Returns the prefix length even when nothing was written, so in Roman notation the
            // rest still starts after "min" or "m".
            return prefix.size();
        }
    }

    // Only Nashville and Roman qualities reach this with a leading '5', because the normal table
    // matches it first; Nashville keeps the plain digit, while Roman gets the code from the normal
    // table's "5" row.
    if (quality[0] == '5')
    {
        out.push_back(notation == chordNotationNashville ? juce::juce_wchar('5') : juce::juce_wchar(220));
        return 1;
    }
    // No prefix: the whole quality, such as "maj7", goes to appendQualityRest.
    return 0;
}

void appendQualityRest(CodePoints& out, const std::string& quality, std::size_t pos, int notation)
{
    // Roman notation shares the normal token table.
    const PrefixGlyph* tokens = notation == chordNotationNashville ? nashvilleTokens : normalTokens;
    const std::size_t tokenCount
        = notation == chordNotationNashville ? std::size(nashvilleTokens) : std::size(normalTokens);

    while (pos < quality.size())
    {
        // Commas and dots write nothing; matching goes on after them.
        if (quality[pos] == ',' || quality[pos] == '.')
        {
            ++pos;
            continue;
        }

        bool matched = false;
        // The first matching row wins, so table order sets priority among tokens that share a
        // start.
        for (std::size_t i = 0; i < tokenCount && !matched; ++i)
        {
            if (startsWith(quality, pos, tokens[i].prefix))
            {
                out.push_back(tokens[i].code);
                pos += std::char_traits<char>::length(tokens[i].prefix);
                matched = true;
            }
        }
        // Anything no token covers, such as digits and brackets, is copied as one decoded
        // character.
        if (!matched)
            copyCharacter(out, quality, pos);
    }
}

} // namespace

juce::String formatChordLabelForDisplay(juce::String label, unsigned keyRow, int notation, bool twoLines)
{
    std::string root, quality, suffix, bass;
    // No extensions vector is passed, so a parenthesised list stays in the quality and is
    // formatted with it.
    splitChordLabel(label.toStdString(), root, quality, suffix, bass, nullptr);

    // A label starting with ":" has an empty root and comes back unchanged.
    if (root.empty())
        return label;
    if (root[0] == '%')
        return juce::String::charToString(chordGlyphRepeat);

    const int rootPc = pitchClassFromNoteName(root.c_str(), true, true);
    // Only "N" and "X" roots without a pitch class go on; hasChord is false for them, so they are
    // drawn as the no-chord glyph.
    if (rootPc < 0 && root[0] != 'N' && root[0] != 'X')
        return label;
    const bool hasChord = rootPc >= 0;

    if (keyRow >= 24)
        keyRow = 0;
    if (notation != chordNotationNashville && notation != chordNotationRoman)
        notation = chordNotationNormal;
    // Rows 0..11 and 12..23 share tonics, so key row 14 has tonic 2; with that tonic a root of
    // pitch class 7 is degree 5, which reads "4" in Nashville.
    const int tonic = static_cast<int>(keyRow % 12);
    const auto degreeAboveTonic = [tonic](int pc) { return static_cast<std::size_t>(wrapToPitchClass(pc - tonic)); };

    // "sus47" reads better as "7sus4".
    if (quality.size() > 4 && (startsWith(quality, 0, "sus2") || startsWith(quality, 0, "sus4")))
        quality = quality.substr(4) + quality.substr(0, 4);

    CodePoints out;
    // The root is respelled from its pitch class, so its spelling follows the key row rather than
    // the label.
    const std::string rootName = hasChord ? keySpellingTable[keyRow][rootPc] : "N";
    if (hasChord && notation == chordNotationNashville)
        appendDegreeText(out, nashvilleDegrees[degreeAboveTonic(rootPc)], true);
    else if (hasChord && notation == chordNotationRoman)
    {
        // The case of the numeral follows the quality as it stands before the suffix is joined to
        // it.
        const auto& numerals = isMajorQuality(quality.c_str()) ? romanMajorDegrees : romanMinorDegrees;
        appendDegreeText(out, numerals[degreeAboveTonic(rootPc)], false);
    }
    else
        appendNoteName(out, rootName);

    // Joined after the root is chosen, so suffix tokens such as "add" are formatted with the rest
    // of the quality.
    quality += suffix;

    std::size_t pos = 0;
    // Skipped for an empty quality because appendQualityPrefix reads its first character.
    if (!quality.empty())
        pos = appendQualityPrefix(out, quality, notation);
    if (pos < quality.size())
    {
        // The line break is written only when there is more quality to draw after the prefix.
        if (twoLines)
            out.push_back(chordGlyphLineBreak);
        appendQualityRest(out, quality, pos, notation);
    }

    // A bass of "1" is the root itself and is not drawn.
    if (!bass.empty() && bass != "1")
    {
        if (twoLines)
            out.push_back(chordGlyphLineBreak);
        out.push_back(chordGlyphBassMark);

        // Without a root there is nothing to count the degree from, so such a
        // bass (and one that is no degree) is shown as written.
        int semitones = 0;
        if (hasChord && readChordDegree(bass, semitones))
        {
            // Root G (7) in C major with bass "3": readChordDegree gives 4, so the Nashville
            // degree is index 11, "7".
            const int interval = wrapToPitchClass(semitones);
            if (notation == chordNotationNashville)
                appendDegreeText(out, nashvilleDegrees[degreeAboveTonic(rootPc + interval)], true);
            else if (notation == chordNotationRoman)
                appendDegreeText(out, romanMajorDegrees[degreeAboveTonic(rootPc + interval)], false);
            else
                appendNoteName(out, noteNameInKey(rootName.c_str(), interval, !isMajorQuality(quality.c_str())));
        }
        else
        {
            appendNoteName(out, bass);
        }
    }

    // The closing zero lets CharPointer_UTF32 find the end of the text.
    out.push_back(0);
    return juce::String(juce::CharPointer_UTF32(out.data()));
}
