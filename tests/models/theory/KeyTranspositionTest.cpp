/*
 * Tests for key-name lookup and the transposition arithmetic. keyIndexFromName and
 * keyNameFromIndex must round-trip every golden row. relativeKeyInMode and keyChangeSemitones are
 * checked together for following a new key. The rounding helpers are checked on ties, clamping and
 * non-finite input.
 */
#include "models/theory/KeyTransposition.h"

#include "models/theory/KeySpellingGolden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

TEST(KeyTranspositionTest, KeyNamesRoundTripThroughTheirIndex)
{
    for (const auto& row : keySpellingGoldenRows())
    {
        SCOPED_TRACE(row.keyName);
        EXPECT_EQ(keyIndexFromName(row.keyName), row.row);
        EXPECT_EQ(keyNameFromIndex(row.row), juce::String(row.keyName));
    }
}

TEST(KeyTranspositionTest, KeyIndexFromName)
{
    struct Case
    {
        const char* key;
        int index;
    };
    // Enharmonic names map onto the fixed row: D#m to Ebm's 15, F# to Gb's 6, Cb to B's 11.
    // Anything that is not a key gives -1.
    const Case cases[] = {
        { "Ebm", 15 }, { "D#m", 15 }, { "Gb", 6 }, { "F#", 6 },  { "Cb", 11 },
        { "-", -1 },   { "", -1 },    { "N", -1 }, { "Xm", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keyIndexFromName(c.key), c.index);
    }
    EXPECT_EQ(keyNameFromIndex(-1), "-");
    EXPECT_EQ(keyNameFromIndex(24), "-");
}

TEST(KeyTranspositionTest, PitchFollowsANewKey)
{
    // The recording is in realKey and the user picks newKey with the audio to
    // follow: first realKey moves to the new key's mode, then playback shifts.
    struct Case
    {
        const char* realKey;
        const char* newKey;
        const char* realKeyInNewMode;
        int semitones;
    };
    // The shift stays within -6 to +5, so C to G is -5 rather than +7, and C to F# is -6. Bb
    // moving to a minor key becomes its relative Gm, and Gm to Em is 4 - 7 = -3.
    const Case cases[] = {
        // Down a fifth rather than up a fourth; the tritone goes down.
        { "C", "G", "C", -5 },
        { "C", "F#", "C", -6 },
        { "C", "Gb", "C", -6 },
        { "C", "D", "C", 2 },
        { "C", "F", "C", 5 },
        { "C", "B", "C", -1 },
        // The relative minor needs no shift.
        { "C", "Am", "Am", 0 },
        { "Am", "C", "C", 0 },
        { "Am", "Bm", "Am", 2 },
        { "E", "C#m", "C#m", 0 },
        { "Db", "Bbm", "Bbm", 0 },
        { "F#m", "A", "A", 0 },
        { "Ebm", "Gb", "Gb", 0 },
        { "G#m", "Em", "G#m", -4 },
        { "Bb", "Em", "Gm", -3 },
        // No key on either side: nothing to follow.
        { "-", "G", "-", 0 },
        { "", "Gm", "", 0 },
        { "C", "-", "C", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.realKey) + " -> " + c.newKey);
        const auto realKey = relativeKeyInMode(c.realKey, isMinorKeyName(c.newKey));
        EXPECT_EQ(realKey, juce::String(c.realKeyInNewMode));
        EXPECT_EQ(keyChangeSemitones(c.newKey, realKey), c.semitones);
        // The shift does not depend on the mode change that came first.
        EXPECT_EQ(keyChangeSemitones(c.newKey, c.realKey), c.semitones);
    }
}

TEST(KeyTranspositionTest, RoundHalfToEven)
{
    struct Case
    {
        float value;
        int rounded;
    };
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Values past the int
    // range clamp to INT_MAX or INT_MIN, whereas NaN and infinity below give 0.
    const Case cases[] = {
        { 2.5f, 2 },  { 3.5f, 4 },  { -1.5f, -2 }, { -2.5f, -2 },      { 0.5f, 0 },         { 2.49f, 2 },
        { 2.51f, 3 }, { -0.4f, 0 }, { 7.0f, 7 },   { 1e20f, INT_MAX }, { -1e20f, INT_MIN },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfToEven(c.value), c.rounded);
    }
    EXPECT_EQ(roundHalfToEven(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(roundHalfToEven(std::numeric_limits<float>::infinity()), 0);
}

TEST(KeyTranspositionTest, PitchTransposeFromTuning)
{
    // The results match rounding semitones plus cents/100 half to even: 2.5 gives 2, 3.5 gives 4,
    // -1.5 gives -2 and -0.5 gives 0.
    EXPECT_EQ(pitchTransposeFromTuning(2, 50), 2);
    EXPECT_EQ(pitchTransposeFromTuning(3, 50), 4);
    EXPECT_EQ(pitchTransposeFromTuning(-1, -50), -2);
    EXPECT_EQ(pitchTransposeFromTuning(0, -50), 0);
    EXPECT_EQ(pitchTransposeFromTuning(2, 49), 2);
    EXPECT_EQ(pitchTransposeFromTuning(2, -49), 2);
    EXPECT_EQ(pitchTransposeFromTuning(-5, 0), -5);
}

TEST(KeyTranspositionTest, EffectiveTranspose)
{
    // With the flag set the two amounts add (-5 + 3 = -2); without it, only the second is
    // returned.
    EXPECT_EQ(effectiveTranspose(-5, 3, true), -2);
    EXPECT_EQ(effectiveTranspose(-5, 3, false), 3);
}

} // namespace
