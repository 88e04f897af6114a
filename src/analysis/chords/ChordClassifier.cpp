/*
 * Turns per-band chroma features into one chord index per observation and, when enabled, into
 * score-matrix and label files. setModelData must succeed first: it builds one GmmClassifier per
 * model set and checks that the sets share one vocabulary and that the transition matrix fits it.
 * classify then scores each band and multiplies the band scores, each raised to its normalised
 * weight. It hands their logs to viterbi, whose result becomes path. ReadChordModelsFromBinaryFile
 * is the disk route to the same data and ends in setModelData.
 */
#include "analysis/chords/ChordClassifier.h"

#include "analysis/AnalysisDumps.h"
#include "analysis/chords/MatrixFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

namespace
{
// Progress is reported only when a callback is set. A true answer means stop, and an unset
// callback never stops the run.
bool report(const ChordClassifier::Progress& progress, int percent)
{
    return progress && progress(percent);
}

void error(const std::string& message)
{
    std::cout << "ERROR: " << message << std::endl;
}

// The diagnostic label text: Harte-style qualities ("min", "minmaj7", "maj6").
std::string diagnosticLabel(const std::string& label)
{
    if (label == "N")
        return label;
    // Worked cases: "C:m7/3" gives "C:min7/3", "C:mM7" gives "C:minmaj7" and "C:6" gives "C:maj6".
    // "C:maj7" is left as it is because its second letter is alphabetic. A bass of "1" is dropped,
    // so "C/1" gives "C".
    const auto colon = label.find(':');
    if (colon == std::string::npos)
    {
        const auto slash = label.find('/');
        if (slash == std::string::npos || label.substr(slash + 1) == "1")
            return label.substr(0, slash);
        return label;
    }
    const auto slash = label.find('/', colon);
    std::string quality = label.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    std::string bass = slash == std::string::npos ? "" : label.substr(slash + 1);
    if (quality == "m")
        quality = "min";
    else if (quality.rfind("mM", 0) == 0)
        quality = "minmaj" + quality.substr(2);
    else if (quality.size() > 1 && quality[0] == 'm' && !std::isalpha(static_cast<unsigned char>(quality[1])))
        quality = "min" + quality.substr(1);
    else if (quality == "6")
        quality = "maj6";
    return label.substr(0, colon) + ":" + quality + (bass.empty() || bass == "1" ? "" : "/" + bass);
}
} // namespace

ChordClassifier::ChordClassifier(const ChordClassifierSettings& s, const ChordModelParameters& p, std::string folder)
    : settings(s)
    , fallbackModelPath(s.fallbackModelPath)
    , parameters(p)
    , diagnosticFolder(std::move(folder))
{
}

ChordClassifier::~ChordClassifier() = default;

bool ChordClassifier::setModelData(std::shared_ptr<ChordRecognitionModelData> data)
{
    // Both are cleared before any check. A failed call therefore leaves the classifier with no
    // models at all, not with the ones it held before.
    setClassifiers.clear();
    modelData.reset();
    if (data == nullptr || data->modelSets.empty())
    {
        error("ChordClassifier: the model data holds no model sets");
        return false;
    }
    std::vector<std::unique_ptr<GmmClassifier>> classifiers;
    for (const auto& set : data->modelSets)
    {
        auto classifier = std::make_unique<GmmClassifier>(settings, fallbackModelPath);
        if (!classifier->setModels(set))
        {
            error("ChordClassifier: model set " + std::to_string(classifiers.size()) + " is missing or unusable");
            return false;
        }
        // Every set must name the same chords in the same order, because the composite combines
        // the sets' scores cell by cell.
        if (!classifiers.empty() && classifier->labels != classifiers.front()->labels)
        {
            error("ChordClassifier: the model sets name different chords");
            return false;
        }
        classifiers.push_back(std::move(classifier));
    }
    const auto n = static_cast<int32_t>(classifiers.front()->labels.size());
    auto& transition = data->transitionModel;
    // A matrix sized for another vocabulary is replaced by the uniform default built from
    // settings.selfTransition. The size checks below still apply to the result.
    if (transition.states != n)
        transition.setUniform(n, settings.selfTransition);
    if (transition.rows != n || transition.cols != n
        || transition.transition.size() != static_cast<size_t>(n) * static_cast<size_t>(n)
        || transition.initial.size() != static_cast<size_t>(n))
    {
        error("ChordClassifier: the transition matrix is " + std::to_string(transition.rows) + " x "
              + std::to_string(transition.cols) + " for " + std::to_string(n) + " chords");
        return false;
    }
    modelData = std::move(data);
    setClassifiers = std::move(classifiers);
    // numBands follows the number of adopted sets, so the band count in the parameters matches the
    // sets that classify will index.
    parameters.numBands = static_cast<int32_t>(setClassifiers.size());
    return true;
}

void ChordClassifier::classify(const std::vector<const ChromaFeatureSet*>& features, const std::string& name,
                               const Progress& progress)
{
    // One feature set is needed per model set, in the same order; feature set j is scored by
    // classifier j.
    const auto n = static_cast<int>(setClassifiers.size());
    if (n == 0 || features.size() != static_cast<size_t>(n))
    {
        error("ChordClassifier: " + std::to_string(features.size()) + " feature sets for " + std::to_string(n)
              + " model sets");
        path.clear();
        return;
    }
    // Band weights are normalised to sum to 1, which makes the composite a weighted geometric
    // mean. Weights 1, 2, 1 become 0.25, 0.5, 0.25.
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += parameters.bandWeights[j];
    weights.assign(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
        weights[static_cast<size_t>(j)] = parameters.bandWeights[j] / sum;

    // The first feature set decides for every band whether scores are taken at explicit times or
    // on a fixed hop.
    const bool atTimes = !features.front()->times.empty();
    for (int j = 0; j < n; ++j)
    {
        auto& classifier = *setClassifiers[static_cast<size_t>(j)];
        const auto& set = *features[static_cast<size_t>(j)];
        if (atTimes)
            classifier.scoreAtTimes(set, set.times);
        else
            classifier.scoreWithHop(set, set.hop);
        // Scoring spans 40 to 70 percent. With 3 bands on a hop this reports 50, 60, 70. At
        // explicit times the divisor is n + 1, giving 47, 55, 62 in integer arithmetic and leaving
        // the step to 70 for the report below.
        const int percent = atTimes ? 40 + 30 * (j + 1) / (n + 1) : 40 + 30 * (j + 1) / n;
        if (report(progress, percent))
            return;
    }
    if (report(progress, 70))
        return;

    // Every band must give a score matrix of the same shape before the matrices are combined cell
    // by cell.
    const auto& first = setClassifiers.front()->scores;
    compositeRows = first.rows;
    compositeCols = first.cols;
    for (const auto& classifier : setClassifiers)
        if (classifier->scores.rows != compositeRows || classifier->scores.cols != compositeCols)
        {
            error("ChordClassifier: the pitch bands have different numbers of observations");
            path.clear();
            return;
        }
    const size_t count = first.data.size();
    // Each cell is the product of s^w over the bands. Two bands of weight 0.5 with scores 0.04 and
    // 0.25 give 0.2 * 0.5 = 0.1.
    composite.assign(count, 1.0);
    for (int j = 0; j < n; ++j)
    {
        const auto& s = setClassifiers[static_cast<size_t>(j)]->scores.data;
        const double w = weights[static_cast<size_t>(j)];
        for (size_t i = 0; i < count; ++i)
            composite[i] *= std::pow(s[i], w);
    }
    std::vector<double> logScores(count);
    for (size_t i = 0; i < count; ++i)
        logScores[i] = std::log(composite[i] + ChordTransitionModel::floor);

    const auto decoded = viterbi(logScores, compositeRows, modelData->transitionModel, progress);
    // An empty result for a non-empty score matrix means the progress callback asked to stop, so
    // no partial path is kept.
    if (decoded.empty() && compositeRows > 0)
    {
        path.clear();
        return;
    }
    path = decoded;
    if (report(progress, 95))
        return;
    writeDiagnostics(name);
    report(progress, 97);
}

std::vector<int32_t> ChordClassifier::viterbi(const std::vector<double>& logScores, int32_t numObservations,
                                              const ChordTransitionModel& model, const Progress& progress)
{
    // Works in the log domain, so probabilities add. For each state, delta holds the best
    // log-probability of any path ending there at the current observation.
    const int32_t t = numObservations;
    const int32_t n = model.states;
    if (t <= 0 || n <= 0)
        return {};
    const auto ns = static_cast<size_t>(n);
    // Column j of the transition matrix, contiguous: the sources of state j.
    std::vector<double> into(ns * ns);
    for (size_t i = 0; i < ns; ++i)
        for (size_t j = 0; j < ns; ++j)
            into[j * ns + i] = model.transition[i * ns + j];
    std::vector<double> delta(ns);
    std::vector<double> next(ns);
    const auto steps = static_cast<size_t>(t - 1);
    // Back-pointers are stored as int16_t, so state indices must fit that type. With a single
    // observation there are no steps and the array is empty.
    std::vector<int16_t> back(ns * steps); // state-major: state j's pointers for all observations
    for (size_t j = 0; j < ns; ++j)
        delta[j] = logScores[j] + model.initial[j];
    for (int32_t k = 1; k < t; ++k)
    {
        const double* score = &logScores[static_cast<size_t>(k) * ns];
        for (size_t j = 0; j < ns; ++j)
        {
            const double* a = &into[j * ns];
            // The strict comparison keeps the first, lowest-numbered source when two sources score
            // the same.
            double best = delta[0] + a[0];
            size_t from = 0;
            for (size_t i = 1; i < ns; ++i)
            {
                const double v = delta[i] + a[i];
                if (v > best)
                {
                    best = v;
                    from = i;
                }
            }
            back[j * steps + static_cast<size_t>(k - 1)] = static_cast<int16_t>(from);
            next[j] = score[j] + best;
        }
        delta.swap(next);
        // Progress is checked every 200 observations and mapped onto 70 to 95 percent; at k = 200
        // of 1000 it reports 75.
        if (k % 200 == 0 && report(progress, static_cast<int>(70 + 25.0 * k / t)))
            return {};
    }
    std::vector<int32_t> result(static_cast<size_t>(t));
    // The end state is the one with the best final score, again the lowest index on a tie. The
    // back-pointers are then followed from the last step back to the first.
    size_t state = 0;
    for (size_t j = 1; j < ns; ++j)
        if (delta[j] > delta[state])
            state = j;
    result.back() = static_cast<int32_t>(state);
    for (int32_t k = t - 2; k >= 0; --k)
    {
        state = static_cast<size_t>(back[state * steps + static_cast<size_t>(k)]);
        result[static_cast<size_t>(k)] = static_cast<int32_t>(state);
    }
    return result;
}

void ChordClassifier::writeDiagnostics(const std::string& name) const
{
    // Writes one file per band, named name_j.scoremat, plus name_Composite.scoremat for the
    // combined scores.
    if (settings.dumpScoreMatrices && !settings.scoreMatrixFolder.empty())
    {
        for (size_t j = 0; j < setClassifiers.size(); ++j)
        {
            const auto& s = setClassifiers[j]->scores;
            writeScoreMatrixFile(settings.scoreMatrixFolder + "/" + name + "_" + std::to_string(j) + ".scoremat",
                                 s.rows, s.cols, s.data.data());
        }
        writeScoreMatrixFile(settings.scoreMatrixFolder + "/" + name + "_Composite.scoremat", compositeRows,
                             compositeCols, composite.data());
    }
    if (settings.writeLabelFile && !settings.labelFolder.empty() && !setClassifiers.empty())
    {
        std::error_code ignored;
        std::filesystem::create_directories(settings.labelFolder, ignored);
        std::ofstream out(settings.labelFolder + "/" + name + ".lab");
        // Times come from the second set when there is more than one, else from the only set. A
        // zero hop means the set's explicit times are used, read with at(), so an index past them
        // throws.
        const auto& classifier = setClassifiers.size() > 1 ? *setClassifiers[1] : *setClassifiers[0];
        const auto timeOf = [&classifier](size_t k)
        { return classifier.hop != 0.0 ? classifier.hop * static_cast<double>(k) : classifier.times.at(k); };
        std::vector<std::string> labels;
        for (const auto& label : setClassifiers.front()->labels)
            labels.push_back(diagnosticLabel(label));
        size_t start = 0;
        // Each run of equal chord indices becomes one segment, ending where the next run starts;
        // the last run ends at the time of the last observation. With path 2, 2, 5 and hop 0.5
        // this writes 0.0 to 1.0 for chord 2 and 1.0 to 1.0 for chord 5.
        for (size_t k = 1; k <= path.size(); ++k)
            if (k == path.size() || path[k] != path[start])
            {
                const double end = timeOf(k < path.size() ? k : path.size() - 1);
                WriteChordSegment(out, path[start], labels, -1, timeOf(start), end);
                start = k;
            }
    }
}

bool ChordClassifier::ReadChordModelsFromBinaryFile()
{
    auto data = std::make_shared<ChordRecognitionModelData>();
    const auto file = std::filesystem::path(fallbackModelPath).lexically_normal();
    // A path with an extension is read as one model image. Without one it is a prefix for text
    // files: models/chord gives models/chord0.gmmtext, models/chord1.gmmtext and so on, stopping
    // at the first file that cannot be read.
    if (file.has_extension())
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            std::cout << "\nERROR: ReadChordModelsFromBinaryFile file not found: " << file.string() << "\n"
                      << std::endl;
        else
        {
            std::vector<GmmModelSetPtr> sets;
            if (LoadBinaryModels(in, *data, sets))
                data->modelSets = std::move(sets);
        }
    }
    else
    {
        for (int k = 0; k < std::min(data->modelSetCount(), ChordModelLimits::maxModelSets); ++k)
        {
            auto set = readGmmTextFile(file.string() + std::to_string(k) + ".gmmtext");
            if (set == nullptr)
                break;
            data->modelSets.push_back(std::move(set));
        }
    }
    // With no sets, setModelData is still called, so that it reports the error and clears any
    // models held before.
    if (data->modelSets.empty() || data->modelSets.front() == nullptr)
        return setModelData(std::move(data));

    // A throwaway classifier on the first set gives the vocabulary size that the transition matrix
    // must match.
    GmmClassifier probe(settings, fallbackModelPath);
    if (!probe.setModels(data->modelSets.front()))
        return false;
    const auto n = static_cast<int32_t>(probe.labels.size());
    if (settings.transitionFile.empty())
        data->transitionModel.setUniform(n, settings.selfTransition);
    else
    {
        MatrixFile matrix;
        std::string problem;
        if (!MatrixFile::read(settings.transitionFile, matrix, problem))
        {
            error("ReadChordModelsFromBinaryFile: " + problem);
            return false;
        }
        if (matrix.tag != MatrixFile::doubleTag)
        {
            error("ReadChordModelsFromBinaryFile: data in file is not same as for block!");
            return false;
        }
        if (matrix.rows != n || matrix.cols != n)
        {
            error("ReadChordModelsFromBinaryFile: the transition matrix is " + std::to_string(matrix.rows) + " x "
                  + std::to_string(matrix.cols) + " for " + std::to_string(n) + " chords");
            return false;
        }
        auto& model = data->transitionModel;
        model.states = n;
        // Every chord starts equally likely; for 25 chords each initial entry is log(0.04 +
        // floor).
        model.initial.assign(static_cast<size_t>(n), std::log(1.0 / n + ChordTransitionModel::floor));
        model.rows = matrix.rows;
        model.cols = matrix.cols;
        model.transition = matrix.toDoubles();
        // The file holds probabilities. They are stored as logs with the same floor as the scores,
        // ready for viterbi.
        for (auto& v : model.transition)
            v = std::log(v + ChordTransitionModel::floor);
        model.selfTransition = 0.0;
    }
    return setModelData(std::move(data));
}
