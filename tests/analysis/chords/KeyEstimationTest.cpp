/*
 * Checks key estimation from timed chords, through both a plain chord list and a marker tree built
 * from the same list, so the two entry points must agree on every case. Key indices 0 to 11 are
 * the major keys from C upwards and 12 to 23 the minor ones, and -1 means no chord counted, as the
 * name table at the end shows. Further tests pin down the duration-weighted chord-tone histogram,
 * the profile scores and the key names.
 */
#include "analysis/chords/KeyEstimation.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Mirrors the chord marker layout: one Marker child per chord, holding its start, end and label
// text, with no undo manager.
juce::ValueTree chordsTree(const std::vector<TimedChord>& chords)
{
    juce::ValueTree tree(IDs::Chords);
    for (const auto& c : chords)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, c.start, nullptr);
        marker.setProperty(IDs::endTime, c.end, nullptr);
        marker.setProperty(IDs::markerText, juce::String(c.label), nullptr);
        tree.appendChild(marker, nullptr);
    }
    return tree;
}

// Chords one after another, each lasting its given length.
std::vector<TimedChord> progression(std::initializer_list<std::pair<const char*, double>> chords)
{
    std::vector<TimedChord> list;
    // Each chord starts where the previous one ended; for example C 10, F 1, G 2 gives 0–10, 10–11
    // and 11–13.
    double t = 0.0;
    for (const auto& [label, length] : chords)
    {
        list.push_back({ t, t + length, label });
        t += length;
    }
    return list;
}

TEST(KeyEstimationTest, KeysOfChordLists)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        std::vector<TimedChord> chords;
        int key;
    };
    // Minor keys add 12 to the root: A minor is 12 + 9 = 21 and D minor 12 + 2 = 14. In the
    // bad-times case, an end before its start, a NaN start and an infinite end are all dropped,
    // leaving C F G, which gives C major.
    const Case cases[] = {
        { "C F G equal", progression({ { "C", 1 }, { "F", 1 }, { "G", 1 } }), 0 },
        { "C F G 10 1 2", progression({ { "C", 10 }, { "F", 1 }, { "G", 2 } }), 0 },
        { "Am Dm E", progression({ { "A:min", 1 }, { "D:min", 1 }, { "E", 1 } }), 21 },
        // The triad pair votes E minor, the other two C major.
        { "G7 C", progression({ { "G:7", 1 }, { "C", 1 } }), 0 },
        { "single Dm", progression({ { "D:min", 4 } }), 14 },
        // "N" adds nothing, so this is D minor alone.
        { "N adds nothing", progression({ { "N", 50 }, { "D:min", 4 }, { "N", 50 } }), 14 },
        { "unreadable root adds nothing", progression({ { "H:min", 50 }, { "D:min", 4 } }), 14 },
        { "bad times are skipped",
          { { 0, 1, "C" }, { 1, 2, "F" }, { 2, 3, "G" }, { 5, 1, "E:min" }, { nan, 9, "B" }, { 0, inf, "Ab" } },
          0 },
        { "no chord", {}, -1 },
        { "only N", progression({ { "N", 5 } }), -1 },
        { "only bad times", { { 4, 1, "C" }, { nan, nan, "G" } }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimateKeyFromChordList(c.chords), c.key);
        EXPECT_EQ(estimateKeyFromChords(chordsTree(c.chords)), c.key);
    }
}

TEST(KeyEstimationTest, ChordToneHistogram)
{
    // An extended chord counts as its seventh chord; "C:maj7(9)" counts as C alone.
    const auto h = chordToneHistogram(progression({ { "G:9", 2 }, { "C:maj7(9)", 1 }, { "D:min/b3", 0.5 } }));
    // Weights are chord lengths in seconds. G:9 over 2 s adds 2 to G, B, D and F, C:maj7(9) over 1
    // s adds 1 to C only, and D:min/b3 over 0.5 s adds 0.5 to D, F and A. That gives D 2.5, F 2.5,
    // G 2 and C 1.
    const PitchClassWeights expected { 1, 0, 2.5f, 0, 0, 2.5f, 0, 2, 0, 0.5f, 0, 2 };
    EXPECT_EQ(h, expected);
}

TEST(KeyEstimationTest, ProfileScores)
{
    const PitchClassWeights triad { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 };
    PitchClassWeights histogram {};
    histogram[2] = 4; // D
    histogram[6] = 4; // F#
    histogram[9] = 4; // A
    // The expected values fit the square root of the histogram summed over the profile's notes. D
    // major collects 4 + 4 + 4 = 12; A major meets only A, giving √4 = 2; Db major meets none of
    // the notes.
    const auto scores = computeKeyProfileScores(triad, histogram);
    EXPECT_FLOAT_EQ(scores[2], std::sqrt(12.0f)); // D major collects all three
    EXPECT_FLOAT_EQ(scores[9], 2.0f); // A major: only its root
    EXPECT_EQ(scores[1], 0.0f);
    PitchClassWeights negative {};
    negative[0] = -1;
    // A negative sum must score 0 rather than the NaN its square root would give.
    EXPECT_EQ(computeKeyProfileScores(triad, negative)[0], 0.0f);
}

TEST(KeyEstimationTest, KeyNames)
{
    const char* const names[24] = { "C",  "Db",  "D",  "Eb",  "E",  "F",  "Gb",  "G",  "Ab",  "A",  "Bb",  "B",
                                    "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" };
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(keyIndexToName(i), names[i]) << i;
    // Indices outside 0 to 23 give an empty name instead of failing.
    EXPECT_EQ(keyIndexToName(-1), "");
    EXPECT_EQ(keyIndexToName(24), "");
}

} // namespace
