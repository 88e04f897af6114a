/*
 * Turns chord labels into note numbers and respells them for a text chart. parseChordLabel splits
 * the label and builds a set of 24 tone flags over two octaves: it merges the triad and extension
 * templates, then applies degree items from the parenthesised list and the suffix. It then places
 * the root between E3 and D#4 and writes a bass note below it, followed by every flagged tone.
 * respellChordLabel rebuilds the label with the root and any degree bass spelled for the key.
 */
#include "models/theory/ChordLabelParsing.h"

#include "models/theory/ChordSymbols.h"
#include "models/theory/NoteNames.h"

#include <array>
#include <cctype>
#include <string>

namespace
{

// noteNumberFromName(root + "3") gives the root in octave 3; a root below this moves up an octave,
// so C (48) becomes 60.
constexpr int lowestRootNote = 52; // E3

bool startsWith(const std::string& text, std::size_t pos, const char* prefix)
{
    return text.compare(pos, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Turns a suffix such as "add9,omit3" into degree items ("9", "*3"); "*" marks
// a tone to remove. The walk stops at the first item without a usable degree.
void appendSuffixDegrees(const std::string& suffix, std::vector<std::string>& items)
{
    std::size_t pos = 0;
    while (pos < suffix.size())
    {
        if (suffix[pos] == ',')
        {
            ++pos;
            continue;
        }

        bool remove = false;
        if (startsWith(suffix, pos, "add"))
            pos += 3;
        else if (startsWith(suffix, pos, "omit"))
        {
            pos += 4;
            remove = true;
        }
        else if (suffix[pos] == '*')
        {
            ++pos;
            remove = true;
        }

        const std::size_t start = pos;
        while (pos < suffix.size() && (suffix[pos] == 'b' || suffix[pos] == '#'))
            ++pos;
        const std::size_t digits = pos;
        while (pos < suffix.size() && isDigit(suffix[pos]))
            ++pos;

        const std::string degree = suffix.substr(start, pos - start);
        int semitones = 0;
        // A piece with no digits stops the walk: "omit3" gives "*3", but in "sus4,add9" the "s"
        // starts no item, so nothing is added.
        if (pos == digits || !readChordDegree(degree, semitones))
            return;
        items.push_back((remove ? "*" : "") + degree);
    }
}

// A degree's interval as a chord tone: below the root wraps up an octave, and
// everything folds into the two octaves the tone set covers.
int chordToneInterval(int semitones)
{
    // "b1" reads as -1 and becomes 11; "#14" reads as 24 and folds to 0.
    if (semitones < 0)
        semitones += 12;
    return ((semitones % 24) + 24) % 24;
}

void addTemplate(std::array<bool, 24>& tones, const std::map<std::string, ToneTemplate>& table, const std::string& name)
{
    // An unknown name adds nothing; known templates are OR-ed in, so they add tones and never
    // clear them.
    const auto found = table.find(name);
    if (found == table.end())
        return;
    for (std::size_t i = 0; i < 12; ++i)
    {
        tones[i] = tones[i] || found->second.rootOctave[i];
        tones[12 + i] = tones[12 + i] || found->second.octaveAbove[i];
    }
}

} // namespace

void parseChordLabel(const juce::String& label, std::vector<int>& notes)
{
    notes.clear();
    if (label == "N" || label == "%")
        return;

    std::string root, quality, suffix, bass;
    std::vector<std::string> items;
    splitChordLabel(label.toStdString(), root, quality, suffix, bass, &items);
    appendSuffixDegrees(suffix, items);

    std::string triad, extension;
    splitChordExtension(quality, triad, extension);

    std::array<bool, 24> tones {};
    addTemplate(tones, triadToneTemplates, triad);
    addTemplate(tones, extensionToneTemplates, extension);
    // The root is always sounded, even for a quality no template knows.
    tones[0] = true;

    for (const auto& item : items)
    {
        int semitones = 0;
        // Items apply in order after the templates, so "*3" can clear a template's third and a
        // later item overrides an earlier one; readChordDegree skips the "*" itself.
        if (readChordDegree(item, semitones))
            tones[static_cast<std::size_t>(chordToneInterval(semitones))] = item[0] != '*';
    }

    int rootNote = noteNumberFromName(root + "3");
    // An unreadable root leaves notes empty, with no bass either.
    if (rootNote < 0)
        return;
    if (rootNote < lowestRootNote)
        rootNote += 12;

    int bassNote = rootNote - 12;
    int bassSemitones = 0;
    if (!bass.empty() && bass != "1" && readChordDegree(bass, bassSemitones))
    {
        // Root C sits at 60; bass "5" gives pitch class 7, so 55, which is not below 52, so it
        // drops to 43 (at least nine semitones under the root).
        bassNote = 48 + wrapToPitchClass(rootNote + bassSemitones);
        if (bassNote >= rootNote - 8)
            bassNote -= 12;
    }
    notes.push_back(bassNote);

    // A flat or sharp fifth replaces the natural one.
    if (tones[7] && (tones[6] || tones[8]))
        tones[7] = false;

    if (extension == "alt7")
    {
        // These are set after the fifth rule, so alt7 keeps the natural fifth beside the flat
        // fifth.
        tones[6] = true;
        tones[4] = true;
    }

    // Ascending k keeps the tones in ascending order; k of 12 and above lands in the octave over
    // the root.
    for (int k = 0; k < 24; ++k)
        if (tones[static_cast<std::size_t>(k)])
            notes.push_back(rootNote + k);
}

juce::String respellChordLabel(const juce::String& label, const juce::String& previousLabel, int keyIndex)
{
    if (label == "%")
        return previousLabel;
    if (label == "N")
        return "NC";

    std::string root, quality, suffix, bass;
    splitChordLabel(label.toStdString(), root, quality, suffix, bass, nullptr);

    const int row = (keyIndex >= 0 && keyIndex < 24) ? keyIndex : 0;
    const int rootPc = pitchClassFromNoteName(root.c_str());
    // A root with no pitch class is written "N", so only its quality and bass carry over.
    const std::string newRoot = rootPc < 0 ? std::string("N") : keySpellingTable[row][rootPc];

    // A single-note quality is written as a power chord.
    if (quality == "1")
        quality = "5";
    quality += suffix;

    std::string result = newRoot + quality;
    if (!bass.empty() && bass != "1")
    {
        int semitones = 0;
        if (rootPc >= 0 && readChordDegree(bass, semitones))
        {
            // Minor when the quality starts with "m" not followed by "a" (so "m7" and "min" but
            // not "maj"), or starts with "di".
            const bool minor = (quality.size() >= 1 && quality[0] == 'm' && (quality.size() < 2 || quality[1] != 'a'))
                || quality.rfind("di", 0) == 0;
            result += "/" + std::string(noteNameInKey(newRoot.c_str(), wrapToPitchClass(semitones), minor));
        }
        else
        {
            result += "/" + bass;
        }
    }
    return juce::String::fromUTF8(result.c_str(), static_cast<int>(result.size()));
}
