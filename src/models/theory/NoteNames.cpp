/*
 * Reads note names into pitch classes and MIDI note numbers and writes them back, spelling each
 * note by a key. keySpellingTable holds one row of twelve names per key; rows from 24 on are
 * reached only through the name map, which spellingRowsByName builds on first call. noteNameInKey
 * and noteNameWithOctave spell from those rows, while the sharp/flat writer and transposeKeyName
 * use fixed name arrays. noteNumberFromName, noteNameInKey and transposeKeyName all read roots
 * through pitchClassFromNoteName, and wrapToPitchClass folds signed sums into 0..11 before they
 * index a row.
 */
#include "models/theory/NoteNames.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace
{

// Rows after the 24 key rows, in table order: Cb is 24 and each following name is one more, up to
// Fb at 32, which matches keySpellingRowCount 33.
enum NameOnlyRow
{
    rowCb = 24,
    rowCSharp,
    rowDSharp,
    rowFSharp,
    rowGSharp,
    rowASharp,
    rowBSharp,
    rowESharp,
    rowFb,
};

// Plain spellings for writers that ignore the key; flatNames is also noteNameInKey's row for names
// the map lacks.
const char* const flatNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
const char* const sharpNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Names transposeKeyName produces: one fixed name per tonic and mode.
const char* const majorKeyNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
// Minor keys take sharps on C#, F# and G#, where the major names use Db, Gb and Ab, so "Ab" stays
// "Ab" while "Abm" becomes "G#m".
const char* const minorKeyNames[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };

// Enharmonic names such as "Db" and "C#" map to different rows, so the name chosen for a root
// decides how the notes above it are spelled.
const std::map<std::string, const char* const*>& spellingRowsByName()
{
    // Built on first use so that a caller during static initialisation of
    // another file still finds it complete.
    static const std::map<std::string, const char* const*> rows {
        { "C", keySpellingTable[0] },          { "Db", keySpellingTable[1] },
        { "D", keySpellingTable[2] },          { "Eb", keySpellingTable[3] },
        { "E", keySpellingTable[4] },          { "F", keySpellingTable[5] },
        { "Gb", keySpellingTable[6] },         { "G", keySpellingTable[7] },
        { "Ab", keySpellingTable[8] },         { "A", keySpellingTable[9] },
        { "Bb", keySpellingTable[10] },        { "B", keySpellingTable[11] },
        { "Cb", keySpellingTable[rowCb] },     { "C#", keySpellingTable[rowCSharp] },
        { "D#", keySpellingTable[rowDSharp] }, { "E#", keySpellingTable[rowESharp] },
        { "Fb", keySpellingTable[rowFb] },     { "F#", keySpellingTable[rowFSharp] },
        { "G#", keySpellingTable[rowGSharp] }, { "A#", keySpellingTable[rowASharp] },
        { "B#", keySpellingTable[rowBSharp] },
    };
    return rows;
}

// The six characters isspace accepts in the C locale.
bool isTrimmedSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Expects an upper-case letter, as pitchClassFromNoteName upper-cases first; lower case and any
// other letter give -1.
int letterPitchClass(char upperLetter)
{
    switch (upperLetter)
    {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        return -1;
    }
}

// Floor division, so that note numbers below 0 still get a consistent octave.
int octaveOf(int noteNumber)
{
    // Worked numbers: 60 gives 60 / 12 - 1 = 4; -1 gives (-1 - 11) / 12 - 1 = -2.
    return (noteNumber - wrapToPitchClass(noteNumber)) / 12 - 1;
}

} // namespace

// Rows 0..23 are the keys, then the rows reached only by name.
// clang-format off
const char* const keySpellingTable[keySpellingRowCount][12] = {
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // C
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "Cb" }, // Db
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // D
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Eb
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // E
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // F
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Gb
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // G
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "Cb" }, // Ab
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // A
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Bb
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // B
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Cm
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // C#m
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Dm
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Ebm
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // Em
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "Cb" }, // Fm
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // F#m
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Gm
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // G#m
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Am
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "Cb" }, // Bbm
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // Bm
    { "C",  "Db", "D",  "Eb", "Fb", "F",  "Gb", "G",  "Ab", "A",  "Bb", "Cb" }, // Cb
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // C#
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // D#
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // F#
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // G#
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // A#
    { "C",  "C#", "D",  "D#", "E",  "E#", "F#", "G",  "G#", "A",  "A#", "B" }, // B#
    { "C",  "C#", "D",  "D#", "E",  "F",  "F#", "G",  "G#", "A",  "A#", "B" }, // E#
    { "C",  "Db", "D",  "Eb", "E",  "F",  "Gb", "G",  "Ab", "A",  "Bb", "B" }, // Fb
};
// clang-format on

const std::map<std::string, const char* const*>& keySpellingByName = spellingRowsByName();

int pitchClassFromNoteName(const char* text, bool strict, bool unknownLetterIsError)
{
    if (text == nullptr || text[0] == '%' || text[0] == 'N' || text[0] == 'X' || text[0] == '\0')
        return -1;

    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && isTrimmedSpace(*begin))
        ++begin;
    while (end > begin && isTrimmedSpace(end[-1]))
        --end;

    const auto length = end - begin;
    // Strict mode allows at most a letter and one accidental: "C#" passes, "C#m" gives -1.
    if (length == 0 || (strict && length > 2))
        return -1;

    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    const char first = upper(begin[0]);
    int pc = letterPitchClass(first);
    if (pc < 0)
        return unknownLetterIsError ? -1 : 0;
    if (length == 1)
        return pc;

    // Upper-casing turns a flat "b" into "B", so "bb" reads as B flat.
    const char second = upper(begin[1]);
    // Both accidentals wrap at the ends of the octave: "Cb" gives 11 and "B#" gives 0.
    if (second == 'B')
        return pc == 0 ? 11 : pc - 1;
    if (second == '#')
        return pc == 11 ? 0 : pc + 1;
    // Only the second character is examined, so in lenient mode "C##" reads like "C#" and gives 1.
    return strict ? -1 : pc;
}

const char* noteNameInKey(const char* keyName, int semitones, bool minor)
{
    if (keyName == nullptr)
        keyName = "";

    const int tonic = pitchClassFromNoteName(keyName, false, false);
    // The test looks only at the first letter, so "Gb" and "G#" with minor set also use the Bb
    // row.
    const char* rowName = (minor && keyName[0] == 'G') ? "Bb" : keyName;

    // Callers should only pass spelled note names, but a song file can hold
    // anything: a name without a row is spelled with flats instead of reading
    // a row that does not exist.
    const auto& rows = spellingRowsByName();
    // The lookup takes the whole text, so a name with trailing text, such as "Am", is not found
    // and is spelled with flats.
    const auto found = rows.find(rowName);
    const char* const* row = found != rows.end() ? found->second : flatNames;

    // semitones % 12 keeps its sign and the sum is folded afterwards: tonic D (2) and -5 give -3,
    // which wraps to 9 and is spelled "A" by the D row. An unreadable name counts as tonic C.
    return row[wrapToPitchClass((tonic < 0 ? 0 : tonic) + semitones % 12)];
}

int noteNumberFromName(const std::string& name)
{
    if (name.empty())
        return -1;

    // A second character "b" or "#" belongs to the note and the rest is the octave: "Eb-1" splits
    // into "Eb" and "-1".
    const std::size_t noteLength = (name.size() > 1 && (name[1] == 'b' || name[1] == '#')) ? 2 : 1;
    // Strict, and unknown letters are errors, so the note part must be a letter A..G with at most
    // one accidental; "H4" gives -1.
    const int pc = pitchClassFromNoteName(name.substr(0, noteLength).c_str(), true, true);
    if (pc < 0)
        return -1;
    if (name.size() == noteLength)
        return pc;

    std::size_t pos = noteLength;
    const bool negative = name[pos] == '-';
    if (negative)
        ++pos;
    // A lone minus sign with no digits after it is rejected.
    if (pos == name.size())
        return -1;

    int64_t octave = 0;
    for (; pos < name.size(); ++pos)
    {
        const char c = name[pos];
        if (c < '0' || c > '9')
            return -1;
        octave = octave * 10 + (c - '0');
        // Stopping once the value passes INT32_MAX keeps the 64-bit accumulator from overflowing
        // on long digit strings.
        if (octave > INT32_MAX)
            return -1;
    }
    if (negative)
        octave = -octave;

    // Octave -1 starts at 0: "C-1" gives 0, "C4" gives 60 and "G9" gives 127, while "G#9" would be
    // 128 and is rejected.
    const int64_t result = pc + 12 * (octave + 1);
    return (result < 0 || result > 127) ? -1 : static_cast<int>(result);
}

std::string noteNameWithOctave(int noteNumber, unsigned keyRow)
{
    // Rows beyond the key rows are name-only rows, not keys.
    const unsigned row = keyRow < 24 ? keyRow : 0;
    // With the wrapped index and the floor-style octave, negative numbers stay consistent: -1 in
    // row 0 gives "B-2".
    return std::string(keySpellingTable[row][wrapToPitchClass(noteNumber)]) + std::to_string(octaveOf(noteNumber));
}

std::string noteNameWithOctaveSharpsOrFlats(unsigned noteNumber, bool useFlats)
{
    // The input is unsigned, so there is no negative case: 61 gives "Db4" with flats and "C#4"
    // with sharps.
    const unsigned pc = noteNumber % 12;
    const long long octave = static_cast<long long>(noteNumber / 12) - 1;
    return std::string(useFlats ? flatNames[pc] : sharpNames[pc]) + std::to_string(octave);
}

std::string transposeKeyName(const std::string& key, int semitones)
{
    if (key.empty() || key == "-")
        return "-";

    // Only texts that start with "%", "N" or "X", or that hold only whitespace, give -1; they come
    // back unchanged.
    const int pc = pitchClassFromNoteName(key.c_str(), false, false);
    if (pc < 0)
        return key;

    // A shift downwards gives a negative sum; wrap it into 0..11 before it is
    // used as an index.
    const int index = wrapToPitchClass(pc + semitones % 12);
    // The mode comes from the last character alone: "Ebm" moved by 2 gives "Fm", and "Eb" moved by
    // -1 gives "D".
    if (key.back() == 'm')
        return std::string(minorKeyNames[index]) + "m";
    return majorKeyNames[index];
}
