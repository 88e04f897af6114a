/*
 * Converts key texts to key indices and back, finds relative keys and computes transposition
 * amounts in semitones. Roots are read through pitchClassFromNoteName, which ignores trailing
 * text, so the mode depends only on a final "m". Names made from an index come from
 * transposeKeyName, and relative roots come from the original key's row of keySpellingTable.
 */
#include "models/theory/KeyTransposition.h"

#include "models/theory/NoteNames.h"

#include <climits>
#include <cmath>

namespace
{

bool isNoKey(const juce::String& key)
{
    return key.isEmpty() || key == "-";
}

int rootPitchClass(const juce::String& key)
{
    return pitchClassFromNoteName(key.toRawUTF8());
}

} // namespace

bool isMinorKeyName(const juce::String& key)
{
    return key.endsWithChar('m');
}

int keyIndexFromName(const juce::String& key)
{
    if (isNoKey(key))
        return -1;
    const int pc = rootPitchClass(key);
    if (pc < 0)
        return -1;
    return pc + (isMinorKeyName(key) ? 12 : 0);
}

juce::String keyNameFromIndex(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= 24)
        return "-";
    // Index 3 gives transposeKeyName("C", 3) = "Eb", and index 14 gives "Dm".
    return juce::String(transposeKeyName(keyIndex < 12 ? "C" : "Cm", keyIndex % 12));
}

juce::String relativeKeyInMode(const juce::String& key, bool minor)
{
    if (isNoKey(key) || isMinorKeyName(key) == minor)
        return key;
    const int row = keyIndexFromName(key);
    if (row < 0)
        return key;

    // The relative root is spelled from the original key's row: "F" (row 5) gives 5 + 9 → 2, "Dm";
    // "Bbm" (row 22) gives 10 + 3 → 1, "Db".
    const int pc = row % 12;
    if (minor)
        return juce::String(keySpellingTable[row][wrapToPitchClass(pc + 9)]) + "m";
    return keySpellingTable[row][wrapToPitchClass(pc + 3)];
}

int keyChangeSemitones(const juce::String& newKey, const juce::String& realKey)
{
    if (isNoKey(newKey) || isNoKey(realKey))
        return 0;
    const int newPc = rootPitchClass(newKey);
    const int realPc = rootPitchClass(realKey);
    if (newPc < 0 || realPc < 0)
        return 0;

    // Compare the relative major keys, and take the smaller way round: down a
    // fifth rather than up a fourth.
    const int newMajor = newPc + (isMinorKeyName(newKey) ? 3 : 0);
    const int realMajor = realPc + (isMinorKeyName(realKey) ? 3 : 0);
    const int interval = wrapToPitchClass(newMajor - realMajor);
    // Against realKey "C": "D" gives 2, "G" gives -5, "F#" gives -6, and "Am" gives 0 because its
    // relative major is C.
    return interval > 5 ? interval - 12 : interval;
}

int effectiveTranspose(int pitchTranspose, int userTranspose, bool pitchChangesTranspose)
{
    return pitchChangesTranspose ? pitchTranspose + userTranspose : userTranspose;
}

int roundHalfToEven(float value)
{
    if (!std::isfinite(value))
        return 0;

    const double v = value;
    double rounded = std::floor(v + 0.5);
    // For negatives, floor already moves halves upward: -2.5 becomes -2 (even, kept), and -3.5
    // becomes -3 (odd, lowered to -4).
    if (rounded - v == 0.5 && std::fmod(rounded, 2.0) != 0.0)
        rounded -= 1.0;

    // A float can lie beyond the int range, so clamping in double first keeps the cast defined.
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rounded);
}

int pitchTransposeFromTuning(int semitones, int cents)
{
    const float total = static_cast<float>(semitones) + 0.01f * static_cast<float>(cents);
    return roundHalfToEven(total);
}
