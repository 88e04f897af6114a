/*
 * Holds the chord vocabulary: pitch-class templates for qualities, triads and extensions, and the
 * string helpers that split, build, shorten and transpose chord labels. splitChordLabel breaks a
 * label such as "Bb:min7/3" into root, quality, suffix, bass and an optional extension list, and
 * makeChordLabel joins those parts with ":", "(...)", "~" and "/". readChordDegree turns degree
 * text such as "b9" into semitones above the root; the other chord files use it for basses and
 * added tones. The template tables are function-local statics that global references point to.
 */
#include "models/theory/ChordSymbols.h"

#include "models/theory/NoteNames.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace
{

// Each value indexes a 12-entry array, so it must be 0..11.
std::array<bool, 12> pitchClassSet(std::initializer_list<int> pitchClasses)
{
    std::array<bool, 12> set {};
    for (int pc : pitchClasses)
        set[static_cast<std::size_t>(pc)] = true;
    return set;
}

// The second set defaults to empty, for templates with no tones in the octave above.
ToneTemplate toneTemplate(std::initializer_list<int> rootOctave, std::initializer_list<int> octaveAbove = {})
{
    return { pitchClassSet(rootOctave), pitchClassSet(octaveAbove) };
}

// The tables are built on first use so that callers during static
// initialisation of other files find them complete.
const std::map<std::string, std::array<bool, 12>>& qualityTemplates()
{
    static const std::map<std::string, std::array<bool, 12>> table = []
    {
        std::map<std::string, std::array<bool, 12>> t;
        // Lets several names share one pitch-class set.
        const auto add = [&t](std::initializer_list<const char*> names, std::initializer_list<int> pcs)
        {
            for (const char* name : names)
                t[name] = pitchClassSet(pcs);
        };
        add({ "", "maj" }, { 0, 4, 7 });
        add({ "min", "m" }, { 0, 3, 7 });
        add({ "aug" }, { 0, 4, 8 });
        add({ "dim" }, { 0, 3, 6 });
        add({ "sus4" }, { 0, 5, 7 });
        add({ "sus2" }, { 0, 2, 7 });
        // The extended dominant names all get the seventh chord's four tones, so "9" gives 0, 4, 7
        // and 10.
        add({ "7", "9", "b9", "#9", "11", "#11", "13", "b13" }, { 0, 4, 7, 10 });
        add({ "maj7", "maj9", "maj13" }, { 0, 4, 7, 11 });
        add({ "min7", "m7", "min9", "m9", "min11", "m11", "min13", "m13" }, { 0, 3, 7, 10 });
        add({ "minmaj7", "mm7" }, { 0, 3, 7, 11 });
        add({ "maj6", "6" }, { 0, 4, 7, 9 });
        add({ "min6", "m6" }, { 0, 3, 7, 9 });
        add({ "dim7" }, { 0, 3, 6, 9 });
        add({ "hdim7" }, { 0, 3, 6, 10 });
        add({ "1" }, { 0 });
        add({ "5" }, { 0, 7 });
        return t;
    }();
    return table;
}

const std::map<std::string, ToneTemplate>& triadTemplates()
{
    // "" and "maj" give the same major triad; "1" holds the root alone.
    static const std::map<std::string, ToneTemplate> table {
        { "", toneTemplate({ 0, 4, 7 }) },     { "maj", toneTemplate({ 0, 4, 7 }) },
        { "min", toneTemplate({ 0, 3, 7 }) },  { "m", toneTemplate({ 0, 3, 7 }) },
        { "dim", toneTemplate({ 0, 3, 6 }) },  { "aug", toneTemplate({ 0, 4, 8 }) },
        { "sus2", toneTemplate({ 0, 2, 7 }) }, { "sus4", toneTemplate({ 0, 5, 7 }) },
        { "1", toneTemplate({ 0 }) },          { "5", toneTemplate({ 0, 7 }) },
    };
    return table;
}

const std::map<std::string, ToneTemplate>& extensionTemplates()
{
    // The first set adds to the root octave and the second to the octave above, so "9" sets tone
    // 10 and tone 14 in parseChordLabel's 24 flags.
    static const std::map<std::string, ToneTemplate> table {
        { "7", toneTemplate({ 10 }) },
        { "9", toneTemplate({ 10 }, { 2 }) },
        { "11", toneTemplate({ 10 }, { 2, 5 }) },
        { "13", toneTemplate({ 10 }, { 2, 5, 9 }) },
        { "maj7", toneTemplate({ 11 }) },
        { "maj9", toneTemplate({ 11 }, { 2 }) },
        { "maj11", toneTemplate({ 11 }, { 2, 5 }) },
        { "maj13", toneTemplate({ 11 }, { 2, 5, 9 }) },
        { "6", toneTemplate({ 9 }) },
        { "69", toneTemplate({ 9 }, { 2 }) },
        { "7b5", toneTemplate({ 6, 10 }) },
        { "alt7", toneTemplate({ 10 }) },
    };
    return table;
}

// Searched from the last name to the first, so longer names win over the
// names they contain ("maj7" before "7", "69" before "6" and "9").
const char* const extensionNameList[]
    = { "7", "9", "11", "13", "maj7", "maj9", "maj11", "maj13", "6", "69", "7b5", "alt7" };
// Also searched from last to first; a bare "m" matches none of these names, so splitChordExtension
// handles it separately.
const char* const triadNameList[] = { "maj", "min", "dim", "aug", "sus2", "sus4", "5", "1" };

// Letter offsets from A and flat names counted from A, for transposing roots.
const char* const flatNamesFromA[12] = { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };

int letterOffsetFromA(char letter)
{
    // Semitones from A to the letter; C gives 3, which indexes "C" in flatNamesFromA. -1 marks a
    // character that is no note letter.
    switch (letter)
    {
    case 'A':
        return 0;
    case 'B':
        return 2;
    case 'C':
        return 3;
    case 'D':
        return 5;
    case 'E':
        return 7;
    case 'F':
        return 8;
    case 'G':
        return 10;
    default:
        return -1;
    }
}

// Splits at a separator and keeps only the non-empty pieces.
std::vector<std::string> nonEmptyPieces(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // start runs to one past the end, so the last piece is taken; doubled separators give empty
    // pieces, which are dropped, so "a//b" gives "a" and "b".
    while (start <= text.size())
    {
        auto end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Finds the first of the names, tried from the last to the first, that occurs
// in the text; cuts the text before its last occurrence.
const char* takeLastListedName(std::string& text, const char* const* names, std::size_t count)
{
    // Counts i from count - 1 down to 0 without going below zero.
    for (std::size_t i = count; i-- > 0;)
    {
        const auto pos = text.rfind(names[i]);
        if (pos != std::string::npos)
        {
            // Everything from the name onward is cut: "min7" finds "7" at 3 and leaves "min".
            text.erase(pos);
            return names[i];
        }
    }
    return nullptr;
}

} // namespace

const std::map<std::string, std::array<bool, 12>>& chordQualityTemplates = qualityTemplates();
const std::map<std::string, ToneTemplate>& triadToneTemplates = triadTemplates();
const std::map<std::string, ToneTemplate>& extensionToneTemplates = extensionTemplates();

const std::map<std::string, const char*>& chordExtensionNames()
{
    // Maps each extension to the name of its seventh family, so "9", "11" and "13" all give "7".
    static const std::map<std::string, const char*> names {
        { "6", "6" },        { "7", "7" },       { "9", "7" },       { "11", "7" },
        { "13", "7" },       { "maj7", "maj7" }, { "maj9", "maj7" }, { "maj11", "maj7" },
        { "maj13", "maj7" }, { "69", "69" },     { "7b5", "7b5" },   { "alt7", "alt7" },
    };
    return names;
}

bool readChordDegree(const std::string& text, int& semitones)
{
    // Indexed by the degree number, 1..14; 9 gives 14 and 13 gives 21.
    static const int degreeSemitones[15] = { 0, 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23 };

    int accidentals = 0;
    std::size_t pos = 0;
    // Accidentals count only before the first digit; other characters such as "*" are skipped, and
    // text with no digit is rejected.
    for (; pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])); ++pos)
    {
        if (text[pos] == 'b')
            --accidentals;
        else if (text[pos] == '#')
            ++accidentals;
    }
    if (pos == text.size())
        return false;

    int number = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos)
    {
        number = number * 10 + (text[pos] - '0');
        // Stops as soon as the number passes 14, so "15" or "100" is rejected before it could
        // index past the table.
        if (number > 14)
            return false;
    }
    if (number < 1)
        return false;

    // "b9" gives 14 - 1 = 13 and "#11" gives 17 + 1 = 18.
    semitones = degreeSemitones[number] + accidentals;
    return true;
}

bool isMajorQuality(const char* quality)
{
    // An empty or null quality counts as major.
    if (quality == nullptr || quality[0] == '\0')
        return true;
    // "maj..." is major, while "m" and "min..." are minor.
    if (quality[0] == 'm')
        return quality[1] == 'a';
    // "dim" and "dim7" are minor; anything else, such as "aug" or "sus4", counts as major.
    if (quality[0] == 'd' && quality[1] == 'i')
        return false;
    return true;
}

void shortenChordQuality(std::string& quality)
{
    // Tested before the general replacement, which would turn "minmaj7" into "mmaj7".
    if (quality == "minmaj7")
        quality = "mM7";
    else if (quality == "maj")
        quality.clear();
    else if (quality == "maj6")
        quality = "6";
    else
        quality = replaceAllInString(quality, "min", "m");
}

std::string replaceAllInString(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;

    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string joinChordExtensions(const std::vector<std::string>& extensions)
{
    // No extensions give no brackets at all; otherwise ["9", "11"] gives "(9,11)".
    if (extensions.empty())
        return {};

    std::string joined = "(";
    for (std::size_t i = 0; i < extensions.size(); ++i)
    {
        if (i > 0)
            joined += ",";
        joined += extensions[i];
    }
    return joined + ")";
}

std::string makeChordLabel(const std::string& root, const std::string& quality, const std::string& suffix,
                           const std::string& bass, const std::vector<std::string>& extensions)
{
    std::string label = root;
    // An empty quality writes no colon, and a bass of "1" is left out.
    if (!quality.empty())
        label += ":" + quality;
    label += joinChordExtensions(extensions);
    if (!suffix.empty())
        label += "~" + suffix;
    if (!bass.empty() && bass != "1")
        label += "/" + bass;
    return label;
}

void splitChordLabel(const std::string& label, std::string& root, std::string& quality, std::string& suffix,
                     std::string& bass, std::vector<std::string>* extensions)
{
    // These defaults are what an empty label or "N" returns: root "N" and everything else empty.
    root = "N";
    quality.clear();
    suffix.clear();
    bass.clear();
    if (extensions != nullptr)
        extensions->clear();

    if (label.empty() || label == "N")
        return;

    // "1" means the bass is the root unless a slash part replaces it.
    bass = "1";
    std::string work = label;
    if (work.find('/') != std::string::npos)
    {
        const auto pieces = nonEmptyPieces(work, '/');
        work = pieces.empty() ? std::string() : pieces[0];
        // Only exactly two non-empty pieces give a bass; "C:maj/3/5" keeps bass "1" and its first
        // piece as the label.
        if (pieces.size() == 2)
            bass = pieces[1];
    }

    // When no vector is given, the parenthesised part stays in the quality.
    if (extensions != nullptr)
    {
        if (const auto open = work.find('('); open != std::string::npos)
        {
            std::string inside = work.substr(open + 1);
            if (const auto close = inside.rfind(')'); close != std::string::npos)
                inside.erase(close);
            for (const auto& piece : nonEmptyPieces(inside, ','))
                extensions->push_back(trimWhitespace(piece));
            work.erase(open);
        }
    }

    if (work.find('~') != std::string::npos)
    {
        const auto pieces = nonEmptyPieces(work, '~');
        // The suffix is split off only when "~" gives exactly two non-empty pieces.
        if (pieces.size() == 2)
        {
            work = pieces[0];
            suffix = pieces[1];
        }
    }

    const auto colon = work.find(':');
    if (colon == std::string::npos)
    {
        // Without a colon the whole text becomes the root and the quality stays empty, so "Am7"
        // gives root "Am7".
        root = work;
        return;
    }

    if (colon == 0)
        root.clear();
    else
        root = work.substr(0, (work.size() > 1 && (work[1] == 'b' || work[1] == '#')) ? 2 : 1);

    quality = work.substr(colon + 1);
    // Lower-casing turns "mM7" into "mm7", which the quality table lists as a name of its own.
    std::transform(quality.begin(), quality.end(), quality.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

std::string trimWhitespace(const std::string& text)
{
    // Trims spaces, tabs and newlines only; an all-whitespace text gives "".
    const char* const whitespace = " \t\n";
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

std::string transposeChordLabel(const std::string& label, int semitones)
{
    if (label.empty() || semitones == 0)
        return label;

    // Only the leading letter and one accidental are read, and the result is always spelled with
    // flats: "C#m" moved up 2 gives offset 4 + 2 = 6, so "Ebm".
    int offset = letterOffsetFromA(label[0]);
    if (offset < 0)
        return label;

    std::size_t rootLength = 1;
    if (label.size() > 1 && (label[1] == 'b' || label[1] == '#'))
    {
        offset += label[1] == 'b' ? -1 : 1;
        rootLength = 2;
    }

    // "Ab" moved down gives a negative sum; wrap it into 0..11 before it is
    // used as an index.
    return flatNamesFromA[wrapToPitchClass(offset + semitones % 12)] + label.substr(rootLength);
}

void splitChordExtensions(std::string& quality, std::vector<std::string>& extensions)
{
    struct Alteration
    {
        const char* text;
        const char* base;
    };
    // Tried in this order and only the first found is split off, so one call moves at most one
    // alteration into the list.
    static const Alteration alterations[] = { { "b9", "7" }, { "#9", "7" }, { "#11", "9" }, { "b13", "11" } };

    for (const auto& alteration : alterations)
    {
        const auto pos = quality.rfind(alteration.text);
        if (pos == std::string::npos)
            continue;
        // The quality is cut at the alteration and the base appended: "b13" becomes "11" with
        // "b13" listed.
        quality = quality.substr(0, pos) + alteration.base;
        extensions.push_back(alteration.text);
        return;
    }
}

void splitChordExtension(const std::string& quality, std::string& triad, std::string& extension)
{
    triad.clear();
    extension.clear();

    std::string work = quality;
    if (!work.empty())
    {
        // The extension is taken first and cut off, so the triad search sees only what precedes
        // it: "min7" gives extension "7" and leaves "min".
        if (const char* found = takeLastListedName(work, extensionNameList, std::size(extensionNameList)))
            extension = found;
    }

    if (const char* found = takeLastListedName(work, triadNameList, std::size(triadNameList)))
        triad = found;
    else if (work == "m")
        triad = "min";
    else if (work.empty())
        triad = "maj";
}
