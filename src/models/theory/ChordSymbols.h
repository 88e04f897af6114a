#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

// Chord labels as text, and the tables of what a chord quality contains.
//
// A label is root [":" quality] ["(" extensions ")"] ["~" suffix] ["/" bass]:
// the root a letter with an optional "b" or "#"; the quality lower case; the
// extensions comma separated; the bass a scale degree such as "3" or "b7"
// ("1", the root, is the default and is not written). "N" is no chord, "X" and
// "%" (the previous chord again) carry no chord either.
//
// Nothing here throws on bad text; labels that cannot be read are split as far
// as they go or come back unchanged. The tables are constant.

// Pitch classes above the root of a quality, upper extensions folded down to
// their seventh chord.
extern const std::map<std::string, std::array<bool, 12>>& chordQualityTemplates;

// Chord tones of a triad or an extension name: the root's octave, then the
// octave above (index i of octaveAbove is semitone 12 + i).
struct ToneTemplate
{
    std::array<bool, 12> rootOctave {};
    std::array<bool, 12> octaveAbove {};
};

extern const std::map<std::string, ToneTemplate>& triadToneTemplates;
extern const std::map<std::string, ToneTemplate>& extensionToneTemplates;

// Extension name -> the extension it is reduced to when chords are simplified.
const std::map<std::string, const char*>& chordExtensionNames();

// Reads a scale degree such as "3", "b7" or "#11" at the start of text: the
// characters before the first digit are skipped, each "b" counting -1 and each
// "#" +1 semitone, then the number 1..14 adds its semitones (0, 2, 4, 5, 7, 9,
// 11, 12, ... 23). Returns false without a digit or for a number outside 1..14;
// the semitones are not wrapped.
bool readChordDegree(const std::string& text, int& semitones);

// Whether a quality counts as major (upper-case Roman numerals); "m...",
// except "maj...", and "di..." are minor.
bool isMajorQuality(const char* quality);

// Compact display form: "minmaj7" -> "mM7", "maj" -> "", "maj6" -> "6", else
// every "min" -> "m".
void shortenChordQuality(std::string& quality);

// Replaces every occurrence of `from` (not re-scanning inserted text).
std::string replaceAllInString(std::string text, const std::string& from, const std::string& to);

// "(a,b)" or the empty text.
std::string joinChordExtensions(const std::vector<std::string>& extensions);

std::string makeChordLabel(const std::string& root, const std::string& quality, const std::string& suffix,
                           const std::string& bass, const std::vector<std::string>& extensions);

// Takes a label apart. The extension list is split off only when `extensions`
// is given; otherwise the parenthesised text stays in the quality. The empty
// label and "N" give root "N" and an empty bass; otherwise the bass is "1"
// unless the label names one.
void splitChordLabel(const std::string& label, std::string& root, std::string& quality, std::string& suffix,
                     std::string& bass, std::vector<std::string>* extensions);

// Text between the first and last character that is not space, tab or newline.
std::string trimWhitespace(const std::string& text);

// Moves the root by semitones and writes it with flats; the rest of the label,
// the bass degree included, is kept. Labels not starting with A..G come back
// unchanged, and so does every label moved by 0.
std::string transposeChordLabel(const std::string& label, int semitones);

// Moves one alteration (b9, #9, #11 or b13) from the quality into the list:
// "b9" -> quality "7" + "b9", "m#11" -> "m9" + "#11".
void splitChordExtensions(std::string& quality, std::vector<std::string>& extensions);

// Splits a quality into a triad name and an extension name: "min7" -> "min",
// "7"; "7" -> "maj", "7"; "sus4" -> "sus4", ""; "b9" -> "", "9".
void splitChordExtension(const std::string& quality, std::string& triad, std::string& extension);
