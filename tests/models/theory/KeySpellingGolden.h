#pragma once

#include <array>
#include <sstream>
#include <string>
#include <vector>

// How each of the 24 keys names the twelve pitch classes, written out by hand:
// key row, key name, then the names of pitch classes 0 (C) to 11 (B).
inline const char* const keySpellingGoldenText = R"(
 0 C    C  Db D  Eb E  F  Gb G  Ab A  Bb B
 1 Db   C  Db D  Eb E  F  Gb G  Ab A  Bb Cb
 2 D    C  C# D  D# E  F  F# G  G# A  A# B
 3 Eb   C  Db D  Eb E  F  Gb G  Ab A  Bb B
 4 E    C  C# D  D# E  F  F# G  G# A  A# B
 5 F    C  Db D  Eb E  F  Gb G  Ab A  Bb B
 6 Gb   C  Db D  Eb E  F  Gb G  Ab A  Bb B
 7 G    C  C# D  D# E  F  F# G  G# A  A# B
 8 Ab   C  Db D  Eb E  F  Gb G  Ab A  Bb Cb
 9 A    C  C# D  D# E  F  F# G  G# A  A# B
10 Bb   C  Db D  Eb E  F  Gb G  Ab A  Bb B
11 B    C  C# D  D# E  F  F# G  G# A  A# B
12 Cm   C  Db D  Eb E  F  Gb G  Ab A  Bb B
13 C#m  C  C# D  D# E  F  F# G  G# A  A# B
14 Dm   C  Db D  Eb E  F  Gb G  Ab A  Bb B
15 Ebm  C  Db D  Eb E  F  Gb G  Ab A  Bb B
16 Em   C  C# D  D# E  F  F# G  G# A  A# B
17 Fm   C  Db D  Eb E  F  Gb G  Ab A  Bb Cb
18 F#m  C  C# D  D# E  F  F# G  G# A  A# B
19 Gm   C  Db D  Eb E  F  Gb G  Ab A  Bb B
20 G#m  C  C# D  D# E  F  F# G  G# A  A# B
21 Am   C  Db D  Eb E  F  Gb G  Ab A  Bb B
22 Bbm  C  Db D  Eb E  F  Gb G  Ab A  Bb Cb
23 Bm   C  C# D  D# E  F  F# G  G# A  A# B
)";

struct KeySpellingGoldenRow
{
    int row = -1;
    std::string keyName;
    std::array<std::string, 12> names;
};

inline std::vector<KeySpellingGoldenRow> keySpellingGoldenRows()
{
    std::vector<KeySpellingGoldenRow> rows;
    std::istringstream in(keySpellingGoldenText);
    KeySpellingGoldenRow r;
    while (in >> r.row >> r.keyName)
    {
        for (auto& name : r.names)
            in >> name;
        rows.push_back(r);
    }
    return rows;
}

// Two spellings of each pitch class, for inputs that must come out the same.
inline const std::array<const char*, 12> sharpRootNames
    = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
inline const std::array<const char*, 12> flatRootNames
    = { "B#", "Db", "D", "Eb", "Fb", "E#", "Gb", "G", "Ab", "A", "Bb", "Cb" };
