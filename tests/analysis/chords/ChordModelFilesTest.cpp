/*
 * Checks the chord model file formats and the checks their readers make. It covers the matrix
 * writers and `MatrixFile::read`, and loads the built-in image with `LoadBinaryModels`. It also
 * builds small images with `chord_images::Writer` to test versions, defaults, labels, Gaussian
 * normalisers and the refusal of cut or inconsistent images. Last come text GMM files and the
 * transition matrix that `ChordClassifier`'s disk fall-back reads. `load` captures stdout around
 * each load, so tests can check for "ERROR: " lines as well as the result.
 */
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordClassifier.h"
#include "analysis/chords/ChordModelImages.h"
#include "analysis/chords/ChordModels.h"
#include "analysis/chords/MatrixFile.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

namespace
{
using chord_images::Mixture;
using chord_images::Writer;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Loaded
{
    bool ok = false;
    std::string output;
    ChordRecognitionModelData data;
    std::vector<GmmModelSetPtr> sets;
};

Loaded load(const std::string& bytes)
{
    Loaded result;
    MemoryStreamBuffer buffer(bytes);
    std::istream stream(&buffer);
    testing::internal::CaptureStdout();
    // The sets vector is filled by the loader; the refusal cases expect it to stay empty.
    result.ok = LoadBinaryModels(stream, result.data, result.sets);
    result.output = testing::internal::GetCapturedStdout();
    return result;
}

// `memcpy` reads a typed value at any byte offset without alignment or aliasing problems.
template <typename T> T valueAt(const ChordModelRecord& record, size_t offset)
{
    T value;
    std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
}

TEST(MatrixFile, WritesTheHeaderAndRowsAndReadsThemBack)
{
    // The temporary file's path serves as a fresh directory name.
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto dir = folder.getFile().getFullPathName().toStdString();

    writeMatrixFile(dir + "/empty.mat", Block2d<float> {});
    // An empty matrix still writes the 19-byte header: 4 bytes "blok", two further bytes, a type
    // tag at byte 6, and three int32 fields at bytes 7 to 18.
    EXPECT_EQ(readFile(dir + "/empty.mat").size(), 19u);

    Block2d<float> m;
    m.resize(2, 3);
    std::iota(m.data.begin(), m.data.end(), 1.0f);
    writeMatrixFile(dir + "/m.mat", m);
    const auto bytes = readFile(dir + "/m.mat");
    // 19 header bytes plus 6 floats of 4 bytes each gives 43.
    ASSERT_EQ(bytes.size(), 43u);
    EXPECT_EQ(bytes.substr(0, 4), "blok");
    EXPECT_EQ(bytes[6], '2');
    int32_t shape[3];
    std::memcpy(shape, bytes.data() + 7, sizeof(shape));
    EXPECT_EQ(shape[0], 2);
    EXPECT_EQ(shape[1], 3);
    EXPECT_EQ(shape[2], 3);
    float values[6];
    std::memcpy(values, bytes.data() + 19, sizeof(values));
    // Elements follow in row order after the header.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], static_cast<float>(i + 1)) << "row order, element " << i;

    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> e(2, 3);
    e << 1, 2, 3, 4, 5, 6;
    // A row-major Eigen matrix with the same values must give identical bytes.
    writeMatrixFile(dir + "/e.mat", e);
    EXPECT_EQ(readFile(dir + "/e.mat"), bytes);

    const double scores[] = { 0.5, 0.25 };
    writeScoreMatrixFile(dir + "/s.scoremat", 1, 2, scores);
    MatrixFile read;
    std::string error;
    ASSERT_TRUE(MatrixFile::read(dir + "/s.scoremat", read, error)) << error;
    // Score matrices of doubles carry tag '3', whereas the float matrix above carries '2'.
    EXPECT_EQ(read.tag, '3');
    EXPECT_EQ(read.toDoubles(), std::vector<double>({ 0.5, 0.25 }));

    // The writer does not create missing directories.
    writeMatrixFile(dir + "/missing/x.mat", m);
    EXPECT_FALSE(juce::File(dir + "/missing").exists());
}

TEST(ChordModelFiles, TheBuiltInImageHoldsTrainedSetsOfTheWholeVocabulary)
{
    const auto bytes = builtInChordModelBytes();
    ASSERT_EQ(bytes.size(), 4798663u) << "the built-in chord model image is missing or not of the expected layout";
    const auto loaded = load(std::string(bytes));
    ASSERT_TRUE(loaded.ok) << loaded.output;
    // A clean load prints nothing.
    EXPECT_EQ(loaded.output, "");
    ASSERT_EQ(loaded.sets.size(), 5u);
    for (const auto& set : loaded.sets)
    {
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->size(), 34u);
        for (size_t m = 0; m < set->size(); ++m)
        {
            const auto& mixture = *(*set)[m];
            SCOPED_TRACE(mixture.label);
            EXPECT_EQ(mixture.label, chord_images::modelLabels()[m]);
            // Every mixture has 140 components, except the one labelled "#11", which has 127.
            EXPECT_EQ(mixture.componentCount, mixture.label == "#11" ? 127 : 140);
            // Mixture weights sum to 1.
            EXPECT_NEAR(std::accumulate(mixture.weights.begin(), mixture.weights.end(), 0.0), 1.0, 1e-9);
            for (const auto& c : mixture.components)
                ASSERT_EQ(c.dimension, 12);
        }
    }

    // The stored record is the built-in one, byte for byte, and reads as the
    // front end expects it.
    const auto& record = loaded.data.record;
    EXPECT_EQ(record, builtInChordModelRecord());
    const auto& p = loaded.data.parameters;
    EXPECT_EQ(p.useTuning, 1);
    EXPECT_EQ(p.sampleRate, 11025);
    EXPECT_EQ(p.hop, 1024);
    EXPECT_FLOAT_EQ(p.minFrequency, 32.703197f);
    EXPECT_FLOAT_EQ(p.maxFrequency, 4186.0093f);
    EXPECT_EQ(p.binsPerOctave, 60);
    EXPECT_EQ(p.gamma, 1000);
    EXPECT_FLOAT_EQ(p.threshold, 0.0001f);
    EXPECT_EQ(p.normMode, 2);
    EXPECT_EQ(p.numBands, 5);
    const double weights[] = { 0.8, 1.0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(p.bandWeights[j], weights[j]);
    EXPECT_EQ(p.beatSync, 0);
    EXPECT_EQ(p.segmentMean, 1);
    EXPECT_EQ(p.minWholeBeatTempo, 0.0f);
    EXPECT_EQ(p.segmentFraction, 1.0f);
    EXPECT_EQ(p.verbose, 0);
    EXPECT_EQ(p.debugDumps, 1);
    // These raw reads check the record at fixed byte offsets, apart from the parsed parameters
    // above.
    EXPECT_EQ(valueAt<int32_t>(record, 4), 11025);
    EXPECT_EQ(valueAt<int32_t>(record, 8), 4096);
    EXPECT_EQ(valueAt<double>(record, 16), 100.0);
    EXPECT_EQ(valueAt<double>(record, 24), 1600.0);
    EXPECT_EQ(valueAt<int32_t>(record, 60), 2);
    EXPECT_EQ(valueAt<int32_t>(record, 68), 1);
    EXPECT_EQ(record[169], 1);
}

TEST(ChordModelFiles, VersionsDefaultsLabelsAndNormalisers)
{
    // Version 1: a set count follows, the record keeps its defaults.
    Writer v1;
    // 12 bytes of name with its terminating zero, then two int16 values: version 1 and a set count
    // of 1.
    v1.raw("ChordModels\0", 12);
    v1.put<int16_t>(1);
    v1.put<int16_t>(1);
    v1.set({ { "maj" }, { "min" } });
    auto loaded = load(v1.str());
    ASSERT_TRUE(loaded.ok) << loaded.output;
    EXPECT_EQ(loaded.sets.size(), 1u);
    // Version 1 images carry no record, so the default record and its parameters are used.
    EXPECT_EQ(loaded.data.record, defaultChordModelRecord());
    EXPECT_EQ(loaded.data.parameters.numBands, 1);
    EXPECT_FLOAT_EQ(loaded.data.parameters.maxFrequency, 8372.018f);
    EXPECT_EQ(loaded.data.parameters.bandWeights[0], 0.8);
    EXPECT_EQ(loaded.data.parameters.minWholeBeatTempo, 90.0f) << "offset 172 is an int32";
    EXPECT_EQ(loaded.data.parameters.segmentFraction, 0.7f);

    // Version 3 is refused and the list is left alone.
    Writer v3;
    // The built-in record is used, but the version is 3.
    v3.header(3, builtInChordModelRecord());
    loaded = load(v3.str());
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.output, "ERROR: Chord Model file has unrecognized file format\n");
    EXPECT_TRUE(loaded.sets.empty());

    // A label that starts with a zero byte reads "N".
    Writer zero;
    zero.header(2, chord_images::recordWithBands(1));
    // The label's first byte is zero.
    zero.set({ { std::string("\0maj", 4) } });
    loaded = load(zero.str());
    ASSERT_TRUE(loaded.ok) << loaded.output;
    EXPECT_EQ((*loaded.sets[0])[0]->label, "N");

    // Variances (1, 4, 9): inverse variances and a normaliser of 1/6.
    GaussianComponent c;
    c.dimension = 3;
    c.mean = { 0.0, 0.0, 0.0 };
    c.variance = { 1.0, 4.0, 9.0 };
    // `finish` derives the inverse variances and a normaliser of 1/√(1·4·9) = 1/6; the dimension 3
    // is padded to 4.
    c.finish();
    EXPECT_DOUBLE_EQ(c.normaliser, 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(c.inverseVariance[1], 0.25);
    EXPECT_DOUBLE_EQ(c.inverseVariance[2], 1.0 / 9.0);
    EXPECT_EQ(c.paddedDimension, 4);

    GaussianMixtureDiagonal m;
    m.componentCount = 1;
    m.weights = { 1.0 };
    m.components = { c };
    m.finish();
    const double x[3] = { 1.0, 2.0, 3.0 };
    // With mean 0 and variances (1, 4, 9), x = (1, 2, 3) gives a squared distance of 1 + 1 + 1 =
    // 3. The density is (2π)^(-3/2) · 1/6 · e^(-1.5); the (2π) factor lies outside the normaliser.
    const double expected = std::pow(2.0 * M_PI, -1.5) / 6.0 * std::exp(-0.5 * (1.0 + 1.0 + 1.0));
    EXPECT_NEAR(GaussianMixtureDiagonal::likelihood(m, x), expected, expected * 1e-12);
}

// Every damaged image is refused with an "ERROR: " line; run under the
// address and undefined-behaviour sanitizers, nothing is read past its end.
TEST(ChordModelFiles, RefusesDamagedAndHostileImages)
{
    const auto good = chord_images::fullVocabularyImage(2);
    ASSERT_TRUE(load(good).ok);
    // Cuts run from an empty image to one byte short of the whole image.
    for (size_t cut : { size_t { 0 }, size_t { 5 }, size_t { 13 }, size_t { 100 }, size_t { 208 }, size_t { 215 },
                        size_t { 250 }, good.size() / 2, good.size() - 1 })
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // A copy of exactly the kept bytes, so a read past them is a heap overflow.
        std::vector<char> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto loaded = load(std::string(bytes.begin(), bytes.end()));
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.output.rfind("ERROR: ", 0), 0u) << loaded.output;
        EXPECT_TRUE(loaded.sets.empty());
    }

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        Writer w;
        // Declares a 193-byte record and appends one zero byte after it.
        w.header(2, chord_images::recordWithBands(1), 193);
        w.put<uint8_t>(0);
        w.set({ { "maj" } });
        cases.push_back({ "record of 193 bytes", w.str() });
    }
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(1));
        // Each mixture is given as a label, then optionally its component count, dimension and
        // further fields.
        w.set({ { "maj", 206 } });
        cases.push_back({ "206 components", w.str() });
    }
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(1));
        w.set({ { "maj", 2, 13 } });
        cases.push_back({ "dimension 13", w.str() });
    }
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(1));
        w.set({ { "maj", -3 } });
        cases.push_back({ "negative components", w.str() });
    }
    // A band count of -1, 0, 10 or 0x7fff in the record, with only one set written, is refused.
    for (int32_t bands : { -1, 0, 10, 0x7fff })
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(bands));
        w.set({ { "maj" } });
        cases.push_back({ "set count", w.str() });
    }
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(0x10001)); // low 16 bits say 1, the front end 65537 bands
        w.set({ { "maj" } });
        cases.push_back({ "set count differs from the band count", w.str() });
    }
    for (int16_t mixtures : { int16_t { -1 }, int16_t { 0 }, int16_t { 30000 } })
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(1));
        // An 11-byte set tag with its zero, a uint16 of 1, then the int16 mixture count under
        // test; exactly one mixture follows.
        w.raw("GMM Models\0", 11);
        w.put<uint16_t>(1);
        w.put<int16_t>(mixtures);
        w.mixture({ "maj" });
        cases.push_back({ "mixture count", w.str() });
    }
    {
        Writer w;
        w.header(2, chord_images::recordWithBands(1));
        // The last field of the mixture is a variance of 0.
        w.set({ { "maj", 1, 12, 0.2, 0.8, 0.0 } });
        cases.push_back({ "zero variance", w.str() });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto loaded = load(c.bytes);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.output.rfind("ERROR: ", 0), 0u) << loaded.output;
        EXPECT_TRUE(loaded.sets.empty());
    }

    // A set with a repeated label loads but no classifier adopts it.
    Writer twice;
    twice.header(2, chord_images::recordWithBands(1));
    twice.set({ { "maj" }, { "maj" } });
    auto loaded = load(twice.str());
    // Duplicate labels pass the loader; the classifier is the one that refuses them, printing an
    // error and keeping no set classifiers.
    ASSERT_TRUE(loaded.ok);
    auto data = std::make_shared<ChordRecognitionModelData>(loaded.data);
    data->modelSets = loaded.sets;
    ChordClassifier classifier({}, data->parameters, {});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(classifier.setModelData(data));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
    EXPECT_TRUE(classifier.setClassifiers.empty());
}

TEST(ChordModelFiles, TextModelsAndTransitionMatricesAreChecked)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto dir = folder.getFile().getFullPathName().toStdString();
    const auto write = [&dir](const std::string& name, const std::string& text)
    {
        // Writes the text in binary mode and returns the full path.
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    };

    std::string component = "3 4 0.1 0.2 0.3 1 4 9";
    const auto good
        = write("good.gmmtext", "header line\nGMM 2\nset:maj7 1 1.0 " + component + "\nmaj 1 1.0 " + component + "\n");
    testing::internal::CaptureStdout();
    const auto set = readGmmTextFile(good);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->size(), 2u);
    EXPECT_EQ((*set)[0]->label, "maj7");
    EXPECT_EQ((*set)[1]->label, "maj");
    EXPECT_DOUBLE_EQ((*set)[0]->components[0].normaliser, 1.0 / 6.0);

    const std::pair<const char*, std::string> bad[] = {
        { "short", "header\nGMM 2\nmaj 1 1.0 3 4 0.1 0.2" },
        { "no count", "header\nGMM" },
        { "dimension 13", "header\nGMM 1\nmaj 1 1.0 13 0 " + std::string(26 * 2, ' ') },
        { "206 components", "header\nGMM 1\nmaj 206 1.0" },
        { "negative count", "header\nGMM -4\n" },
    };
    for (const auto& [name, text] : bad)
    {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(readGmmTextFile(write("bad.gmmtext", text)), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR: ", 0), 0u);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(readGmmTextFile(dir + "/none.gmmtext"), nullptr);
    // A missing file gives this exact message, with blank lines around it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nERROR: Model file not file: " + dir + "/none.gmmtext\n\n");

    // The disk fall-back with its transition matrix: the right shape loads,
    // a float matrix, a matrix of the wrong size or a huge header do not.
    const auto base = write("models0.gmmtext", "h\nGMM 1\nmaj 1 1.0 " + component + "\n");
    ChordClassifierSettings settings;
    settings.fallbackModelPath = dir + "/models";
    // A uniform 13 × 13 matrix is the shape the classifier accepts here. It is stored as logs, so
    // entry 5 is log(1/13).
    std::vector<double> matrix(13 * 13, 1.0 / 13);
    settings.transitionFile = dir + "/t.mat";
    writeScoreMatrixFile(settings.transitionFile, 13, 13, matrix.data());
    ChordModelParameters parameters;
    ChordClassifier classifier(settings, parameters, {});
    ASSERT_TRUE(classifier.ReadChordModelsFromBinaryFile());
    EXPECT_NEAR(classifier.modelData->transitionModel.transition[5], std::log(1.0 / 13), 1e-12);

    Block2d<float> floats;
    floats.resize(13, 13);
    struct Bad
    {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Bad transitions[] = {
        { "float elements", [&](const std::string& p) { writeMatrixFile(p, floats); } },
        { "wrong size", [&](const std::string& p) { writeScoreMatrixFile(p, 12, 12, matrix.data()); } },
        { "oversized",
          [&](const std::string& p)
          {
              writeScoreMatrixFile(p, 13, 13, matrix.data());
              std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
              // Overwrites the three header fields at bytes 7 to 18 with 2^20 each.
              const int32_t huge[3] = { 1 << 20, 1 << 20, 1 << 20 };
              f.seekp(7);
              f.write(reinterpret_cast<const char*>(huge), sizeof(huge));
          } },
        { "cut short",
          [&](const std::string& p)
          {
              writeScoreMatrixFile(p, 13, 13, matrix.data());
              // Cut to 100 bytes, far short of 19 + 13·13·8 = 1371.
              std::filesystem::resize_file(p, 100);
          } },
    };
    for (const auto& t : transitions)
    {
        SCOPED_TRACE(t.name);
        t.make(settings.transitionFile);
        // Each case gets a new classifier, so no earlier load carries over.
        ChordClassifier refused(settings, parameters, {});
        testing::internal::CaptureStdout();
        EXPECT_FALSE(refused.ReadChordModelsFromBinaryFile());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
    }
}
} // namespace
