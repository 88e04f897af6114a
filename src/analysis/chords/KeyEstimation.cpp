/*
 * Estimates a key from timed chords. chordToneHistogram adds each chord's tones, weighted by
 * length, into twelve pitch classes. estimateKeyFromHistogram standardises that histogram and each
 * profile, then scores all twelve tonics of every major and minor profile with
 * computeKeyProfileScores. Each of the three profile pairs votes for one key, and the votes are
 * resolved into a single index. The ValueTree and list entry points only gather chords for this
 * chain, and keyIndexToName renders the resulting index.
 */
#include "analysis/chords/KeyEstimation.h"

#include "core/Identifiers.h"
#include "models/theory/ChordSymbols.h"
#include "models/theory/NoteNames.h"

#include <algorithm>
#include <cmath>

const std::array<KeyProfilePair, 3> KeyProfiles { {
    // Triad templates.
    { { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 }, { 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0 } },
    { { 5, 2, 3.5f, 2, 4.5f, 4, 2, 4.5f, 2, 3.5f, 1.5f, 4 }, { 5, 2, 3.5f, 4.5f, 2, 4, 2, 4.5f, 3.5f, 2, 1.5f, 4 } },
    { { 0.82f, 0, 0.55f, 0, 0.53f, 0.30f, 0.08f, 1.00f, 0, 0.38f, 0, 0.47f },
      { 0.81f, 0, 0.53f, 0.54f, 0, 0.27f, 0.07f, 1.00f, 0.27f, 0.07f, 0.10f, 0.36f } },
} };

namespace
{
// Mean 0 and sample standard deviation 1; false when the values have no spread.
bool standardise(const PitchClassWeights& values, PitchClassWeights& out)
{
    float sum = 0.0f;
    for (const float v : values)
        sum += v;
    const float mean = sum * (1.0f / 12.0f);
    double squares = 0.0;
    for (std::size_t k = 0; k < 12; ++k)
    {
        out[k] = values[k] - mean;
        squares += static_cast<double>(out[k]) * static_cast<double>(out[k]);
    }
    // NaN or infinite inputs make squares fail one of the two tests; out then holds only centred
    // values, which callers ignore.
    if (!(squares > 0.0) || !std::isfinite(squares))
        return false;
    // Dividing by 11 (n - 1) gives a sample standard deviation of 1; a histogram with a single 1
    // has squares 11/12, so every centred value is multiplied by sqrt(12).
    const double factor = std::sqrt(11.0 / squares);
    for (auto& v : out)
        v = static_cast<float>(static_cast<double>(v) * factor);
    return true;
}

// std::max_element returns the first of equal maxima, so ties go to the lowest pitch class.
std::size_t indexOfFirstLargest(const PitchClassWeights& values)
{
    return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}
} // namespace

PitchClassWeights chordToneHistogram(const std::vector<TimedChord>& chords)
{
    PitchClassWeights histogram {};
    for (const auto& chord : chords)
    {
        // Times are narrowed to float before the checks, so a double too large for float becomes
        // infinite and its chord is skipped.
        const auto start = static_cast<float>(chord.start);
        const auto end = static_cast<float>(chord.end);
        if (!std::isfinite(start) || !std::isfinite(end) || end < start)
            continue;

        std::string root, quality, suffix, bass;
        splitChordLabel(chord.label, root, quality, suffix, bass, nullptr);
        // "N" is no chord; a root the note-name parser rejects gives a negative index and the
        // chord adds nothing.
        const int rootIndex = root == "N" ? -1 : pitchClassFromNoteName(root.c_str(), false, true);
        if (rootIndex < 0)
            continue;

        auto found = chordQualityTemplates.find(quality);
        if (found == chordQualityTemplates.end())
            found = chordQualityTemplates.find("1");
        const float length = end - start;
        // Template bit k is an interval above the root: with root A (9), bit k = 4 adds the length
        // to pitch class (4 + 9) % 12 = 1.
        for (int k = 0; k < 12; ++k)
            if (found->second[static_cast<std::size_t>(k)])
                histogram[static_cast<std::size_t>((k + rootIndex) % 12)] += length;
    }
    return histogram;
}

PitchClassWeights computeKeyProfileScores(const PitchClassWeights& profile, const PitchClassWeights& histogram)
{
    PitchClassWeights scores {};
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        float s = 0.0f;
        // (k - tonic + 12) % 12 is how far pitch class k lies above the tonic; the + 12 keeps the
        // modulus non-negative.
        for (int k = 0; k < 12; ++k)
            s += profile[static_cast<std::size_t>((k - tonic + 12) % 12)] * histogram[static_cast<std::size_t>(k)];
        // Negative sums and NaN fail the test and score 0, so only tonics that match positively
        // get a score.
        scores[static_cast<std::size_t>(tonic)] = s >= 0.001f ? std::sqrt(s) : 0.0f;
    }
    return scores;
}

int estimateKeyFromHistogram(const PitchClassWeights& histogram)
{
    PitchClassWeights z;
    if (!standardise(histogram, z))
        return -1;

    std::array<int, 24> votes {};
    int firstPairKey = -1;
    for (const auto& pair : KeyProfiles)
    {
        PitchClassWeights major, minor;
        standardise(pair.major, major);
        standardise(pair.minor, minor);
        const auto majorScores = computeKeyProfileScores(major, z);
        const auto minorScores = computeKeyProfileScores(minor, z);
        const auto bestMajor = indexOfFirstLargest(majorScores);
        const auto bestMinor = indexOfFirstLargest(minorScores);
        // A tie goes to the minor key.
        const int key = majorScores[bestMajor] <= minorScores[bestMinor] ? static_cast<int>(bestMinor) + 12
                                                                         : static_cast<int>(bestMajor);
        // Key 0..11 is the major tonic, 12..23 the minor tonic plus 12.
        ++votes[static_cast<std::size_t>(key)];
        if (firstPairKey < 0)
            firstPairKey = key;
    }

    // With three voters at most one key can hold two or more votes: votes 7, 7, 19 give 7, while
    // three different keys fall back to the first pair's key.
    const auto winner = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    return votes[static_cast<std::size_t>(winner)] > 1 ? winner : firstPairKey;
}

int estimateKeyFromChordList(const std::vector<TimedChord>& chords)
{
    return estimateKeyFromHistogram(chordToneHistogram(chords));
}

int estimateKeyFromChords(const juce::ValueTree& chords)
{
    std::vector<TimedChord> list;
    list.reserve(static_cast<std::size_t>(chords.getNumChildren()));
    // Each child's startTime, endTime and markerText are converted as stored; children are not
    // filtered by type.
    for (const auto& marker : chords)
        list.push_back({ static_cast<double>(marker[IDs::startTime]), static_cast<double>(marker[IDs::endTime]),
                         marker[IDs::markerText].toString().toStdString() });
    return estimateKeyFromChordList(list);
}

std::string keyIndexToName(int index)
{
    static const char* const majorNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    // Minor keys use sharps for C#, F# and G#, where the major names use flats.
    static const char* const minorRoots[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    if (index >= 0 && index < 12)
        return majorNames[index];
    if (index >= 12 && index < 24)
        return std::string(minorRoots[index - 12]) + "m";
    return {};
}
