/*
 * Checks chord scoring and decoding on generated model images. `loadImage` parses an image into
 * `ChordRecognitionModelData` and `rows` turns plain arrays into chroma rows. The tests then check
 * four things: `GmmClassifier`'s 409 labels and its scores for silent and pitched rows; `fastExp`
 * against `std::exp`; `ChordClassifier::viterbi` on tiny log-score grids, including its tie rule
 * and its stop callback; and `ChordClassifier`'s combination of its band scores into a decoded
 * path. Each test builds its own classifier, so nothing is shared between them.
 */
#include "analysis/chords/ChordClassifier.h"
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordModelImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// A failed load is recorded as a test failure, but the data is still returned, with whatever sets
// were read attached as `modelSets`.
std::shared_ptr<ChordRecognitionModelData> loadImage(const std::string& bytes)
{
    auto data = std::make_shared<ChordRecognitionModelData>();
    MemoryStreamBuffer buffer(bytes);
    std::istream stream(&buffer);
    std::vector<GmmModelSetPtr> sets;
    EXPECT_TRUE(LoadBinaryModels(stream, *data, sets));
    data->modelSets = sets;
    return data;
}

// Builds one feature row per array with 12 chroma columns, copied element by element.
ChromaFeatureSet rows(const std::vector<std::array<float, 12>>& values)
{
    ChromaFeatureSet set;
    set.resize(static_cast<int32_t>(values.size()), 12);
    for (size_t t = 0; t < values.size(); ++t)
        for (int c = 0; c < 12; ++c)
            set.at(static_cast<int32_t>(t), c) = values[t][static_cast<size_t>(c)];
    // This hop matches the 0.1 passed to `scoreWithHop` below.
    set.hop = 0.1f;
    return set;
}

TEST(GmmClassifier, VocabularySilenceAndRotation)
{
    const auto data = loadImage(chord_images::fullVocabularyImage(1));
    GmmClassifier classifier({}, {});
    ASSERT_TRUE(classifier.setModels(data->modelSets[0]));
    // 409 labels, with "N" at index 0 as the table below checks.
    ASSERT_EQ(classifier.labels.size(), 409u);
    // Each pair is checked both ways: `labels` maps index to name and `labelIndex` maps the name
    // back to the index.
    const std::pair<int, const char*> named[]
        = { { 0, "N" },     { 1, "C:7" },     { 13, "C/3" },    { 85, "C" },  { 86, "Db" },
            { 133, "C:6" }, { 313, "C:mM7" }, { 408, "B:m13" }, { 61, "C:m" } };
    for (const auto& [index, label] : named)
    {
        EXPECT_EQ(classifier.labels[static_cast<size_t>(index)], label);
        EXPECT_EQ(classifier.labelIndex.at(label), index);
    }

    // A silent row, one whose mean is exactly 0.1 (not silent), and one with all
    // its energy on D.
    std::array<float, 12> silent {};
    std::array<float, 12> edge;
    edge.fill(0.1f);
    std::array<float, 12> onD {};
    onD[2] = 3.0f;
    classifier.scoreWithHop(rows({ silent, edge, onD }), 0.1);
    ASSERT_EQ(classifier.scores.rows, 3);
    // For the silent row, "N" takes 0.99 and the remaining 0.01 is split evenly over the other 408
    // labels, about 2.45e-5 each.
    EXPECT_NEAR(classifier.scores.at(0, 0), 0.99, 1e-13);
    EXPECT_NEAR(classifier.scores.at(0, 1), 0.01 / 408, 1e-17);
    EXPECT_NEAR(classifier.scores.at(0, 408), 0.01 / 408, 1e-17);
    // The silence test is strict: a mean of exactly 0.1 leaves "N" with practically no score.
    EXPECT_LT(classifier.scores.at(1, 0), 1e-30) << "a mean of exactly 0.1 is not silence";

    // Every test mixture of the image peaks on its first pitch class, so the
    // D-rooted labels win on a row that sounds only D.
    const double* row = &classifier.scores.at(2, 0);
    double sum = 0.0;
    // Starting at 0 and replacing only on a strictly greater score keeps the lower index on ties.
    int best = 0;
    for (int i = 0; i < 409; ++i)
    {
        sum += row[i];
        if (row[i] > row[best])
            best = i;
    }
    // Each row of scores is a distribution that sums to 1.
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // `rfind(x, 0) == 0` is a prefix test; the next line rules out "Db", which also begins with
    // "D".
    EXPECT_EQ(classifier.labels[static_cast<size_t>(best)].rfind("D", 0), 0u) << classifier.labels[best];
    EXPECT_EQ(classifier.labels[static_cast<size_t>(best)].rfind("Db", 0), std::string::npos);
}

TEST(GmmClassifier, FastExpFollowsTheLibraryExponential)
{
    // The fixed seed makes the random arguments the same on every run.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> arguments(-700.0, 0.0);
    for (int i = 0; i < 100000; ++i)
    {
        // The first 1000 arguments step from 0 down to -0.999 by 0.001; the rest are uniform in
        // [-700, 0).
        const double x = i < 1000 ? -i * 1e-3 : arguments(random);
        const double expected = std::exp(x);
        // The tolerance is relative: 1e-12 of the true value.
        ASSERT_NEAR(fastExp(x), expected, expected * 1e-12) << x;
    }
    // At and below this argument, `fastExp` is expected to give exactly 0.
    EXPECT_EQ(fastExp(-708.3964185322641), 0.0);
    EXPECT_EQ(fastExp(-1000.0), 0.0);
}

TEST(ChordClassifier, ViterbiBreaksTiesTowardsTheLowerStateAndTakesOneObservation)
{
    ChordTransitionModel model;
    // The log transitions hold 0.5 for staying and (1 - 0.5) / 2 = 0.25 for each of the two other
    // states.
    model.setUniform(3, 0.5);
    EXPECT_NEAR(std::exp(model.transition[0]), 0.5, 1e-15);
    EXPECT_NEAR(std::exp(model.transition[1]), 0.25, 1e-15);

    // One observation: the best state, the lower one on a tie.
    EXPECT_EQ(ChordClassifier::viterbi({ 0.0, 1.0, 1.0 }, 1, model, {}), std::vector<int32_t>({ 1 }));
    // All equal throughout: state 0 everywhere.
    EXPECT_EQ(ChordClassifier::viterbi(std::vector<double>(9, -1.0), 3, model, {}), std::vector<int32_t>({ 0, 0, 0 }));
    // Two equally good sources for state 2 at the second step: the lower wins.
    ChordTransitionModel flat;
    flat.setUniform(3, 1.0 / 3.0);
    // Step 1 ties states 0 and 1 at score 1, and step 2 favours state 2. Both routes into state 2
    // score 1 + log(1/3), so the lower source, state 0, is kept.
    EXPECT_EQ(ChordClassifier::viterbi({ 1.0, 1.0, 0.0, -5.0, -5.0, 0.0 }, 2, flat, {}),
              std::vector<int32_t>({ 0, 2 }));
    // A clear change of chord is followed.
    EXPECT_EQ(ChordClassifier::viterbi({ 0.0, -9.0, -9.0, -9.0, 0.0, -9.0, -9.0, 0.0, -9.0 }, 3, model, {}),
              std::vector<int32_t>({ 0, 1, 1 }));
    // A stop request leaves no path.
    std::vector<double> many(3 * 401, -1.0);
    // There are 401 steps of three states, and the callback asks to stop every time it is called.
    EXPECT_TRUE(ChordClassifier::viterbi(many, 401, model, [](int) { return true; }).empty());
}

TEST(ChordClassifier, CombinesBandsByWeightedGeometricMeanAndDecodesSilenceAsNoChord)
{
    auto data = loadImage(chord_images::fullVocabularyImage(5));
    ChordClassifierSettings settings;
    ChordClassifier classifier(settings, data->parameters, {});
    ASSERT_TRUE(classifier.setModelData(data));
    EXPECT_EQ(data->transitionModel.states, 409);
    // The 408 changes away from a state share 0.04 evenly.
    EXPECT_NEAR(std::exp(data->transitionModel.transition[1]), 0.04 / 408, 1e-18);

    std::array<float, 12> silent {};
    std::array<float, 12> onE {};
    onE[4] = 3.0f;
    const auto set = rows({ silent, silent, onE, onE, onE });
    // All five bands get the same rows, so every band's scores are equal.
    const std::vector<const ChromaFeatureSet*> sets(5, &set);
    classifier.classify(sets, "x", {});
    ASSERT_EQ(classifier.path.size(), 5u);
    // The two silent rows decode as state 0, "N".
    EXPECT_EQ(classifier.path[0], 0);
    EXPECT_EQ(classifier.path[1], 0);
    const auto& labels = classifier.setClassifiers[0]->labels;
    EXPECT_EQ(labels[static_cast<size_t>(classifier.path[4])].rfind("E", 0), 0u);

    // These are the expected weights of the first and third bands.
    EXPECT_NEAR(classifier.weights[0], 0.16, 1e-15);
    EXPECT_NEAR(classifier.weights[2], 0.24, 1e-15);
    // Equal band scores make the composite equal to them.
    const auto& first = classifier.setClassifiers[0]->scores.data;
    // Only every 97th score is sampled.
    for (size_t i = 0; i < first.size(); i += 97)
        EXPECT_NEAR(classifier.composite[i], first[i], first[i] * 1e-12);

    // Fewer feature sets than model sets: no path.
    testing::internal::CaptureStdout();
    // Five model sets but only one feature set: `classify` reports an error and leaves no path.
    classifier.classify({ &set }, "x", {});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
    EXPECT_TRUE(classifier.path.empty());
}
} // namespace
