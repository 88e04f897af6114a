#pragma once

#include <map>
#include <string>

// Pitch classes, note numbers and the spelling of notes in a key.
//
// A pitch class is 0..11 with C = 0 (-1: no note). A note number is MIDI
// numbering, octave = noteNumber / 12 - 1, so 60 is "C4". A key row is 0..11
// for the major keys on C, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B and 12..23 for
// the minor keys on the same tonics.
//
// Nothing here throws on bad text: unreadable names give -1 or come back
// unchanged. The tables are constant and may be read from any thread.

// Number of rows of keySpellingTable: the 24 key rows, then rows that are only
// reached by name (Cb, C#, D#, F#, G#, A#, B#, E#, Fb).
constexpr int keySpellingRowCount = 33;

// Note names per key row and pitch class.
extern const char* const keySpellingTable[keySpellingRowCount][12];

// Key or root name ("C", "Db", "F#", ... 21 names, no minor entries) -> its
// row of keySpellingTable. Minor spelling goes through noteNameInKey's flag.
extern const std::map<std::string, const char* const*>& keySpellingByName;

// Non-negative remainder of value / 12: interval arithmetic moves notes down as
// well as up, and C++'s % keeps the sign of a negative value.
constexpr int wrapToPitchClass(int value)
{
    const int r = value % 12;
    return r < 0 ? r + 12 : r;
}

// Pitch class of a note name or chord root, -1 for none. Texts starting with
// "%", "N" or "X" are no note. Surrounding whitespace is ignored and case does
// not matter. With strict set, anything beyond a letter and one accidental
// gives -1; otherwise trailing text is ignored ("Am7" gives 9). A first letter
// outside A..G gives -1 when unknownLetterIsError is set, else 0.
int pitchClassFromNoteName(const char* text, bool strict = false, bool unknownLetterIsError = false);

// Name of the note `semitones` above the tonic of keyName, spelled by that
// key's row. A G-rooted minor chord borrows the Bb row (so its minor third is
// Bb rather than A#).
const char* noteNameInKey(const char* keyName, int semitones, bool minor);

// Note number of "C4", "Eb-1", "G#" (no octave: the pitch class alone); -1 when
// the text is not such a name or the result lies outside 0..127.
int noteNumberFromName(const std::string& name);

// "Bb4" style name of a note spelled from the given key row.
std::string noteNameWithOctave(int noteNumber, unsigned keyRow);

// "A#4" or "Bb4" style name with the plain sharp or flat spelling.
std::string noteNameWithOctaveSharpsOrFlats(unsigned noteNumber, bool useFlats);

// Moves a key text ("Eb", "F#m") by semitones and names the result with the
// fixed key names; "" and "-" give "-", a text without a root comes back as is.
std::string transposeKeyName(const std::string& key, int semitones);
