/*
 * Turns chroma rows into per-label chord scores for one model set. setModels checks and adopts a
 * set, lays out the label columns ("N" at 0, then twelve root columns per mixture) and calls
 * buildBank, which packs the non-"N" mixtures into a RotatedMixtureBank. computeScores then fills
 * one score row per feature row. It takes bank results when the bank was built for the current set
 * and the row is finite, and per-rotation densities otherwise, then normalises each row as the
 * settings choose. scoreWithHop and scoreAtTimes only record the hop or the times beside the
 * scores.
 */
#include "analysis/chords/GmmClassifier.h"

#include "models/theory/ChordSymbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <utility>

namespace
{
// Root names in column order: column b + r of a mixture belongs to rootNames[r].
const char* const rootNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
}

GmmClassifier::GmmClassifier(const ChordClassifierSettings& s, std::string path)
    : settings(s)
    , modelPath(std::move(path))
{
}

GmmClassifier::~GmmClassifier() = default;

bool GmmClassifier::setModels(GmmModelSetPtr set)
{
    const auto problem = set == nullptr ? std::string("no model set") : modelSetProblem(*set);
    if (!problem.empty())
    {
        std::cout << "ERROR: GmmClassifier: " << problem << std::endl;
        return false;
    }
    models = std::move(set);
    // mixtureByLabel points into the set now held by models, so it is cleared and refilled here
    // each time a set is adopted.
    mixtureByLabel.clear();
    for (const auto& mixture : *models)
        mixtureByLabel.emplace(mixture->label, mixture.get());

    labels.assign(1, "N");
    labelIndex.clear();
    modelLabelIndex.clear();
    labelIndex["N"] = 0;
    modelLabelIndex["N"] = 0;
    // Columns are handed out in set order: the first non-"N" mixture gets 1..12, the next 13..24,
    // and so on; modelLabelIndex keeps each mixture's first (C) column.
    int i = 1;
    for (const auto& mixture : *models)
    {
        if (mixture->label == "N")
            continue;
        modelLabelIndex[mixture->label] = i;
        std::string quality = mixture->label;
        std::string bass;
        const auto slash = quality.find('/');
        // Only a label with exactly one slash is split into quality and bass; with two slashes the
        // whole label stays the quality. If shortening leaves quality "q" with bass "5", the
        // suffix is ":q/5" and the labels run "C:q/5" to "B:q/5"; an empty quality leaves the bare
        // root.
        if (slash != std::string::npos && quality.find('/', slash + 1) == std::string::npos)
        {
            bass = quality.substr(slash + 1);
            quality = quality.substr(0, slash);
        }
        shortenChordQuality(quality);
        const std::string suffix = (quality.empty() ? "" : ":" + quality) + (bass.empty() ? "" : "/" + bass);
        for (const char* root : rootNames)
        {
            labels.push_back(root + suffix);
            labelIndex[labels.back()] = i;
            ++i;
        }
    }
    buildBank();
    return true;
}

void GmmClassifier::buildBank()
{
    std::vector<const GaussianMixtureDiagonal*> rotated;
    m_bankSlot.clear();
    for (const auto& mixture : *models)
    {
        // Slots follow the set order so computeScores can walk the set and this list together; "N"
        // gets -1 and no bank entry.
        m_bankSlot.push_back(mixture->label == "N" ? -1 : static_cast<int>(rotated.size()));
        if (mixture->label != "N")
            rotated.push_back(mixture.get());
    }
    m_bank.assign(rotated);
    // Twelve results per bank entry: rotation r of entry s lands at s * 12 + r.
    m_bankScores.assign(rotated.size() * RotatedMixtureBank::rotations, 0.0);
    // Remembered so computeScores can tell whether the bank belongs to the set it is scoring.
    m_bankSet = models.get();
}

bool GmmClassifier::loadModelFile(const std::string& path)
{
    const std::string& file = path.empty() ? modelPath : path;
    // The current set is emptied and the bank dropped before reading, so a failed read or an
    // unusable file leaves no mixtures to score with.
    if (models != nullptr)
        models->clear();
    m_bank.clear();
    m_bankSet = nullptr;
    auto set = readGmmTextFile(file);
    if (set == nullptr)
    {
        models.reset();
        return false;
    }
    return setModels(std::move(set));
}

bool GmmClassifier::scoreWithHop(const ChromaFeatureSet& features, double h)
{
    // The hop is stored for the caller and any previous times are dropped; the scoring itself uses
    // neither, and the call returns true in every case.
    hop = h;
    times.clear();
    computeScores(features);
    return true;
}

bool GmmClassifier::scoreAtTimes(const ChromaFeatureSet& features, const std::vector<double>& t)
{
    hop = 0.0;
    times = t;
    computeScores(features);
    return true;
}

void GmmClassifier::computeScores(const ChromaFeatureSet& features)
{
    const auto n = static_cast<int32_t>(labels.size());
    scores.resize(features.rows, n);
    if (n == 0 || models == nullptr)
        return;
    // Silent rows spread what silenceScore leaves over the n - 1 chord columns; the max stops a
    // vocabulary of "N" alone from dividing by zero.
    const double silentShare = 0.010000000000000009 / std::max(n - 1, 1);
    // Only the first twelve chroma columns are read; missing ones stay 0 because x is cleared for
    // every row.
    const int cols = std::min(features.cols, 12);
    // Bank results are used only when the bank was built from this very set and has one slot per
    // mixture.
    const bool bankReady = m_bankSet == models.get() && m_bankSlot.size() == models->size();
    std::array<double, 12> x {};
    std::array<std::array<double, 12>, 12> rotated {};
    for (int32_t t = 0; t < features.rows; ++t)
    {
        double* row = &scores.at(t, 0);
        x.fill(0.0);
        double sum = 0.0;
        for (int c = 0; c < cols; ++c)
        {
            x[static_cast<size_t>(c)] = features.at(t, c);
            sum += x[static_cast<size_t>(c)];
        }
        // The mean is always taken over twelve values, even when the features have fewer columns.
        if (sum / 12.0 < silenceMean)
        {
            std::fill(row, row + n, silentShare);
            row[0] = silenceScore;
        }
        else
        {
            // A floor for "N" that the "N" mixture, when the set has one, overwrites below.
            row[0] = 1e-40;
            // The bank's expanded exponents need finite values; other rows take
            // the plain density.
            const bool batched
                = bankReady && std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
            if (batched)
                m_bank.score(x.data(), m_bankScores.data());
            // Row r moves pitch class r to the front, so rotated[r] is the row seen from root r:
            // for r = 7 (G), rotated[7][0] = x[7] and rotated[7][5] = x[0].
            for (size_t r = 0; r < 12; ++r)
                for (size_t k = 0; k < 12; ++k)
                    rotated[r][k] = x[(k + r) % 12];
            size_t position = 0;
            for (const auto& mixture : *models)
            {
                const int slot = batched ? m_bankSlot[position] : -1;
                ++position;
                // Finds the mixture's first column, inserting 0 for a label that is not in the
                // map.
                const auto [entry, added] = modelLabelIndex.try_emplace(mixture->label, 0);
                const int b = entry->second;
                if (mixture->label == "N")
                {
                    row[b] = GaussianMixtureDiagonal::likelihood(*mixture, x.data());
                    continue;
                }
                const double* banked = slot >= 0 ? &m_bankScores[static_cast<size_t>(slot) * 12] : nullptr;
                for (int r = 0; r < 12 && b + r < n; ++r)
                    row[b + r] = banked != nullptr
                        ? banked[r]
                        : GaussianMixtureDiagonal::likelihood(*mixture, rotated[static_cast<size_t>(r)].data());
            }
        }
        // Silent rows are normalised as well.
        normaliseRow(row);
    }
}

// Normalises in place. Setting 1 divides by the sum of magnitudes and leaves an all-zero row as it
// is. Setting 2 divides by the Euclidean norm, or sets every value to 1 / sqrt(n) when the norm is
// at most 0.0001. Setting 3 maps the smallest value to 0 and the largest to 1, or all values to 0
// when they are equal. Any other setting leaves the row untouched.
void GmmClassifier::normaliseRow(double* row) const
{
    const auto n = static_cast<size_t>(labels.size());
    switch (settings.scoreNormalisation)
    {
    case 1:
    {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += std::abs(row[i]);
        if (sum > 0.0)
            for (size_t i = 0; i < n; ++i)
                row[i] /= sum;
        break;
    }
    case 2:
    {
        double squares = 0.0;
        for (size_t i = 0; i < n; ++i)
            squares += row[i] * row[i];
        const double norm = std::sqrt(squares);
        for (size_t i = 0; i < n; ++i)
            row[i] = norm <= 0.0001 ? 1.0 / std::sqrt(static_cast<double>(n)) : row[i] / norm;
        break;
    }
    case 3:
    {
        const auto [low, high] = std::minmax_element(row, row + n);
        const double lo = *low;
        const double range = *high - lo;
        for (size_t i = 0; i < n; ++i)
            row[i] = range > 0.0 ? (row[i] - lo) / range : 0.0;
        break;
    }
    default:
        break;
    }
}
